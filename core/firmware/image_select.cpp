// S-record parsing and the choice of the image that fits the adapter.
#include "core/firmware/metafile.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kMinimumRecord = 14;  // S, type, count, address, checksum

// Any character that is not a hex digit counts as 0.
UCHAR Digit(UCHAR c) {
    if (c >= '0' && c <= '9') return static_cast<UCHAR>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<UCHAR>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<UCHAR>(c - 'a' + 10);
    return 0;
}

// Two hex digits, high one first; the caller has to make sure both characters are there.
UCHAR Byte(std::span<const UCHAR> text, ULONG at) {
    return static_cast<UCHAR>((Digit(text[at]) << 4) | Digit(text[at + 1]));
}

USHORT Word(std::span<const UCHAR> data, ULONG index) {
    return le::Get16(data, 2 * index);
}

// What an image must show before it is accepted. The marks gather over several records, in
// whatever order these come.
struct Marks {
    bool identity = false;
    bool start = false;
    bool platform = false;
    bool compatible = false;
    bool All() const { return identity && start && platform && compatible; }
};

// Applies one info record to the marks; false ends the scan.
bool ApplyInfo(std::span<const UCHAR> data, USHORT platform_id, USHORT component,
               const InterfaceRange& range, Marks& marks) {
    // Word 1 picks the kind of record, so anything under 4 bytes has none and is passed over.
    if (data.size() < 4) return true;
    switch (Word(data, 1)) {
        case 1:
            // A wrong component rules the image out at once, unlike the other mismatches, which
            // let the scan go on.
            if (data.size() != 12 || Word(data, 2) != component) return false;
            marks.identity = true;
            return true;
        case 4:
            // An image may list several platforms: one match is enough, and a differing entry
            // doesn't clear the mark.
            if (data.size() >= 6 && Word(data, 2) == platform_id) marks.platform = true;
            return true;
        case 2: {
            const USHORT bottom = range.word[3];
            const USHORT top = range.word[4];
            // Both bounds zero mean no restriction, as with the empty range used for primary
            // images.
            if (bottom == 0 && top == 0) {
                marks.compatible = true;
            } else if (data.size() >= 14 && Word(data, 2) == 1 && Word(data, 3) == 3) {
                // The ranges fit when they overlap. For an adapter range of 3 to 6, an image with
                // 1 to 4 gives low 3 and high 4 and fits; one with 1 to 2 gives high 2 and
                // doesn't.
                const USHORT low = Word(data, 5) > bottom ? Word(data, 5) : bottom;
                const USHORT high = Word(data, 6) < top ? Word(data, 6) : top;
                marks.compatible = high >= low;
            }
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

// Returns the characters used, including those skipped before the 'S', so that callers can simply
// advance by it. Zero means no usable record.
ULONG ParseRecord(std::span<const UCHAR> text, SRecord& record) {
    ULONG at = 0;
    while (at < text.size() && text[at] != 'S') ++at;
    if (text.size() - at < kMinimumRecord) return 0;
    record.type = Digit(text[at + 1]);
    const UCHAR count = Byte(text, at + 2);
    // Fewer than five bytes leave no room for the address and the checksum.
    if (count < 5) return 0;
    const ULONG body = at + 4;
    // The count covers address, data and checksum, two characters each. It is checked before any
    // are read: a count of 21 needs 42 characters and leaves 16 data bytes.
    if (text.size() - body < 2u * count) return 0;
    record.data_count = static_cast<USHORT>(count - 5);
    ULONG sum = count;
    record.address = 0;
    for (ULONG i = 0; i < 4; ++i) {
        const UCHAR b = Byte(text, body + 2 * i);
        record.address = (record.address << 8) | b;
        sum += b;
    }
    // Runs one byte past the data so the checksum enters the sum too; it ends up in record.data
    // just after the last data byte.
    for (ULONG i = 0; i < static_cast<ULONG>(count - 4); ++i) {
        record.data[i] = Byte(text, body + 8 + 2 * i);
        sum += record.data[i];
    }
    // The checksum is the ones' complement of the other bytes, so the total ends in 0xFF: count 5
    // with address 0 needs 0xFA.
    if ((sum & 0xFF) != 0xFF) return 0;
    return body + 2u * count;
}

BOOLEAN AcceptImage(std::span<const UCHAR> image, BOOLEAN multi_image, USHORT platform_id,
                    USHORT component, const InterfaceRange& range) {
    Marks marks;
    SRecord record;
    ULONG at = 0;
    while (at < image.size()) {
        const ULONG used = ParseRecord(image.subspan(at), record);
        if (used == 0) break;
        at += used;
        // Tested once another record has been read; marks completed by the very last record are
        // caught by the return below.
        if (marks.All()) return TRUE;
        if (record.type == 7) {
            if (record.address == 0) break;
            marks.start = true;
            continue;
        }
        if (record.type != 3) break;
        if (record.address == kInfoRecords) {
            if (!ApplyInfo(std::span<const UCHAR>(record.data, record.data_count), platform_id,
                           component, range, marks)) {
                break;
            }
            continue;
        }
        // In a chained metafile the info and start records have to come before the image's data,
        // since the first other S3 record ends the scan. A single image is searched to its end.
        if (multi_image) break;
    }
    return marks.All() ? TRUE : FALSE;
}

NDIS_STATUS SelectImage(std::span<const UCHAR> metafile, USHORT platform_id, USHORT component,
                        const InterfaceRange& range, ULONG* image_start, ULONG* image_length) {
    SRecord record;
    ULONG used = ParseRecord(metafile, record);
    if (used == 0) return NDIS_STATUS_FAILURE;
    // Without a leading S4 record the whole file is one image. Its first record isn't tested for
    // marks, but the returned range starts at 0 and includes it.
    if (record.type != 4) {
        if (!AcceptImage(metafile.subspan(used), FALSE, platform_id, component, range))
            return NDIS_STATUS_FAILURE;
        *image_start = 0;
        *image_length = static_cast<ULONG>(metafile.size());
        return NDIS_STATUS_SUCCESS;
    }
    // Each S4 address is the offset of the next S4 record, or 0 for the last image. If the first
    // takes 20 characters and points to 5000, its image spans 20 to 4999.
    ULONG begin = used;  // just after the image's S4 record
    ULONG next = record.address;
    for (;;) {
        // A link must lead forward, past the image it ends, or the chain would never end.
        const bool last = next == 0;
        if (!last && (next < begin || next >= metafile.size())) return NDIS_STATUS_FAILURE;
        const ULONG end = last ? static_cast<ULONG>(metafile.size()) : next;
        const auto image = metafile.subspan(begin, end - begin);
        if (AcceptImage(image, TRUE, platform_id, component, range)) {
            *image_start = begin;
            *image_length = end - begin;
            return NDIS_STATUS_SUCCESS;
        }
        if (last) return NDIS_STATUS_FAILURE;
        used = ParseRecord(metafile.subspan(next), record);
        // A link has to land on another S4 record; otherwise the chain is broken and no later
        // image is tried.
        if (used == 0 || record.type != 4) return NDIS_STATUS_FAILURE;
        begin = next + used;
        next = record.address;
    }
}

}  // namespace core
