// The steps of an adapter's start that do not touch the bus, alike on both buses: the crypto
// workspace and IV seed before the firmware, and the connection state after the bring-up.
#pragma once

#include "core/adapter_context.h"

namespace core {

// Initialises the crypto workspace and state and seeds the IV from per-adapter values.
void PrepareCrypto(AdapterContext* adapter, NDIS_HANDLE configuration);

// Authentication mode, WPA flags and encryption status from the parameters, the countermeasure
// timer, the WPA element template, the BSS list (its allocation failure is logged and returned)
// and the link and scan status.
NDIS_STATUS PrepareConnection(AdapterContext* adapter);

}  // namespace core
