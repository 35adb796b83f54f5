/*
 * Packs and unpacks ARP, IPv4 and ICMP echo messages carried as the payload of Ethernet frames. A
 * whole ping runs ArpRequest, AnswerIp at the target, ParseArpReply, then EchoRequest with the
 * learnt address, AnswerIp again and ParseEchoReply. Nothing is remembered between calls, so
 * callers keep any address table and match replies to requests themselves. The byte helpers read
 * at fixed offsets without checking bounds, so each parser tests the size first and gives nullopt
 * for input that is too short or of another kind.
 */
#include "sim/air/ip_host.h"

#include <algorithm>
#include <string>

namespace sim::air {
namespace {

std::uint16_t Be16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
void PutBe16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
Ipv4 IpAt(ByteView b, std::size_t at) {
    return {b[at], b[at + 1], b[at + 2], b[at + 3]};
}
MacAddress MacAt(ByteView b, std::size_t at) {
    MacAddress m{};
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), 6, m.begin());
    return m;
}

// The body has a fixed layout of 28 bytes: 8 of header, then sender MAC at 8, sender address at
// 14, target MAC at 18 and target address at 24. AnswerIp and ParseArpReply read at these same
// offsets.
Bytes ArpBody(std::uint16_t op, const MacAddress& sha, const Ipv4& spa, const MacAddress& tha,
              const Ipv4& tpa) {
    Bytes b{0x00,
            0x01,
            0x08,
            0x00,
            6,
            4,
            static_cast<std::uint8_t>(op >> 8),
            static_cast<std::uint8_t>(op)};
    b.insert(b.end(), sha.begin(), sha.end());
    b.insert(b.end(), spa.begin(), spa.end());
    b.insert(b.end(), tha.begin(), tha.end());
    b.insert(b.end(), tpa.begin(), tpa.end());
    return b;
}

Bytes Ipv4Packet(const Ipv4& src, const Ipv4& dst, std::uint8_t protocol, ByteView payload) {
    Bytes p(20);
    p[0] = 0x45;
    PutBe16(p, 2, static_cast<std::uint16_t>(20 + payload.size()));
    p[8] = 64;
    p[9] = protocol;
    std::copy(src.begin(), src.end(), p.begin() + 12);
    std::copy(dst.begin(), dst.end(), p.begin() + 16);
    // The sum must be taken while bytes 10 and 11 are still zero and before the payload is added,
    // since it covers the 20 header bytes alone.
    PutBe16(p, 10, InternetChecksum(p));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes IcmpEcho(std::uint8_t type, std::uint16_t id, std::uint16_t sequence, ByteView data) {
    Bytes m(8);
    m[0] = type;
    PutBe16(m, 4, id);
    PutBe16(m, 6, sequence);
    m.insert(m.end(), data.begin(), data.end());
    // This sum covers the data as well as the header, so it has to follow the insert.
    PutBe16(m, 2, InternetChecksum(m));
    return m;
}

struct Ipv4View {
    Ipv4 src{}, dst{};
    std::uint8_t protocol = 0;
    ByteView payload;
};

std::optional<Ipv4View> ParseIpv4Packet(ByteView p) {
    if (p.size() < 20 || (p[0] >> 4) != 4) return std::nullopt;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and a larger count skips
    // over options.
    const std::size_t header = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    const std::size_t total = Be16(p, 2);
    if (header < 20 || total < header || total > p.size()) return std::nullopt;
    // Bytes beyond `total` are cut off as padding: 46 bytes with a total of 28 and a 20-byte
    // header leave 8 of payload. The payload is a view into `p` and must not outlive it.
    return Ipv4View{IpAt(p, 12), IpAt(p, 16), p[9], p.subspan(header, total - header)};
}

}  // namespace

std::optional<Ipv4> ParseIpv4(std::string_view text) {
    Ipv4 ip{};
    int part = 0;
    // -1 means that no digit has been seen in this part, which makes "1..2.3", a trailing dot and
    // empty text fail.
    int value = -1;
    // The loop runs one step past the last character so that the end of the text closes the last
    // part as a dot would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (value < 0 || value > 255 || part > 3) return std::nullopt;
            ip[part++] = static_cast<std::uint8_t>(value);
            value = -1;
        } else if (text[i] >= '0' && text[i] <= '9') {
            value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
            // Testing after each digit keeps a long run of digits from overflowing `value`.
            if (value > 255) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (part != 4) return std::nullopt;
    return ip;
}

// Adds big-endian 16-bit words, folds the carries back in and inverts. FF FF 00 02 sums to
// 0x10001, folds to 0x0002 and returns 0xFFFD. Data that already holds its correct checksum gives
// 0, which is the test made on received ICMP messages.
std::uint16_t InternetChecksum(ByteView bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // An odd last byte counts as the high half of a word whose low half is zero.
        sum +=
            static_cast<std::uint32_t>(bytes[i] << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0u);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::optional<EthernetFrame> AnswerIp(const IpIdentity& self, const EthernetFrame& frame) {
    if (frame.type == kEtherTypeArp) {
        const ByteView b = frame.payload;
        if (b.size() < 28 || Be16(b, 0) != 1 || Be16(b, 2) != 0x0800 || Be16(b, 6) != 1) {
            return std::nullopt;
        }
        // For ARP the address asked for decides, not the frame's destination, because requests are
        // broadcast.
        if (IpAt(b, 24) != self.ip) return std::nullopt;
        return EthernetFrame{frame.src, self.mac, kEtherTypeArp,
                             ArpBody(2, self.mac, self.ip, MacAt(b, 8), IpAt(b, 14))};
    }
    if (frame.type != kEtherTypeIpv4 || frame.dst != self.mac) return std::nullopt;
    auto ip = ParseIpv4Packet(frame.payload);
    if (!ip || ip->dst != self.ip || ip->protocol != 1 || ip->payload.size() < 8) {
        return std::nullopt;
    }
    if (ip->payload[0] != 8 || InternetChecksum(ip->payload) != 0) return std::nullopt;
    // Identifier, sequence and data go back unchanged, so that the sender can match the reply to
    // its request.
    const Bytes reply =
        IcmpEcho(0, Be16(ip->payload, 4), Be16(ip->payload, 6), ip->payload.subspan(8));
    return EthernetFrame{frame.src, self.mac, kEtherTypeIpv4,
                         Ipv4Packet(self.ip, ip->src, 1, reply)};
}

EthernetFrame ArpRequest(const IpIdentity& from, const Ipv4& target) {
    return EthernetFrame{kBroadcast, from.mac, kEtherTypeArp,
                         ArpBody(1, from.mac, from.ip, MacAddress{}, target)};
}

EthernetFrame EchoRequest(const IpIdentity& from, const MacAddress& to_mac, const Ipv4& to_ip,
                          std::uint16_t id, std::uint16_t sequence, ByteView data) {
    return EthernetFrame{to_mac, from.mac, kEtherTypeIpv4,
                         Ipv4Packet(from.ip, to_ip, 1, IcmpEcho(8, id, sequence, data))};
}

std::optional<EchoReply> ParseEchoReply(const EthernetFrame& frame) {
    if (frame.type != kEtherTypeIpv4) return std::nullopt;
    auto ip = ParseIpv4Packet(frame.payload);
    if (!ip || ip->protocol != 1 || ip->payload.size() < 8 || ip->payload[0] != 0) {
        return std::nullopt;
    }
    if (InternetChecksum(ip->payload) != 0) return std::nullopt;
    // The data is copied out, so the result does not depend on the frame's lifetime.
    return EchoReply{ip->src, Be16(ip->payload, 4), Be16(ip->payload, 6),
                     Bytes(ip->payload.begin() + 8, ip->payload.end())};
}

std::optional<std::pair<Ipv4, MacAddress>> ParseArpReply(const EthernetFrame& frame) {
    const ByteView b = frame.payload;
    if (frame.type != kEtherTypeArp || b.size() < 28 || Be16(b, 6) != 2) return std::nullopt;
    return std::make_pair(IpAt(b, 14), MacAt(b, 8));
}

}  // namespace sim::air
