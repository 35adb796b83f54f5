/*
 * Checks a firmware image in chip memory before it may run, and builds images in the same layout.
 * What BuildImage returns does not pass yet: its plug zone holds 0xFFFFFFFF and the marker is
 * missing. PrepareForDownload supplies both, and its segments must be in memory before CheckImage
 * is called. Builder and check must agree on the header offsets and on the bytes the CRC covers.
 */
#include "sim/adapter/chip/firmware_image.h"

#include "sim/adapter/chip/chip_defs.h"
#include "sim/crypto/crc32.h"

namespace sim::adapter {

// *out is written only when each check has passed, and may be null if the caller wants just the
// result.
std::uint16_t CheckImage(const ChipMemory& memory, std::uint32_t entry,
                         std::uint16_t wanted_component, FirmwareInfo* out) {
    if (memory.Read16(entry) != image::kMagic) return result::kBadImage;
    FirmwareInfo info;
    info.component = memory.Read16(entry + 2);
    info.variant = memory.Read16(entry + 4);
    info.major = memory.Read16(entry + 6);
    info.minor = memory.Read16(entry + 8);
    info.level = memory.Read16(entry + 10);
    info.bottom = memory.Read16(entry + 12);
    info.top = memory.Read16(entry + 14);
    info.patch = memory.Read16(entry + 16);
    for (std::uint32_t i = 0; i < 28; ++i) {
        const auto c = memory.Read8(entry + 32 + i);
        if (c == 0) break;
        info.name.push_back(static_cast<char>(c));
    }
    if (info.component != wanted_component) return result::kBadImage;
    const std::uint32_t check = memory.Read32(entry + 20);
    if (memory.Read16(check - 2) != image::kCrcMarker) return result::kBadImage;
    const std::uint32_t plug = memory.Read32(entry + 28);
    if (memory.Read32(plug) == 0xFFFFFFFFu) return result::kBadImage;
    const std::uint32_t covered = plug + memory.Read16(entry + 18);
    const std::uint32_t end = entry + memory.Read32(entry + 24);
    // The first test keeps end - covered from wrapping below zero; the second limits the copy that
    // ReadBlock makes to 1 MiB.
    if (covered > end || end - covered > 0x100000) return result::kBadImage;
    // The range starts after the plug zone, so plugging production data does not change the CRC.
    if (crypto::Crc32(memory.ReadBlock(covered, end - covered)) != memory.Read32(entry + 60))
        return result::kBadImage;
    info.length = end - entry;
    if (out) *out = info;
    return result::kOk;
}

BuiltImage BuildImage(const FirmwareInfo& info, std::uint32_t start_address,
                      std::uint32_t code_bytes) {
    BuiltImage built;
    built.start_address = start_address;
    const std::uint32_t entry = start_address & ~1u;
    const std::uint32_t length = image::kHeaderSize + 4 + code_bytes;
    std::vector<std::uint8_t> bytes(length, 0);
    auto put16 = [&](std::uint32_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::uint32_t at, std::uint32_t v) {
        put16(at, static_cast<std::uint16_t>(v));
        put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    };
    built.plug_address = entry + image::kHeaderSize;
    built.plug_zone = 4;
    // The marker sits two bytes before the check address. With entry 0x1000 and 256 code bytes the
    // length is 324 (0x144), so the marker goes to 0x1144 and the check address is 0x1146.
    built.check_address = entry + length + 2;  // marker lands right after the image
    built.check_length = length;
    put16(0, image::kMagic);
    put16(2, info.component);
    put16(4, info.variant);
    put16(6, info.major);
    put16(8, info.minor);
    put16(10, info.level);
    put16(12, info.bottom);
    put16(14, info.top);
    put16(16, info.patch);
    put16(18, static_cast<std::uint16_t>(built.plug_zone));
    put32(20, built.check_address);
    put32(24, length);
    put32(28, built.plug_address);
    for (std::size_t i = 0; i < info.name.size() && i < 28; ++i)
        bytes[32 + i] = static_cast<std::uint8_t>(info.name[i]);
    put32(image::kHeaderSize, 0xFFFFFFFFu);        // the plug zone, unplugged
    // Seeded from the start address alone, so the same arguments give the same bytes each time.
    std::uint32_t x = 0x1234567u ^ start_address;  // opaque "code"
    for (std::uint32_t i = image::kHeaderSize + 4; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>(x >> 16);
    }
    const std::uint32_t covered = image::kHeaderSize + built.plug_zone;
    // Must follow the fill loop, since it covers the code bytes from offset 68 on. The result goes
    // into the header, outside the range it covers.
    put32(60, crypto::Crc32(std::span<const std::uint8_t>(bytes).subspan(covered)));
    built.data.push_back(ImageSegment{entry, std::move(bytes)});
    return built;
}

std::vector<ImageSegment> PrepareForDownload(const BuiltImage& image, std::uint16_t item1_word0,
                                             std::uint16_t item1_word1) {
    // Works on a copy, so the built image stays unplugged and can be prepared again with other
    // words.
    std::vector<ImageSegment> out = image.data;
    for (auto& seg : out) {
        const std::uint32_t end = seg.address + static_cast<std::uint32_t>(seg.bytes.size());
        // Plugs only a segment that holds all four bytes of the item.
        if (image.plug_address >= seg.address && image.plug_address + 4 <= end) {
            const std::uint32_t at = image.plug_address - seg.address;
            seg.bytes[at] = static_cast<std::uint8_t>(item1_word0);
            seg.bytes[at + 1] = static_cast<std::uint8_t>(item1_word0 >> 8);
            seg.bytes[at + 2] = static_cast<std::uint8_t>(item1_word1);
            seg.bytes[at + 3] = static_cast<std::uint8_t>(item1_word1 >> 8);
        }
    }
    // Low byte first, so the chip reads these two bytes as 0xC0DE.
    out.push_back(ImageSegment{image.check_address - 2, {0xDE, 0xC0}});
    return out;
}

}  // namespace sim::adapter
