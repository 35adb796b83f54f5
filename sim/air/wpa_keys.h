// Key derivation of WPA with a pre-shared key, computed with nettle: the pass phrase to the PMK,
// the PMK to the pairwise transient key, the key MIC of EAPOL-Key frames and the RC4 wrapping of
// the group key. The air's access points and the tests' supplicants use it; driver code never.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/air/frame.h"

namespace sim::air {

using Pmk = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 32>;
using KeyMic = std::array<std::uint8_t, 16>;
using KeyIv = std::array<std::uint8_t, 16>;

// A pass phrase is 8..63 printable ASCII characters; nothing for any other.
std::optional<Pmk> PmkFromPassphrase(std::string_view passphrase, std::string_view ssid);

struct Ptk {
    std::array<std::uint8_t, 64> bytes{};
    ByteView Kck() const { return ByteView(bytes).first(16); }
    ByteView Kek() const { return ByteView(bytes).subspan(16, 16); }
    // The 32 bytes a TKIP pairwise key is installed as: temporal key, then the MIC key the
    // authenticator transmits with, then the one the supplicant transmits with.
    Bytes KeyMaterial() const { return Bytes(bytes.begin() + 32, bytes.end()); }
};

// The PRF of 802.11i ("Pairwise key expansion") over the two addresses and nonces, each pair
// in ascending order.
Ptk DerivePtk(const Pmk& pmk, const MacAddress& authenticator, const MacAddress& supplicant,
              const Nonce& anonce, const Nonce& snonce);

// HMAC-SHA1 PRF of 802.11i: `length` bytes of key || "label" 0 || data || counter blocks.
Bytes Prf(ByteView key, std::string_view label, ByteView data, std::size_t length);

// HMAC-MD5 of an EAPOL frame (its MIC field zero), the key MIC of WPA's descriptor version 1.
KeyMic EapolMic(ByteView kck, ByteView eapol);

// The key data cipher of WPA's version 1 descriptors: RC4 keyed with key IV || KEK, its first
// 256 bytes of stream thrown away. The same call encrypts and decrypts.
Bytes Rc4KeyData(const KeyIv& iv, ByteView kek, ByteView data);

}  // namespace sim::air
