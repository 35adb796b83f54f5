// What both drivers' transmit pumps decide alike: which builder a packet takes (plain, WEP, WPA,
// or refused), the hold on data frames in the grace period before countermeasures, and the
// assembly and encryption of a frame the driver encrypts, built in one byte area.
#pragma once

#include <span>

#include "core/adapter_context.h"
#include "core/bus_operations.h"
#include "core/datapath/transmit_header.h"

namespace core {

bool IsEapolPacket(PNDIS_PACKET packet);
// kRefuse: the frame must be encrypted and no key for it is there (or WPA protection is off);
// it is not sent.
TransmitBuilder ChooseTransmitBuilder(const AdapterContext* adapter, const UCHAR* destination,
                                      bool eapol);
// Under WPA, the key slot a frame to `destination` goes out under: the pairwise slot for a
// unicast address 1 while a pairwise key is installed, else the transmit key's default slot.
ULONG WpaTransmitSlot(const AdapterContext* adapter, const UCHAR* destination);
// In the grace period before countermeasures only EAPOL goes out (the supplicant's report), and
// it brings the countermeasures forward to 1 ms. FALSE: the frame is held back.
bool PassesMicGrace(AdapterContext* adapter, bool eapol);

// Runs the send queue through the bus's pump (BusOperations::pump) while it is ready, under the
// pump lock. Returns the last packet taken, or null. With `complete` each packet is finished
// (success after a builder ran, failure when refused); without it the pump stops after the first
// packet and `refused` tells whether it was refused (missing WPA keys, or a data frame held back
// before countermeasures) rather than built.
PNDIS_PACKET RunTransmitPump(AdapterContext* adapter, BOOLEAN complete, BOOLEAN* refused);

enum class BuildResult {
    kBuilt,  // `*length` bytes of descriptor and body are in `out`
    kFailed,
};

// Builds the frame for `packet` (Ethernet header `ethernet`, `payload` bytes after it) encrypted
// with the transmit key (WEP) or the key slot WPA chooses, into `out`.
BuildResult BuildWepFrame(AdapterContext* adapter, PNDIS_PACKET packet,
                          std::span<const UCHAR, kEthernetHeaderBytes> ethernet, ULONG payload,
                          std::span<UCHAR> out, ULONG* length);
BuildResult BuildWpaFrame(AdapterContext* adapter, PNDIS_PACKET packet,
                          std::span<const UCHAR, kEthernetHeaderBytes> ethernet, ULONG payload,
                          std::span<UCHAR> out, ULONG* length);

}  // namespace core
