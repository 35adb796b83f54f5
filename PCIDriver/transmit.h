// airpci's transmit path: the pump that feeds queued packets into free chip frame buffers, and
// the builder that writes one frame and has the chip send it.
#pragma once

#include "core/adapter_context.h"

namespace airpci {

// Returns the last packet taken from the queue (already completed when `complete` is set), or null.
PNDIS_PACKET RunTransmitPump(core::AdapterContext* adapter, BOOLEAN complete);
// The form the sequence table holds.
void RunTransmitPumpEntry(core::AdapterContext* adapter, BOOLEAN complete);
NDIS_STATUS TransmitPlain(core::AdapterContext* adapter, PNDIS_PACKET packet);

}  // namespace airpci
