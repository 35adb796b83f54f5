// What Initialize and the freeing of an adapter do alike on both buses, around the bus layer's
// own allocation and resources.
#pragma once

#include "core/adapter_context.h"

namespace core {

// Picks 802.3 from the media the framework offers; unsupported media when it offers none.
NDIS_STATUS SelectEthernetMedium(PNDIS_MEDIUM media, UINT count, PUINT selected);

// The error-log entry of an allocation of Initialize that failed.
void LogOutOfResources(NDIS_HANDLE adapter_handle);
// The error-log entry of a configuration Initialize could not read: 0 the parameters, 1 the
// physical device.
void LogMissingConfiguration(NDIS_HANDLE adapter_handle, ULONG what);

// Frees what the core keeps in the context: the BSS list, the parameter strings, the crypto
// workspace and the four locks. The context itself is the bus layer's to free.
void FreeCoreState(AdapterContext* adapter);

}  // namespace core
