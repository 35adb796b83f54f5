// Little-endian packing over byte spans, with every access bounds checked. Frames, records and
// messages are read and written through these, never through casts of unaligned memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace le {

// Each reader returns false (leaving `out` untouched) when the field does not fit.
inline bool Read8(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint8_t& out) {
    if (offset >= bytes.size()) return false;
    out = bytes[offset];
    return true;
}

inline bool Read16(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint16_t& out) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return false;
    out = static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    return true;
}

// Any 32-bit unsigned type: the system's ULONG is not std::uint32_t on every target.
template <typename T>
requires(std::is_unsigned_v<T> &&
         sizeof(T) == 4) inline bool Read32(std::span<const std::uint8_t> bytes, std::size_t offset,
                                            T& out) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return false;
    out = static_cast<T>(static_cast<std::uint32_t>(bytes[offset]) |
                         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
                         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
                         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24));
    return true;
}

// Each writer returns false (writing nothing) when the field does not fit.
inline bool Write8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
    if (offset >= bytes.size()) return false;
    bytes[offset] = value;
    return true;
}

inline bool Write16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return false;
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    return true;
}

inline bool Write32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return false;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

// Forms that give 0 when the field does not fit, for callers that have checked the size.
inline std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint16_t v = 0;
    Read16(bytes, offset, v);
    return v;
}
inline std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t v = 0;
    Read32(bytes, offset, v);
    return v;
}

}  // namespace le
