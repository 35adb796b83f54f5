/*
 * Encrypts and decrypts WEP bodies with RC4, using a CRC-32 as the integrity value. Encrypt and
 * Decrypt build the RC4 seed the same way, IV first and then the key, so the IV sent in clear is
 * enough to rebuild the key stream. No state is kept between calls; the caller chooses the IV.
 */
#include "sim/adapter/chip/wep.h"

#include <array>
#include <utility>

namespace sim::adapter::wep {

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (auto b : data) {
        crc ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Rc4(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
    // An empty key leaves the data as it is and would otherwise divide by zero below.
    if (key.empty()) return;
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t i = 0;
    j = 0;
    for (auto& b : data) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        b ^= s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
}

std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> key, std::uint32_t iv,
                                  std::uint8_t key_id, std::span<const std::uint8_t> plaintext) {
    std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(iv),
                                   static_cast<std::uint8_t>(iv >> 8),
                                   static_cast<std::uint8_t>(iv >> 16)};
    seed.insert(seed.end(), key.begin(), key.end());
    std::vector<std::uint8_t> out(seed.begin(), seed.begin() + 3);
    // The key id sits in the top two bits: 2 becomes 0x80.
    out.push_back(static_cast<std::uint8_t>(key_id << 6));
    std::vector<std::uint8_t> data(plaintext.begin(), plaintext.end());
    const std::uint32_t icv = Crc32(plaintext);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(icv >> (8 * i)));
    Rc4(seed, data);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> Decrypt(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> body) {
    // Four bytes of IV and key id plus four of ICV are the minimum, which keeps the size
    // arithmetic below from wrapping.
    if (body.size() < 8 || key.empty()) return std::nullopt;
    std::vector<std::uint8_t> seed(body.begin(), body.begin() + 3);
    seed.insert(seed.end(), key.begin(), key.end());
    std::vector<std::uint8_t> data(body.begin() + 4, body.end());
    Rc4(seed, data);
    const std::size_t n = data.size() - 4;
    std::uint32_t icv = 0;
    for (int i = 0; i < 4; ++i) icv |= static_cast<std::uint32_t>(data[n + i]) << (8 * i);
    data.resize(n);
    if (Crc32(data) != icv) return std::nullopt;
    return data;
}

}  // namespace sim::adapter::wep
