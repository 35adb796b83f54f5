// Turning one image into its segment list, plug block and info block, and the alignment fill.
#include "core/firmware/metafile.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kMarkerWord = 0xC0DE;

// Takes all the bytes or none: with 1020 held, 4 more fit and 5 are refused, leaving the block
// unchanged.
bool Append(FirmwareBlock& block, const UCHAR* data, ULONG count) {
    if (block.length + count > kBlockDataLimit) return false;
    for (ULONG i = 0; i < count; ++i) SetBlockByte(block, block.length + i, data[i]);
    block.length = static_cast<USHORT>(block.length + count);
    return true;
}

// Another data segment, or null (logged) when memory or the image's bound runs out.
FirmwareBlock* NextSegment(NDIS_HANDLE log_handle, ULONG& segments) {
    // The count includes the first segment, which ParseImage allocates itself, and grows only when
    // an allocation succeeds.
    if (segments >= kImageSegmentLimit) {
        LogNoBlock(log_handle);
        return nullptr;
    }
    FirmwareBlock* next = AllocateBlock(log_handle);
    if (next != nullptr) ++segments;
    return next;
}

void FreeParsed(ParsedImage& out) {
    FreeSegments(out.segments);
    FreeBlock(out.plugs);
    FreeBlock(out.info);
    out.segments = out.plugs = out.info = nullptr;
}

}  // namespace

BOOLEAN ParseImage(NDIS_HANDLE log_handle, std::span<const UCHAR> image, ParsedImage& out) {
    out = ParsedImage{};
    out.info = AllocateBlock(log_handle);
    // Each allocation is tried only if the one before it succeeded, so testing the last pointer
    // covers all three.
    out.plugs = out.info != nullptr ? AllocateBlock(log_handle) : nullptr;
    out.segments = out.plugs != nullptr ? AllocateBlock(log_handle) : nullptr;
    if (out.segments == nullptr) {
        FreeParsed(out);
        return FALSE;
    }
    FirmwareBlock* current = out.segments;
    ULONG segments = 1;
    bool start_seen = false;
    SRecord record;
    ULONG at = 0;
    while (at < image.size()) {
        const ULONG used = ParseRecord(image.subspan(at), record);
        // An unreadable record ends the scan without failing it; whether the image counts is
        // decided below by the start record.
        if (used == 0) break;
        at += used;
        if (record.type == 7) {
            out.start_address = record.address;
            start_seen = true;
            continue;
        }
        if (record.type != 3) break;
        const ULONG address = record.address;
        const std::span<const UCHAR> data(record.data, record.data_count);
        // The address ranges are tested from the top down, and what lies below kPlugRecords is
        // chip data, except address 0, which is skipped.
        if (address >= kInfoRecords) {
            if (!Append(*out.info, record.data, record.data_count)) break;
        } else if (address >= kCrcRecords && address < kInfoRecords) {
            if (record.data_count != 12) break;
            out.crc_address = le::Get32(data, 0);
            out.crc_flag = le::Get32(data, 8);
        } else if (address >= kPlugRecords && address < kCrcRecords) {
            // A plug record holds 12 bytes; a shorter one would plug with bytes it does not have.
            if (record.data_count < 12 || !Append(*out.plugs, record.data, 12)) break;
        } else if (address != 0) {
            // A segment takes records only while they are contiguous and fit. With 32 bytes held
            // at 0x1000, a record at 0x1020 is appended, while one at 0x1030 opens a new segment.
            if (current->length == 0) {
                current->address = address;
            } else if (address != current->address + current->length ||
                       current->length + record.data_count > kBlockDataLimit) {
                FirmwareBlock* next = NextSegment(log_handle, segments);
                if (next == nullptr) break;
                next->address = address;
                current->next = next;
                current = next;
            }
            // The result can be ignored: a record carries at most 250 data bytes, and the check
            // above has made sure of the room.
            Append(*current, record.data, record.data_count);
        }
    }
    if (!start_seen) {
        FreeParsed(out);
        return FALSE;
    }
    if (out.crc_flag != 0) {
        FirmwareBlock* marker = AllocateBlock(log_handle);
        if (marker == nullptr) {
            FreeParsed(out);
            return FALSE;
        }
        // Two bytes just before the CRC address, linked as the last segment. The word is held low
        // byte first, as DE C0.
        marker->address = out.crc_address - 2;
        marker->length = 2;
        marker->words[0] = kMarkerWord;
        current->next = marker;
    }
    return TRUE;
}

// Completes a segment to a 16-byte boundary with the first bytes of its direct neighbour. For a
// first segment of 20 bytes, q is 4 and, if the neighbour has enough, 12 bytes are copied to
// positions 20 to 31. `length` stays 20, so the fill isn't counted as data.
void FillAlignment(FirmwareBlock* segments) {
    ULONG carried = 0;
    for (FirmwareBlock* s = segments; s != nullptr && s->next != nullptr; s = s->next) {
        const FirmwareBlock* n = s->next;
        const ULONG d = s->length;
        const ULONG q = (carried + d) % 16;
        if (n->address != s->address + d || q == 0) {
            // A gap in the addresses or an exact multiple of 16 needs no fill and restarts the
            // count.
            carried = 0;
            continue;
        }
        carried = 16 - q;
        for (ULONG i = 0; i <= 15 - q; ++i) {
            SetBlockByte(*s, d + i, BlockByte(*n, i));
            if (i > n->length) {
                carried = i;
                break;
            }
        }
    }
}

}  // namespace core
