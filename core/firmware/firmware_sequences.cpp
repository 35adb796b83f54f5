/*
 * Enters the firmware load and the release of its segments into the core's table.
 */
#include "core/core_sequences.h"
#include "core/firmware/firmware_steps.h"

namespace core {

void AddFirmwareSequences(CoreSequences& sequences) {
    sequences.LoadAdapterFirmware = LoadAdapterFirmware;
    sequences.FreeFirmwareSegments = FreeFirmwareSegments;
}

}  // namespace core
