// WEP encapsulation of IEEE 802.11: IV || RC4(IV || key) over (plaintext || CRC-32 ICV).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::crypto {

using Bytes = std::vector<std::uint8_t>;

// RC4 over `data` || ICV with the per-frame key `rc4_key`; the ICV (4 bytes) is appended.
Bytes SealWithIcv(std::span<const std::uint8_t> rc4_key, std::span<const std::uint8_t> data);
// Decrypts ciphertext || ICV; nothing when it is shorter than the ICV or the ICV is wrong.
std::optional<Bytes> OpenWithIcv(std::span<const std::uint8_t> rc4_key,
                                 std::span<const std::uint8_t> sealed);

// A protected frame body: 3 IV bytes, key id << 6, ciphertext, encrypted ICV. `key` is 5 or 13
// bytes.
Bytes WepEncrypt(std::span<const std::uint8_t> key, std::array<std::uint8_t, 3> iv,
                 std::uint8_t key_id, std::span<const std::uint8_t> plaintext);

// The key id a protected body names (top two bits of its fourth byte); 0 when too short.
std::uint8_t BodyKeyId(std::span<const std::uint8_t> body);

// Plaintext of a protected body, or nothing when it is too short or the ICV does not match.
std::optional<Bytes> WepDecrypt(std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> body);

}  // namespace sim::crypto
