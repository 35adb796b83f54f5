// The bytes a protocol hands the driver with a request, built field by field (little-endian as
// the structures are laid out), and the check of a set's answer against a row of a table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ndis/host.h"

namespace reqtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes U32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes Zeros(std::size_t n) {
    return Bytes(n, 0);
}
inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// NDIS_802_11_WEP: length, key index, key length, material.
inline Bytes AddWep(ULONG index, ULONG key_length, const Bytes& material, ULONG length = 0) {
    return Cat(Cat(Cat(U32(length != 0 ? length : 12 + key_length), U32(index)), U32(key_length)),
               material);
}
inline Bytes Ssid(const std::string& s, ULONG length) {
    Bytes b = Cat(U32(length), Text(s));
    b.resize(36, 0);
    return b;
}
inline Bytes Configuration(ULONG beacon, ULONG atim, ULONG khz) {
    Bytes b = Cat(Cat(Cat(U32(32), U32(beacon)), U32(atim)), U32(khz));
    b.resize(32, 0);
    return b;
}

// One row of a set table: the request, and the status and byte count it is answered with.
struct SetCase {
    const char* name;
    NDIS_OID oid;
    Bytes data;
    NDIS_STATUS status;
    ULONG needed;
    bool pci_only = false;  // airusb answers this code differently (its own tests cover it)
};

// A set is answered with the row's status and the size it needs, and reports that size as taken
// only when it succeeds.
inline void ExpectSetAnswer(const ndis::RequestResult& r, const SetCase& c) {
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes_needed, c.needed);
    EXPECT_EQ(r.bytes_done, c.status == NDIS_STATUS_SUCCESS ? c.needed : 0u);
}

}  // namespace reqtest
