// Test helpers: S-record text written by hand, and a small framework host for the core's
// allocations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/firmware/metafile.h"
#include "platform/ndis/host.h"
#include "tools/srec_record.h"

namespace fwtest {

inline std::string Rec(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    return srec::Record(type, address, data);
}

inline std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words) {
    std::vector<std::uint8_t> out;
    for (auto w : words) {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

inline std::vector<std::uint8_t> Le32(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> out;
    for (auto v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

inline std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

inline std::span<const UCHAR> Text(const std::string& s) {
    return {reinterpret_cast<const UCHAR*>(s.data()), s.size()};
}

// Info records of an image that fits platform 0x800A as the given component.
inline std::string Info(std::uint16_t component, std::uint16_t platform = 0x800A,
                        std::uint16_t role = 1, std::uint16_t bottom = 4, std::uint16_t top = 4) {
    return Rec(3, core::kInfoRecords, Words({5, 1, component, 1, 1, 7})) +
           Rec(3, core::kInfoRecords, Words({6, 2, role, 3, 1, bottom, top})) +
           Rec(3, core::kInfoRecords, Words({5, 4, platform, 1, 1, 7}));
}

inline std::vector<std::uint8_t> SegmentBytes(const core::FirmwareBlock& s) {
    std::vector<std::uint8_t> out;
    for (ULONG i = 0; i < s.length; ++i) out.push_back(core::BlockByte(s, i));
    return out;
}

inline std::vector<const core::FirmwareBlock*> List(const core::FirmwareBlock* s) {
    std::vector<const core::FirmwareBlock*> out;
    for (; s != nullptr; s = s->next) out.push_back(s);
    return out;
}

}  // namespace fwtest
