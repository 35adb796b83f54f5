#include "core/crypto/crc32.h"

#include <cstring>

namespace core {

ULONG Crc32Update(ULONG crc, const UCHAR* data, ULONG length) {
    if (data == nullptr) return crc;
    ULONG n = 0;
    // Eight bytes a step, then the tail. Blocks are read through memcpy, so any start will do.
    for (; length - n >= 8; n += 8) {
        ULONGLONG block;
        std::memcpy(&block, data + n, 8);
        crc = Crc32FoldEight(crc, block);
    }
    for (; n < length; ++n) crc = Crc32FoldByte(crc, data[n]);
    return crc;
}

}  // namespace core
