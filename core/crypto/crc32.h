// CRC-32 of IEEE 802.3 (reflected polynomial 0x04C11DB7), as WEP uses it for its integrity value.
// Table driven, eight bytes a step over aligned words; no state outside the caller's running
// value. The step functions are inline so that WEP can fold the CRC into its cipher loop.
#pragma once

#include <bit>

#include "platform/ndis/ndis.h"

namespace core {

// Start value of the CRC register; the finished CRC is the complement of the register.
constexpr ULONG kCrc32Seed = 0xFFFFFFFF;

// Runs the CRC register over `length` bytes and returns the new register. Start from kCrc32Seed;
// chaining calls over consecutive pieces gives the same register as one call over the whole.
ULONG Crc32Update(ULONG crc, const UCHAR* data, ULONG length);

// The finished CRC-32 of a buffer (the value zlib's crc32 gives).
inline ULONG Crc32(const UCHAR* data, ULONG length) {
    return ~Crc32Update(kCrc32Seed, data, length);
}

namespace crc32_detail {

// Eight tables for slicing by eight: entry[k][n] is the register change of byte n followed by k
// zero bytes, so eight bytes fold with eight independent lookups instead of a chain of eight.
struct Slices {
    ULONG entry[8][256];
};

// Built by the compiler, so the driver needs neither a start-up step nor writable memory for it.
constexpr Slices MakeSlices() {
    Slices t{};
    for (ULONG n = 0; n < 256; ++n) {
        ULONG c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[0][n] = c;
    }
    for (ULONG k = 1; k < 8; ++k) {
        for (ULONG n = 0; n < 256; ++n) {
            const ULONG previous = t.entry[k - 1][n];
            t.entry[k][n] = t.entry[0][previous & 0xFF] ^ (previous >> 8);
        }
    }
    return t;
}

inline constexpr Slices kSlices = MakeSlices();
static_assert(kSlices.entry[0][1] == 0x77073096u && kSlices.entry[0][255] == 0x2D02EF8Du);

}  // namespace crc32_detail

// One byte into the register.
inline ULONG Crc32FoldByte(ULONG crc, UCHAR byte) {
    return crc32_detail::kSlices.entry[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Eight bytes into the register, given as the 64-bit word they form in memory on a little-endian
// machine (every target of the driver is one).
static_assert(std::endian::native == std::endian::little);
inline ULONG Crc32FoldEight(ULONG crc, ULONGLONG block) {
    const auto& t = crc32_detail::kSlices.entry;
    const ULONG low = crc ^ static_cast<ULONG>(block);
    const ULONG high = static_cast<ULONG>(block >> 32);
    return t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
           t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
           t[0][high >> 24];
}

}  // namespace core
