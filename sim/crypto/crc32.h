// CRC-32 of IEEE 802.3 (reflected, polynomial 0x04C11DB7): the WEP integrity check value.
#pragma once

#include <cstdint>
#include <span>

namespace sim::crypto {

// The finished CRC (complemented) of `data`. Chain calls by passing the previous result as `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace sim::crypto
