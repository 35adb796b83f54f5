// EAPOL-Key frames of WPA (descriptor type 254), the messages of the four-way and group-key
// handshakes: building, reading with every length checked, signing and checking the key MIC.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/air/frame.h"
#include "sim/air/wpa_keys.h"

namespace sim::air {

constexpr std::uint16_t kEtherTypeEapol = 0x888E;
constexpr std::uint8_t kWpaKeyDescriptor = 254;
constexpr std::uint16_t kTkipKeyLength = 32;

// Key information bits.
enum : std::uint16_t {
    kKeyInfoVersionMd5Rc4 = 0x0001,  // HMAC-MD5 MIC, RC4 key data
    kKeyInfoVersionMask = 0x0007,
    kKeyInfoPairwise = 0x0008,
    kKeyInfoIndexMask = 0x0030,
    kKeyInfoInstall = 0x0040,
    kKeyInfoAck = 0x0080,
    kKeyInfoMic = 0x0100,
    kKeyInfoSecure = 0x0200,
    kKeyInfoError = 0x0400,
    kKeyInfoRequest = 0x0800,
};
constexpr int kKeyInfoIndexShift = 4;

struct EapolKey {
    std::uint16_t info = 0;
    std::uint16_t key_length = 0;
    std::uint64_t replay = 0;
    Nonce nonce{};
    KeyIv iv{};
    std::uint64_t rsc = 0;  // little-endian on the air: the receive counter's low octet first
    std::array<std::uint8_t, 8> id{};
    KeyMic mic{};
    Bytes data;

    std::uint8_t KeyIndex() const { return (info & kKeyInfoIndexMask) >> kKeyInfoIndexShift; }
};

// Octets of an EAPOL-Key frame before its key data: EAPOL header (4) and descriptor (95).
constexpr std::size_t kEapolKeyFixedSize = 99;
constexpr std::size_t kEapolKeyMicOffset = 81;

// The whole EAPOL frame (version 1, type 3); the MIC field as the structure holds it.
Bytes BuildEapolKey(const EapolKey& key);
// The same with its MIC computed under `kck`.
Bytes BuildSignedEapolKey(EapolKey key, ByteView kck);
// A WPA EAPOL-Key frame; nothing when it is another EAPOL frame, is cut short, or its body or
// key data length does not fit what arrived.
std::optional<EapolKey> ParseEapolKey(ByteView eapol);
// Whether the frame's MIC is right under `kck` (the frame must parse).
bool EapolMicValid(ByteView eapol, ByteView kck);

}  // namespace sim::air
