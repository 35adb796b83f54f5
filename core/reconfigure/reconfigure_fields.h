// The run-time reconfiguration fields of the AdapterContext: the power source and the staging area
// of the memory transfers (production data, flash) that run as step sequences.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

// Largest memory transfer a request can make: the chip's flash download buffer.
constexpr ULONG kTransferBytes = 4096;

enum PowerSource : ULONG { kPowerUnknown = 0, kPowerMains = 1, kPowerBattery = 2 };

struct ReconfigureFields {
    ULONG power_source;  // set by airusb from the framework's power profile; 0 elsewhere
    // The words an aux memory write step moves, copied from the request's bytes so that a write
    // that pends keeps its data and the chip operation reads aligned words.
    USHORT transfer_words[kTransferBytes / 2];
    ULONG transfer_count;    // words
    ULONG transfer_address;  // chip address of the aux write
    ULONG flash_address;
    ULONG flash_bytes;
};

}  // namespace core
