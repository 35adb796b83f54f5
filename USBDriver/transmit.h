// airusb's transmit path: the pump that hands queued packets to the builders while the transport
// lets frames go, and the builders that put one frame into a write buffer as one bulk transfer.
#pragma once

#include "USBDriver/airusb.h"

namespace airusb {

// Returns the last packet taken from the queue, or null. With `complete` each packet goes to the
// completed send queue for the completion timer; without it the pump stops after the first
// packet, and `refused` tells whether it was refused rather than built (missing WPA keys, or a
// data frame held back before countermeasures).
PNDIS_PACKET RunTransmitPump(UsbAdapter* adapter, BOOLEAN complete, BOOLEAN* refused = nullptr);
NDIS_STATUS TransmitPlain(UsbAdapter* adapter, PNDIS_PACKET packet);
NDIS_STATUS TransmitWep(UsbAdapter* adapter, PNDIS_PACKET packet);
NDIS_STATUS TransmitWpa(UsbAdapter* adapter, PNDIS_PACKET packet);

// The packet is done with `status`: the completion timer tells the framework.
void FinishPacket(UsbAdapter* adapter, PNDIS_PACKET packet, NDIS_STATUS status);
// Completes every packet of the completed send queue to the framework; TRUE when there was one.
bool CompleteFinishedSends(UsbAdapter* adapter);

}  // namespace airusb
