// Independent oracles for the driver's ciphers: nettle's arcfour and zlib's crc32.
#pragma once

#include <nettle/arcfour.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace cryptotest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// WEP by the book: RC4(IV || key) over plaintext || CRC-32 (little-endian).
inline Bytes OracleWep(const Bytes& iv, const Bytes& key, const Bytes& plain) {
    Bytes seed = iv;
    seed.insert(seed.end(), key.begin(), key.end());
    Bytes out = plain;
    const uLong crc = crc32(0, plain.data(), static_cast<uInt>(plain.size()));
    for (int n = 0; n < 4; ++n) out.push_back(static_cast<std::uint8_t>(crc >> (8 * n)));
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, seed.size(), seed.data());
    arcfour_crypt(&ctx, out.size(), out.data(), out.data());
    return out;
}

}  // namespace cryptotest
