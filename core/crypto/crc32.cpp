#include "core/crypto/crc32.h"

namespace core {
namespace {

struct Crc32Table {
    ULONG entry[256];
};

// Built by the compiler, so the driver needs neither a start-up step nor writable memory for it.
constexpr Crc32Table MakeTable() {
    Crc32Table table{};
    for (ULONG n = 0; n < 256; ++n) {
        ULONG c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entry[n] = c;
    }
    return table;
}

constexpr Crc32Table kTable = MakeTable();

}  // namespace

ULONG Crc32Update(ULONG crc, const UCHAR* data, ULONG length) {
    if (data == nullptr) return crc;
    for (ULONG i = 0; i < length; ++i) crc = kTable.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace core
