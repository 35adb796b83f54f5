/*
 * Parses and builds the octets of 802.11 frames, management bodies, Ethernet frames and LLC/SNAP
 * payloads. The 802.11 fields are little-endian and go through Put16 and the le:: readers, while
 * Ethernet and SNAP types are big-endian and are put together by hand. Parsed results own copies
 * of their octets and do not depend on the input buffer, but FindElement and FindWpaElement return
 * pointers into the list they are given.
 */
#include "sim/air/frame.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/kernel/le_bytes.h"

namespace sim::air {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void Put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutAddress(Bytes& out, const MacAddress& a) {
    out.insert(out.end(), a.begin(), a.end());
}

}  // namespace

MacAddress AddressAt(ByteView frame, std::size_t offset) {
    MacAddress a{};
    // The first test keeps the unsigned subtraction from wrapping when the offset lies past the
    // end.
    if (offset <= frame.size() && frame.size() - offset >= a.size())
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(offset), a.size(), a.begin());
    return a;
}

std::string FormatMac(const MacAddress& a) {
    // Six pairs of digits and five colons take 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    return text;
}

std::optional<MacAddress> ParseMac(std::string_view text) {
    // ParseHex skips separators wherever they stand, so "020000000001" and "02:00:00:00:00:01"
    // give the same address; only the count of six octets is checked here.
    auto bytes = ParseHex(text);
    if (!bytes || bytes->size() != 6) return std::nullopt;
    MacAddress a{};
    for (int n = 0; n < 6; ++n) a[n] = (*bytes)[n];
    return a;
}

std::optional<Bytes> ParseHex(std::string_view text) {
    Bytes out;
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting.
    // Separators do not end a pair, so "1:2" gives the single octet 0x12.
    int high = -1;
    for (char c : text) {
        if (c == ':' || c == ' ' || c == '-') continue;
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // An odd number of digits is refused, while empty text gives an empty list rather than
    // nothing.
    if (high >= 0) return std::nullopt;
    return out;
}

std::optional<Header> ParseHeader(ByteView frame) {
    if (frame.size() < kHeaderSize) return std::nullopt;
    Header h;
    h.type = frame[0];
    h.flags = frame[1];
    h.duration = le::Get16(frame, 2);
    h.addr1 = AddressAt(frame, 4);
    h.addr2 = AddressAt(frame, 10);
    h.addr3 = AddressAt(frame, 16);
    h.sequence = le::Get16(frame, 22);
    return h;
}

Bytes BuildFrame(const Header& h, ByteView body) {
    Bytes out;
    out.reserve(kHeaderSize + body.size());
    out.push_back(h.type);
    out.push_back(h.flags);
    Put16(out, h.duration);
    PutAddress(out, h.addr1);
    PutAddress(out, h.addr2);
    PutAddress(out, h.addr3);
    Put16(out, h.sequence);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Elements ParseElements(ByteView bytes) {
    Elements out;
    std::size_t at = 0;
    // An element needs its id and length octets before its data can be measured. For 00 03 61 62
    // 63 01 the loop returns one element with three octets of data and drops the lone 01.
    while (at + 2 <= bytes.size()) {
        const std::size_t len = bytes[at + 1];
        if (at + 2 + len > bytes.size()) break;
        out.push_back({bytes[at], Bytes(bytes.begin() + at + 2, bytes.begin() + at + 2 + len)});
        at += 2 + len;
    }
    return out;
}

// With duplicate ids the first one wins. The pointer holds only while the list lives and is not
// changed.
const Element* FindElement(const Elements& elements, std::uint8_t id) {
    for (const auto& e : elements) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

const Element* FindWpaElement(const Elements& elements) {
    for (const auto& e : elements) {
        // The vendor id is shared by elements of many kinds, so the first four data octets must
        // match too; the size test comes first so that they can be read.
        if (e.id == kEidVendor && e.data.size() >= 4 && e.data[0] == 0x00 && e.data[1] == 0x50 &&
            e.data[2] == 0xF2 && e.data[3] == 0x01) {
            return &e;
        }
    }
    return nullptr;
}

void AppendElement(Bytes& out, std::uint8_t id, ByteView data) {
    // The length field is one octet. Cutting the data to 255 keeps length and data in step, or a
    // parser would take the surplus for further elements.
    const std::size_t len = data.size() > 255 ? 255 : data.size();
    out.push_back(id);
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), data.begin(), data.begin() + len);
}

void AppendElements(Bytes& out, const Elements& elements) {
    for (const auto& e : elements) AppendElement(out, e.id, e.data);
}

Element SsidElement(std::string_view ssid) {
    return {kEidSsid, Bytes(ssid.begin(), ssid.end())};
}

std::optional<BeaconBody> ParseBeaconBody(ByteView body) {
    // The fixed part is 8 octets of timestamp, 2 of interval and 2 of capability. A body of
    // exactly 12 is accepted and has no elements.
    if (body.size() < 12) return std::nullopt;
    BeaconBody b;
    // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined.
    b.timestamp = le::Get32(body, 0) | (std::uint64_t{le::Get32(body, 4)} << 32);
    b.interval_tu = le::Get16(body, 8);
    b.capability = le::Get16(body, 10);
    b.elements = ParseElements(body.subspan(12));
    return b;
}

Bytes BuildBeaconBody(const BeaconBody& b) {
    Bytes out;
    for (int n = 0; n < 8; ++n) out.push_back(static_cast<std::uint8_t>(b.timestamp >> (8 * n)));
    Put16(out, b.interval_tu);
    Put16(out, b.capability);
    AppendElements(out, b.elements);
    return out;
}

std::optional<AuthBody> ParseAuthBody(ByteView body) {
    // Three 16-bit fields come before the elements, which may be absent.
    if (body.size() < 6) return std::nullopt;
    AuthBody a;
    a.algorithm = le::Get16(body, 0);
    a.transaction = le::Get16(body, 2);
    a.status = le::Get16(body, 4);
    a.elements = ParseElements(body.subspan(6));
    return a;
}

Bytes BuildAuthBody(const AuthBody& a) {
    Bytes out;
    Put16(out, a.algorithm);
    Put16(out, a.transaction);
    Put16(out, a.status);
    AppendElements(out, a.elements);
    return out;
}

std::optional<EthernetFrame> ParseEthernet(ByteView bytes) {
    if (bytes.size() < 14) return std::nullopt;
    EthernetFrame f;
    f.dst = AddressAt(bytes, 0);
    f.src = AddressAt(bytes, 6);
    // The type is big-endian here: octets 08 06 read as 0x0806.
    f.type = static_cast<std::uint16_t>(bytes[12] << 8 | bytes[13]);
    f.payload.assign(bytes.begin() + 14, bytes.end());
    return f;
}

Bytes BuildEthernet(const EthernetFrame& f) {
    Bytes out;
    PutAddress(out, f.dst);
    PutAddress(out, f.src);
    out.push_back(static_cast<std::uint8_t>(f.type >> 8));
    out.push_back(static_cast<std::uint8_t>(f.type));
    out.insert(out.end(), f.payload.begin(), f.payload.end());
    return out;
}

Bytes SnapEncapsulate(std::uint16_t type, ByteView payload) {
    // The two tunnelled types differ only in the sixth header octet. Type 0x0800 gives AA AA 03 00
    // 00 00 08 00, and type 0x8137 gives AA AA 03 00 00 F8 81 37.
    const bool tunnel = type == 0x8137 || type == 0x80F3;
    Bytes out{0xAA,
              0xAA,
              0x03,
              0x00,
              0x00,
              static_cast<std::uint8_t>(tunnel ? 0xF8 : 0x00),
              static_cast<std::uint8_t>(type >> 8),
              static_cast<std::uint8_t>(type)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<SnapPayload> SnapDecapsulate(ByteView msdu) {
    // Either form is accepted for any type, and the result does not say which one it was;
    // SnapEncapsulate chooses again from the type alone.
    if (msdu.size() < 8 || msdu[0] != 0xAA || msdu[1] != 0xAA || msdu[2] != 0x03 || msdu[3] != 0 ||
        msdu[4] != 0 || (msdu[5] != 0 && msdu[5] != 0xF8)) {
        return std::nullopt;
    }
    return SnapPayload{static_cast<std::uint16_t>(msdu[6] << 8 | msdu[7]),
                       Bytes(msdu.begin() + 8, msdu.end())};
}

}  // namespace sim::air
