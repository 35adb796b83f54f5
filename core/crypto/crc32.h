// CRC-32 of IEEE 802.3 (reflected polynomial 0x04C11DB7), as WEP uses it for its integrity value.
// Table driven, no state outside the caller's running value.
#pragma once

#include "platform/ndis/ndis_types.h"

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

}  // namespace core
