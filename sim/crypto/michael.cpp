/*
 * Computes an eight-byte keyed MIC by mixing a padded message, one 32-bit word at a time, into two
 * halves of state loaded from the key. The addressed form only builds a 16-byte header in front of
 * the data and hands the whole to the raw form. Words are little-endian on the way in and out.
 */
#include "sim/crypto/michael.h"

#include <vector>

namespace sim::crypto {
namespace {

std::uint32_t Rol(std::uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}
std::uint32_t Ror(std::uint32_t v, int n) {
    return (v >> n) | (v << (32 - n));
}
// Swaps the bytes within each 16-bit half: 0x11223344 becomes 0x22114433.
std::uint32_t Xswap(std::uint32_t v) {
    return ((v & 0xFF00FF00u) >> 8) | ((v & 0x00FF00FFu) << 8);
}

std::uint32_t Word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

Mic MichaelRaw(const MicKey& key, std::span<const std::uint8_t> message) {
    // Padding: 0x5A, then zeros up to a multiple of four with at least four of them.
    std::vector<std::uint8_t> m(message.begin(), message.end());
    m.push_back(0x5A);
    // An 8-byte message grows to 13 bytes here and to 16 below, so four to seven zeros follow the
    // 0x5A.
    m.insert(m.end(), 4, 0);
    while (m.size() % 4 != 0) m.push_back(0);

    std::uint32_t l = Word(key, 0);
    std::uint32_t r = Word(key, 4);
    for (std::size_t at = 0; at < m.size(); at += 4) {
        l ^= Word(m, at);
        r ^= Rol(l, 17);
        l += r;
        r ^= Xswap(l);
        l += r;
        r ^= Rol(l, 3);
        l += r;
        r ^= Ror(l, 2);
        l += r;
    }
    Mic out{};
    for (int n = 0; n < 4; ++n) {
        out[n] = static_cast<std::uint8_t>(l >> (8 * n));
        out[4 + n] = static_cast<std::uint8_t>(r >> (8 * n));
    }
    return out;
}

Mic Michael(const MicKey& key, const MacAddress& da, const MacAddress& sa, std::uint8_t priority,
            std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> m(da.begin(), da.end());
    m.insert(m.end(), sa.begin(), sa.end());
    m.push_back(priority);
    m.insert(m.end(), 3, 0);
    m.insert(m.end(), data.begin(), data.end());
    return MichaelRaw(key, m);
}

}  // namespace sim::crypto
