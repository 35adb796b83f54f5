/*
 * Builds and reads 802.11 management frames as plain byte vectors. Management writes the fixed
 * header and appends a body, which callers fill with AddElement; AddressAt and FindElement read
 * such data back and check lengths first. The rate functions translate between the chip's four-bit
 * masks and rate element bytes.
 */
#include "sim/adapter/chip/wifi_frames.h"

namespace sim::adapter::wifi {

namespace {
// In units of 500 kbit/s, ordered like the mask bits: 11 is 5.5 Mbit/s.
constexpr std::uint8_t kRateCodes[4] = {2, 4, 11, 22};
}

Address AddressAt(std::span<const std::uint8_t> frame, std::size_t offset) {
    Address a{};
    // A frame too short for the address yields all zeros.
    if (offset + 6 <= frame.size())
        for (std::size_t i = 0; i < 6; ++i) a[i] = frame[offset + i];
    return a;
}

void PutAddress(Bytes& out, std::size_t offset, const Address& a) {
    if (out.size() < offset + 6) out.resize(offset + 6, 0);
    for (std::size_t i = 0; i < 6; ++i) out[offset + i] = a[i];
}

Bytes Management(std::uint8_t subtype, const Address& da, const Address& sa, const Address& bssid,
                 const Bytes& body, std::uint16_t sequence) {
    Bytes f(kHeaderSize, 0);
    f[0] = subtype;
    PutAddress(f, 4, da);
    PutAddress(f, 10, sa);
    PutAddress(f, 16, bssid);
    // The sequence number fills the upper twelve bits and the fragment number stays 0: 0x123 is
    // stored as 30 12.
    f[22] = static_cast<std::uint8_t>(sequence << 4);
    f[23] = static_cast<std::uint8_t>(sequence >> 4);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

void AddElement(Bytes& body, std::uint8_t id, std::span<const std::uint8_t> data) {
    body.push_back(id);
    body.push_back(static_cast<std::uint8_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
}

std::optional<Bytes> FindElement(std::span<const std::uint8_t> body, std::size_t offset,
                                 std::uint8_t id) {
    std::size_t at = offset;
    while (at + 2 <= body.size()) {
        const std::size_t len = body[at + 1];
        // An element that runs past the end stops the search, since nothing after it can be
        // located.
        if (at + 2 + len > body.size()) return std::nullopt;
        if (body[at] == id) return Bytes(body.begin() + at, body.begin() + at + 2 + len);
        at += 2 + len;
    }
    return std::nullopt;
}

Bytes RatesFromMask(std::uint16_t mask, std::uint16_t basic) {
    Bytes rates;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i))
            rates.push_back(
                static_cast<std::uint8_t>(kRateCodes[i] | ((basic >> i) & 1 ? 0x80 : 0)));
    return rates;
}

std::uint16_t MaskFromRates(std::span<const std::uint8_t> rates) {
    std::uint16_t mask = 0;
    for (auto r : rates)
        for (int i = 0; i < 4; ++i)
            if ((r & 0x7F) == kRateCodes[i]) mask = static_cast<std::uint16_t>(mask | (1u << i));
    return mask;
}

}  // namespace sim::adapter::wifi
