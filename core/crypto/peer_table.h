// The ad hoc peer table: a TKIP receive state per transmitter and group key id, for the 256 most
// recently heard transmitters.
#pragma once

#include "core/crypto/crypto_fields.h"

namespace core {

// The bucket of an address: its second and third 16-bit words (little-endian) XORed, 10 bits.
USHORT PeerBucket(const UCHAR* address);

// The entry of `address`, made the most recently used; a new entry (the least recently used one
// when all are taken, its receive states cleared) when the address is not in the table.
PeerEntry& FindOrAddPeer(PeerTable& table, const UCHAR* address);

// The address's entry without changing the table, or null.
const PeerEntry* FindPeer(const PeerTable& table, const UCHAR* address);

}  // namespace core
