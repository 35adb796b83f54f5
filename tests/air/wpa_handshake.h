// A WPA (TKIP, pre-shared key) four-way handshake played from fixed nonces, for tests that put
// one on the air by hand so that tshark can derive the pairwise key and decrypt TKIP frames.
// The peers themselves are given the resulting key, as a scenario gives keys.
#pragma once

#include <array>

#include "sim/air/eapol_key.h"

namespace airtest {

using sim::air::Bytes;
using sim::air::DerivePtk;
using sim::air::MacAddress;
using sim::air::Nonce;
using sim::air::Ptk;

// The standard WPA element for TKIP group and pairwise ciphers with PSK key management.
Bytes WpaTkipPskElementData();

// Messages 1..4 as MSDUs (LLC/SNAP header, then the EAPOL-Key frame).
std::array<Bytes, 4> HandshakeMessages(const Ptk& ptk, const Nonce& anonce, const Nonce& snonce);

}  // namespace airtest
