// TKIP of IEEE 802.11i: the two key mixing phases and the per-MPDU encapsulation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/crypto/michael.h"

namespace sim::crypto {

using TemporalKey = std::array<std::uint8_t, 16>;
using Phase1Key = std::array<std::uint16_t, 5>;
using Rc4Key = std::array<std::uint8_t, 16>;

Phase1Key TkipPhase1(const TemporalKey& tk, const MacAddress& ta, std::uint32_t iv32);
Rc4Key TkipPhase2(const TemporalKey& tk, const Phase1Key& p1k, std::uint16_t iv16);

// The 48-bit TKIP sequence counter split as the mixing functions use it.
inline std::uint16_t Iv16(std::uint64_t tsc) {
    return static_cast<std::uint16_t>(tsc);
}
inline std::uint32_t Iv32(std::uint64_t tsc) {
    return static_cast<std::uint32_t>(tsc >> 16);
}

// A protected TKIP MPDU body: 8-byte IV / extended IV, RC4 ciphertext of `data` and its ICV.
// `data` is what the MPDU carries (the MSDU with its Michael MIC already appended).
std::vector<std::uint8_t> TkipEncrypt(const TemporalKey& tk, const MacAddress& ta,
                                      std::uint64_t tsc, std::uint8_t key_id,
                                      std::span<const std::uint8_t> data);

// The sequence counter an MPDU body carries; nothing without the extended-IV bit or when short.
std::optional<std::uint64_t> TkipBodyTsc(std::span<const std::uint8_t> body);

// Plaintext (MSDU and MIC) of a body, or nothing when the ICV does not match or it is malformed.
std::optional<std::vector<std::uint8_t>> TkipDecrypt(const TemporalKey& tk, const MacAddress& ta,
                                                     std::span<const std::uint8_t> body);

}  // namespace sim::crypto
