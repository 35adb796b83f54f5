// Shared pieces of the air tests: a scheduler, a medium, addresses and keys.
#pragma once

#include <memory>

#include "gtest/gtest.h"
#include "platform/machine/scheduler.h"
#include "sim/air/access_point.h"
#include "sim/air/ip_host.h"
#include "sim/air/medium.h"
#include "sim/air/test_radio.h"

namespace airtest {

using namespace sim::air;

// Builds addresses and keys, and checks over the simulated air that a wired host can be reached.
// PingHost works in two steps: it learns the host's address by ARP, then sends an echo request to
// that address. After each send it advances the shared scheduler, because no frame is delivered
// until simulated time passes. AirTest gives a test a scheduler and a medium that runs on it.
inline MacAddress Mac(std::uint8_t last) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, last};
}

// Bytes count up from start and wrap past 0xFF: Key32(0xF0) holds F0 to FF, then 00 to 0F.
inline Bytes Key32(std::uint8_t start) {
    Bytes k(32);
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(start + i);
    return k;
}

const Ipv4 kHostIp{10, 77, 0, 1};
const Ipv4 kStationIp{10, 77, 0, 50};

// The station side: ARP for the wired host, then ping it; true when the echo came back.
inline bool PingHost(vm::Scheduler& scheduler, TestRadio& station, const MacAddress& bssid,
                     std::uint16_t sequence) {
    const IpIdentity self{station.address(), kStationIp};
    // Replies to an earlier ping stay in received(), so the searches below begin at this index.
    const std::size_t before = station.received().size();
    station.SendData(DsMode::kToAp, bssid, kBroadcast, kEtherTypeArp,
                     ArpRequest(self, kHostIp).payload);
    scheduler.RunFor(10 * vm::kMillisecond);
    std::optional<MacAddress> host_mac;
    for (std::size_t i = before; i < station.received().size(); ++i) {
        const auto& r = station.received()[i];
        if (r.ethernet) {
            if (auto arp = ParseArpReply(*r.ethernet)) host_mac = arp->second;
        }
    }
    if (!host_mac) return false;
    const Bytes data{'p', 'i', 'n', 'g'};
    auto echo = EchoRequest(self, *host_mac, kHostIp, 0x77, sequence, data);
    station.SendData(DsMode::kToAp, bssid, *host_mac, kEtherTypeIpv4, echo.payload);
    scheduler.RunFor(10 * vm::kMillisecond);
    for (std::size_t i = before; i < station.received().size(); ++i) {
        const auto& r = station.received()[i];
        if (!r.ethernet) continue;
        auto reply = ParseEchoReply(*r.ethernet);
        if (reply && reply->sequence == sequence && reply->data == data && reply->from == kHostIp &&
            r.ethernet->src == *host_mac) {
            return true;
        }
    }
    return false;
}

class AirTest : public ::testing::Test {
  protected:
    // Must stay above the medium, which is constructed from it and has to be destroyed first.
    vm::Scheduler scheduler;
    Medium medium{scheduler, 7};
};

}  // namespace airtest
