#include "core/core_sequences.h"

namespace core {

void AddFirmwareSequences(CoreSequences&) {}

}  // namespace core
