// Frame buffer access: path 0 only writes, path 1 only reads, so a receive read in event dispatch
// never disturbs a half-written transmit frame.
#include <algorithm>

#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "platform/kernel/le_bytes.h"

namespace airpci {

using namespace core;

namespace {

constexpr ULONG kPathPolls = 5000;
// One chunk is 128 bytes, which keeps the word buffers on the stack small.
constexpr ULONG kChunkWords = 64;

// The result is always true; whether the path is usable shows only in WaitPath, which polls the
// offset register written last here.
bool SelectPath(const BusContext* bus, USHORT select, USHORT offset_reg, USHORT fid,
                USHORT offset) {
    WriteRegister(bus, select, fid);
    WriteRegister(bus, offset_reg, offset);
    return true;
}

// Gives up after 5000 polls; the data register must not be used before this has returned true.
bool WaitPath(BusContext* bus, USHORT offset_reg) {
    return PollRegister(bus, offset_reg, kPathPolls, [](USHORT v) { return (v & kBusy) == 0; });
}

}  // namespace

// A count larger than the destination is refused before the chip is touched, so FALSE can mean a
// bad argument as well as a path that stayed busy.
BOOLEAN ReadFrameBuffer(AdapterContext* adapter, USHORT fid, USHORT offset,
                        std::span<UCHAR> destination, USHORT count) {
    if (count > destination.size()) return FALSE;
    BusContext* bus = BusOf(adapter);
    SelectPath(bus, kRegSelect1, kRegOffset1, fid, offset);
    if (!WaitPath(bus, kRegOffset1)) return FALSE;
    std::size_t at = 0;
    ULONG remaining = count;
    // With offset 3 and count 4, the high half of the first word gives byte 3, and the loop below
    // fetches the other three bytes in two words.
    if ((offset & 1) && remaining > 0) {
        // The path reads whole words: the byte at an odd offset is the high half of its word.
        const USHORT word = ReadRegister(bus, kRegData1);
        destination[at++] = static_cast<UCHAR>(word >> 8);
        --remaining;
    }
    USHORT words[kChunkWords];
    while (remaining > 0) {
        // Only the last chunk can be odd: 131 bytes are read as 128 in 64 words, then 3 in 2
        // words.
        const ULONG bytes = std::min<ULONG>(remaining, 2 * kChunkWords);
        const ULONG n = (bytes + 1) / 2;
        ReadRegisterBlock(bus, kRegData1, std::span<USHORT>(words, n));
        for (ULONG i = 0; i < n; ++i) {
            destination[at++] = static_cast<UCHAR>(words[i]);
            // The high byte of a final odd word is beyond the count: kept only when the buffer has
            // room.
            if (2 * i + 1 < bytes) {
                destination[at++] = static_cast<UCHAR>(words[i] >> 8);
            } else if (at < destination.size()) {
                // The index does not advance, so this byte is not counted, but a caller with a
                // larger buffer finds one byte past the count overwritten.
                destination[at] = static_cast<UCHAR>(words[i] >> 8);
            }
        }
        remaining -= bytes;
    }
    return TRUE;
}

// Writes the data, reads it back through path 1 and compares. Since this moves path 1 as well, it
// must not run in the middle of a ReadFrameBuffer call. Empty data succeeds without touching the
// chip, and an odd offset is refused.
BOOLEAN WriteFrameBuffer(AdapterContext* adapter, USHORT fid, USHORT offset,
                         std::span<const UCHAR> source) {
    if (source.empty()) return TRUE;
    if (offset & 1) return FALSE;
    BusContext* bus = BusOf(adapter);
    const ULONG count = static_cast<ULONG>(source.size());
    const ULONG words_total = (count + 1) / 2;
    USHORT words[kChunkWords];
    // A mismatch rewrites the whole range once more and is counted; a path that stays busy fails
    // at once, without a second attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SelectPath(bus, kRegSelect0, kRegOffset0, fid, offset);
        if (!WaitPath(bus, kRegOffset0)) return FALSE;
        SelectPath(bus, kRegSelect1, kRegOffset1, fid, offset);
        for (ULONG done = 0; done < words_total;) {
            const ULONG n = std::min<ULONG>(kChunkWords, words_total - done);
            for (ULONG i = 0; i < n; ++i) {
                const ULONG b = 2 * (done + i);
                // Words are packed low byte first: 0x34, 0x12 becomes 0x1234. Five bytes take
                // three words, the last with a zero high half.
                const UCHAR high = b + 1 < count ? source[b + 1] : 0;
                words[i] = static_cast<USHORT>(source[b] | (high << 8));
            }
            WriteRegisterBlock(bus, kRegData0, std::span<const USHORT>(words, n));
            done += n;
        }
        if (!WaitPath(bus, kRegOffset1)) return FALSE;
        bool equal = true;
        for (ULONG done = 0; done < words_total;) {
            const ULONG n = std::min<ULONG>(kChunkWords, words_total - done);
            ReadRegisterBlock(bus, kRegData1, std::span<USHORT>(words, n));
            for (ULONG i = 0; i < n && equal; ++i) {
                const ULONG b = 2 * (done + i);
                // The padding byte of an odd length is left out of the comparison.
                equal = static_cast<UCHAR>(words[i]) == source[b] &&
                        (b + 1 >= count || static_cast<UCHAR>(words[i] >> 8) == source[b + 1]);
            }
            done += n;
        }
        if (equal) return TRUE;
        ++bus->path_mismatches;
    }
    return FALSE;
}

}  // namespace airpci
