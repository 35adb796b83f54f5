#include "core/crypto/crc32.h"

#include <cstdint>
#include <cstring>

namespace core {

ULONG Crc32Update(ULONG crc, const UCHAR* data, ULONG length) {
    if (data == nullptr) return crc;
    ULONG n = 0;
    // Single bytes up to a 64-bit boundary, then eight bytes a step, then the tail.
    while (n < length && (reinterpret_cast<std::uintptr_t>(data + n) & 7) != 0)
        crc = Crc32FoldByte(crc, data[n++]);
    for (; length - n >= 8; n += 8) {
        ULONGLONG block;
        std::memcpy(&block, data + n, 8);
        crc = Crc32FoldEight(crc, block);
    }
    for (; n < length; ++n) crc = Crc32FoldByte(crc, data[n]);
    return crc;
}

}  // namespace core
