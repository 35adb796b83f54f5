#include "core/firmware/plugging.h"

#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kPlugRecordBytes = 12;

ULONG BlockWord32(const FirmwareBlock& block, ULONG at) {
    ULONG v = 0;
    for (ULONG i = 0; i < 4; ++i) v |= static_cast<ULONG>(BlockByte(block, at + i)) << (8 * i);
    return v;
}

// Where a plug's bytes come from: the file's base name, or the data of a production item.
struct PlugSource {
    std::span<const UCHAR> name;
    std::span<const USHORT> area;
    ULONG first;  // area byte of the item's data
    bool from_name;

    // Bytes past the name are zero padding; bytes past the area are zero too.
    UCHAR At(ULONG k) const {
        if (from_name) return k < name.size() ? name[k] : 0;
        const ULONG byte = first + k;
        if (byte >= 2 * area.size()) return 0;
        return static_cast<UCHAR>(area[byte / 2] >> (8 * (byte & 1)));
    }
};

std::span<const UCHAR> BaseName(std::span<const UCHAR> name) {
    for (ULONG i = static_cast<ULONG>(name.size()); i > 0; --i) {
        if (name[i - 1] == '\\') return name.subspan(i);
    }
    if (name.size() >= 2 && name[1] == ':') return name.subspan(2);
    return name;
}

FirmwareBlock* SegmentHolding(FirmwareBlock* segments, ULONG address) {
    for (FirmwareBlock* s = segments; s != nullptr; s = s->next) {
        if (address >= s->address && address - s->address < s->length) return s;
    }
    return nullptr;
}

// A plug runs on into the segment that starts where its own ends. The parser puts such a segment
// right after the one it continues, so the next one in the list is tried first and an image
// written in rising addresses plugs in one step per boundary; only an image whose contiguous data
// comes out of order needs the search, which the segment bound keeps small.
FirmwareBlock* ContinuationOf(FirmwareBlock* segments, FirmwareBlock* segment) {
    const ULONG end = segment->address + segment->length;
    if (segment->next != nullptr && segment->next->address == end) return segment->next;
    for (FirmwareBlock* s = segments; s != nullptr; s = s->next) {
        // Only a segment with data: empty ones at one address could otherwise hand a plug back and
        // forth for ever.
        if (s->length != 0 && s->address == end) return s;
    }
    return nullptr;
}

}  // namespace

const USHORT* FindProductionItem(std::span<const USHORT> area, ULONG code) {
    if (area.size() < 2 || area[1] != 0x0001) return nullptr;
    ULONG at = 0;
    for (;;) {
        const ULONG length = area[at];
        // The item's words run from `at` to `at + length`; one running past the area ends the
        // search.
        if (at + length >= area.size()) return nullptr;
        const USHORT item = area[at + 1];
        if (item == 0) return nullptr;
        if (item == code) return &area[at];
        at += length + 1;
        if (at + 1 >= area.size()) return nullptr;
    }
}

void BuildBootstrapData(std::span<USHORT> area, UCHAR memory_variant, BOOLEAN pci) {
    for (auto& w : area) w = 0;
    const USHORT flags =
        static_cast<USHORT>(0x0001 | (memory_variant == 1 ? 0x0002 : 0) | (pci ? 0x0004 : 0));
    const USHORT items[] = {3, 0x0001, 0x4040, 0x4040, 2, 0x0400, flags, 0, 0};
    for (ULONG i = 0; i < sizeof items / sizeof items[0] && i < area.size(); ++i)
        area[i] = items[i];
}

void ApplyPlugs(FirmwareBlock* segments, const FirmwareBlock& plugs, std::span<const USHORT> area,
                std::span<const UCHAR> file_name) {
    for (ULONG p = 0; p + kPlugRecordBytes <= plugs.length; p += kPlugRecordBytes) {
        const ULONG code = BlockWord32(plugs, p);
        const ULONG address = BlockWord32(plugs, p + 4);
        const ULONG length = BlockWord32(plugs, p + 8);
        PlugSource source{BaseName(file_name), area, 0, code == kFileNameItem};
        if (!source.from_name) {
            const USHORT* item = FindProductionItem(area, code);
            if (item == nullptr) continue;
            source.first = 2 * static_cast<ULONG>(item - area.data() + 2);
        }
        FirmwareBlock* segment = SegmentHolding(segments, address);
        if (segment == nullptr) continue;
        ULONG at = address - segment->address;
        for (ULONG k = 0; k < length; ++k) {
            while (segment != nullptr && at == segment->length) {
                segment = ContinuationOf(segments, segment);
                at = 0;
            }
            if (segment == nullptr) break;
            SetBlockByte(*segment, at++, source.At(k));
        }
    }
}

ULONG NarrowFileName(const CountedString& name, std::span<UCHAR> out) {
    if (name.Buffer == nullptr) return 0;
    const std::span<const UCHAR> bytes(static_cast<const UCHAR*>(name.Buffer), name.Length & ~1u);
    ULONG n = 0;
    for (ULONG at = 0; at + 1 < bytes.size() && n < kFileNameLimit && n < out.size(); at += 2) {
        const USHORT c = le::Get16(bytes, at);
        if (c == 0) break;
        out[n++] = c < 0x100 ? static_cast<UCHAR>(c) : static_cast<UCHAR>('?');
    }
    return n;
}

}  // namespace core
