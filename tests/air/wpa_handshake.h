// A WPA (TKIP, pre-shared key) four-way handshake computed with nettle, so that a capture carries
// what tshark needs to derive the pairwise key from the PMK and decrypt TKIP frames. The peers
// themselves are given the resulting key, as a scenario gives keys.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/air/frame.h"

namespace airtest {

using sim::air::Bytes;
using sim::air::MacAddress;
using Nonce = std::array<std::uint8_t, 32>;

struct Ptk {
    std::array<std::uint8_t, 64> bytes{};
    // The 32 bytes a TKIP pairwise key is given as: temporal key, then the MIC key the
    // authenticator transmits with, then the one the supplicant transmits with.
    Bytes KeyMaterial() const { return Bytes(bytes.begin() + 32, bytes.end()); }
};

Ptk DerivePtk(const std::array<std::uint8_t, 32>& pmk, const MacAddress& authenticator,
              const MacAddress& supplicant, const Nonce& anonce, const Nonce& snonce);

// The standard WPA element for TKIP group and pairwise ciphers with PSK key management.
Bytes WpaTkipPskElementData();

// Messages 1..4 as MSDUs (LLC/SNAP header, then the EAPOL-Key frame).
std::array<Bytes, 4> HandshakeMessages(const Ptk& ptk, const Nonce& anonce, const Nonce& snonce);

}  // namespace airtest
