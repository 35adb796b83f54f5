// The layout of a firmware image as this chip runs it, the checks the chip makes before it runs
// a downloaded image, and a builder that produces images in that layout (for tests and for the
// tool that generates the built-in metafile).
//
// An image is a block of chip memory that starts with a 64-byte header at its entry address:
//   0  u16 magic 0x4656 ("VF")        2  u16 component (0x15 primary, 0x1F station)
//   4  u16 variant   6 u16 major   8 u16 minor   10 u16 level (station firmware generation)
//   12 u16 interface bottom   14 u16 interface top   (primary: range it supplies on interface 3;
//                                                      station: range it needs as actor)
//   16 u16 patch level   18 u16 plug zone length (bytes from the plug address)
//   20 u32 check address: start of the range the image's CRC record covers; the chip finds
//          the marker 0xC0DE in the two bytes just before it
//   24 u32 length of the image in bytes, header included
//   28 u32 plug address: where production data item 0x0001 must be plugged; an unplugged image
//          holds 0xFFFFFFFF there
//   32 28 bytes build name, zero padded
//   60 u32 CRC-32 of the image bytes after the plug zone up to the image's length; the chip
//          recomputes it, so a partial download does not run
// The primary image's entry is the start of primary RAM (0x7E0000); a station image's entry is
// its start address with bit 0 cleared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/adapter/chip/chip_memory.h"

namespace sim::adapter {

struct FirmwareInfo {
    std::uint16_t component = 0;
    std::uint16_t variant = 0;
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    std::uint16_t level = 0;
    std::uint16_t bottom = 0;
    std::uint16_t top = 0;
    std::uint16_t patch = 0;
    std::string name;
    std::uint32_t length = 0;  // bytes of the image, header included
};

namespace image {
constexpr std::uint16_t kMagic = 0x4656;
constexpr std::uint32_t kHeaderSize = 64;
constexpr std::uint16_t kCrcMarker = 0xC0DE;
constexpr std::uint32_t kPrimaryRam = 0x7E0000;
}  // namespace image

// Reads the image at `entry`; returns the chip's result code (0 when it may run).
std::uint16_t CheckImage(const ChipMemory& memory, std::uint32_t entry,
                         std::uint16_t wanted_component, FirmwareInfo* out);

struct ImageSegment {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

struct BuiltImage {
    std::uint32_t start_address = 0;  // the image's S7 address
    std::vector<ImageSegment> data;   // image bytes, in address order
    std::uint32_t check_address = 0;  // CRC record: address, length (flag 1)
    std::uint32_t check_length = 0;
    std::uint32_t plug_address = 0;  // plug record for production item 0x0001, 4 bytes
    std::uint32_t plug_zone = 0;     // bytes from plug_address that plugs may change
};

// Builds an image of `code_bytes` bytes after the header, entry at `start_address` & ~1.
BuiltImage BuildImage(const FirmwareInfo& info, std::uint32_t start_address,
                      std::uint32_t code_bytes = 256);

// Does to a built image what a host does before download: plugs production item 1 (its two
// data words) and adds the CRC marker segment. Returns the segments to write.
std::vector<ImageSegment> PrepareForDownload(const BuiltImage& image, std::uint16_t item1_word0,
                                             std::uint16_t item1_word1);

}  // namespace sim::adapter
