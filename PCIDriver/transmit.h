// airpci's transmit path: the pump that feeds queued packets into free chip frame buffers, and
// the builder that writes one frame and has the chip send it.
#pragma once

#include <span>

#include "PCIDriver/bus_context.h"
#include "core/adapter_context.h"

namespace airpci {

// Returns the last packet taken from the queue (already completed when `complete` is set), or null.
// Without `complete`, `refused` tells whether that packet was refused rather than sent (missing
// WPA keys, or a data frame while countermeasures are about to start).
PNDIS_PACKET RunTransmitPump(core::AdapterContext* adapter, BOOLEAN complete,
                             BOOLEAN* refused = nullptr);
// TRUE when the chip is awake and may be written; otherwise asks it to wake (once).
bool ReadyToTransmit(core::AdapterContext* adapter);
NDIS_STATUS TransmitPlain(core::AdapterContext* adapter, PNDIS_PACKET packet);
// Frames encrypted in the driver: static WEP keys, and the key slots while WPA is in use.
NDIS_STATUS TransmitWep(core::AdapterContext* adapter, PNDIS_PACKET packet);
NDIS_STATUS TransmitWpa(core::AdapterContext* adapter, PNDIS_PACKET packet);

// Writes `head` and then, when `packet` is given, its `payload` bytes after the Ethernet header
// into the node's frame buffer, verifies the write and has the chip send it. The node goes to
// the spare list on success and back to the free list on failure.
NDIS_STATUS SendFrame(core::AdapterContext* adapter, TxNode* node, std::span<const UCHAR> head,
                      PNDIS_PACKET packet, ULONG payload);
// Gives the node back to the free list and fails.
NDIS_STATUS Fail(BusContext* bus, TxNode* node);

}  // namespace airpci
