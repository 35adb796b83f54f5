// The adapter keywords both drivers read at start, and the working values derived from them.
#pragma once

#include "core/parameters/adapter_parameters.h"
#include "core/parameters/parameter_reader.h"

namespace core {

// The keyword table, ended by a row with an empty keyword.
extern const ParameterDescriptor kAdapterKeywords[];

// Reads the keyword table into `params` (which it clears first), then the network address
// override (kept only when the framework gives exactly 6 bytes), then the derived values. Status 0,
// or NDIS_STATUS_FAILURE with an error-log entry and nothing left allocated.
NDIS_STATUS LoadAdapterParameters(NDIS_HANDLE adapter_handle, NDIS_HANDLE configuration_context,
                                  AdapterParameters& params);

// Frees every string buffer of `params`; safe after a failed load and when repeated.
void FreeAdapterParameters(AdapterParameters& params);

// The key slot (0..3) the transmit key index names. DefaultKeyId accepts 5, which names no slot;
// it is folded onto slot 0 when loading, and this mask keeps any later index inside the slots too.
inline UCHAR TransmitKeySlot(const AdapterParameters& params) {
    return static_cast<UCHAR>(params.transmit_key_index & 3);
}

}  // namespace core
