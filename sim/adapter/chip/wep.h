// The chip's own WEP (RC4 with a CRC-32 integrity value), used when the host leaves encryption
// or decryption to the chip, and for shared-key authentication.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::adapter::wep {

std::uint32_t Crc32(std::span<const std::uint8_t> data);
void Rc4(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);
// IV (3 bytes), key id byte, then the plaintext and its ICV encrypted.
std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> key, std::uint32_t iv,
                                  std::uint8_t key_id, std::span<const std::uint8_t> plaintext);
// The plaintext of an IV + ciphertext + ICV body; nothing when the ICV does not match.
std::optional<std::vector<std::uint8_t>> Decrypt(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> body);

}  // namespace sim::adapter::wep
