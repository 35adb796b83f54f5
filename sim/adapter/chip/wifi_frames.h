// 802.11 frames as the chip builds and parses them: header fields, management frame bodies and
// information elements. Plain byte vectors; every read is bounds checked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::adapter::wifi {

using Address = std::array<std::uint8_t, 6>;
using Bytes = std::vector<std::uint8_t>;

// Type/subtype byte (first byte of the frame control field).
constexpr std::uint8_t kAssocReq = 0x00, kAssocResp = 0x10, kReassocReq = 0x20, kReassocResp = 0x30,
                       kProbeReq = 0x40, kProbeResp = 0x50, kBeacon = 0x80, kDisassoc = 0xA0,
                       kAuth = 0xB0, kDeauth = 0xC0, kData = 0x08;
// Flags (second byte).
constexpr std::uint8_t kToDs = 0x01, kFromDs = 0x02, kMoreFrag = 0x04, kRetry = 0x08,
                       kProtected = 0x40;
// Element ids.
constexpr std::uint8_t kSsidElement = 0, kRatesElement = 1, kDsElement = 3, kIbssElement = 6,
                       kChallengeElement = 16, kVendorElement = 0xDD;
constexpr std::size_t kHeaderSize = 24;
constexpr Address kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline bool IsGroup(const Address& a) {
    return (a[0] & 1) != 0;
}
Address AddressAt(std::span<const std::uint8_t> frame, std::size_t offset);
void PutAddress(Bytes& out, std::size_t offset, const Address& a);

// A management frame: header (addr1 = da, addr2 = sa, addr3 = bssid) and body.
Bytes Management(std::uint8_t subtype, const Address& da, const Address& sa, const Address& bssid,
                 const Bytes& body, std::uint16_t sequence);
void AddElement(Bytes& body, std::uint8_t id, std::span<const std::uint8_t> data);
// The element `id` among the elements from `offset` of `body` (with its id and length bytes).
std::optional<Bytes> FindElement(std::span<const std::uint8_t> body, std::size_t offset,
                                 std::uint8_t id);
// Rate element bytes for a rate mask (bit 0 = 1 Mbit/s ... bit 3 = 11 Mbit/s); rates in
// `basic` are flagged basic.
Bytes RatesFromMask(std::uint16_t mask, std::uint16_t basic);
std::uint16_t MaskFromRates(std::span<const std::uint8_t> rates);

}  // namespace sim::adapter::wifi
