// The little IPv4 a host on the air's network speaks: it answers ARP requests for its address
// and ICMP echo requests, so that a ping works end to end. Builders for the requests are here
// too, for peers and tests that start a ping.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/air/frame.h"

namespace sim::air {

using Ipv4 = std::array<std::uint8_t, 4>;
std::optional<Ipv4> ParseIpv4(std::string_view text);

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeArp = 0x0806;

struct IpIdentity {
    MacAddress mac{};
    Ipv4 ip{};
};

// The reply `self` gives to `frame`, if any (ARP request for its address, echo request to it).
std::optional<EthernetFrame> AnswerIp(const IpIdentity& self, const EthernetFrame& frame);

EthernetFrame ArpRequest(const IpIdentity& from, const Ipv4& target);
EthernetFrame EchoRequest(const IpIdentity& from, const MacAddress& to_mac, const Ipv4& to_ip,
                          std::uint16_t id, std::uint16_t sequence, ByteView data);

struct EchoReply {
    Ipv4 from{};
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
    Bytes data;
};
std::optional<EchoReply> ParseEchoReply(const EthernetFrame& frame);
// The sender's hardware address in an ARP reply.
std::optional<std::pair<Ipv4, MacAddress>> ParseArpReply(const EthernetFrame& frame);

std::uint16_t InternetChecksum(ByteView bytes);

}  // namespace sim::air
