// Ad hoc traffic through airpci with a peer of the air: the card joins the peer's IBSS and frames
// go both ways, each carrying the IBSS's BSSID in address 3 as the peer requires.
#include <algorithm>

#include "sim/adapter/chip/mac.h"
#include "sim/air/ip_host.h"
#include "tests/fixtures/air_bench.h"

namespace {

using sim::air::Bytes;
using sim::air::EthernetFrame;
using sim::air::MacAddress;

constexpr const char* kAdhocPeer = R"(
[[peer]]
name = "peer"
address = "02:00:00:00:02:31"
ssid = "velor-adhoc"
channel = 3
ip = "10.88.0.31"
)";

constexpr sim::air::Ipv4 kPeerIp{10, 88, 0, 31};
constexpr sim::air::Ipv4 kOwnIp{10, 88, 0, 2};

using Sniffer = airbench::AirSniffer;

using AdhocTraffic = airbench::AirTest;

TEST_F(AdhocTraffic, FramesGoBothWaysUnderTheIbssBssid) {
    Air(kAdhocPeer);
    sim::air::AdhocPeer* peer = world->FindPeer("peer");
    ASSERT_NE(peer, nullptr);
    Sniffer sniffer;
    auto sniffer_port = world->medium().Attach("sniffer", sniffer, 3);
    Seconds(0.5);  // the peer has created its IBSS
    ASSERT_EQ(peer->state(), sim::air::AdhocPeer::State::kCreated);

    SetString("SSID", "velor-adhoc");
    SetNumber("NetworkType", 0);
    SetNumber("DSChannel", 3);
    sim::adapter::Adapter& card = Card();
    StartCard(card);
    Seconds(2);
    MacAddress own{};
    std::copy_n(ctx()->connection.current_address, 6, own.begin());
    ctx()->datapath.packet_filter = 0x0B;

    // Card to peer: an ARP request the peer answers, and the answer back to the card.
    ndis::SendTicket* t =
        host.Send(adapter, {sim::air::BuildEthernet(sim::air::ArpRequest({own, kOwnIp}, kPeerIp))});
    Seconds(0.3);
    ASSERT_TRUE(t->completed);
    std::size_t data_frames = 0;
    for (const Bytes& f : sniffer.frames) {
        if (f.size() < 24 || (f[0] & 0x0C) != 0x08 ||
            !std::equal(own.begin(), own.end(), f.begin() + 10))
            continue;
        ++data_frames;
        EXPECT_EQ(f[1] & 0x03, 0);  // neither to nor from a distribution system
        EXPECT_TRUE(std::equal(peer->bssid().begin(), peer->bssid().end(), f.begin() + 16));
    }
    EXPECT_EQ(data_frames, 1u);
    ASSERT_FALSE(peer->received().empty());
    bool answered = false;
    for (const auto& r : adapter->received()) {
        auto e = sim::air::ParseEthernet(r.bytes);
        if (!e) continue;
        if (auto a = sim::air::ParseArpReply(*e)) answered = a->first == kPeerIp;
    }
    EXPECT_TRUE(answered);
}

// Started together out of each other's hearing, the card and the peer each create an IBSS with
// the same SSID; once they hear each other the younger one merges into the older, and from then
// on frames go both ways.
TEST_F(AdhocTraffic, ACardAndAPeerStartedApartMergeIntoOneIbss) {
    Air(kAdhocPeer);
    sim::air::AdhocPeer* peer = world->FindPeer("peer");
    ASSERT_NE(peer, nullptr);
    world->medium().SetLinkInRange(kName, "peer", false);
    SetString("SSID", "velor-adhoc");
    SetNumber("NetworkType", 0);
    SetNumber("DSChannel", 3);
    sim::adapter::Adapter& card = Card();
    StartCard(card);
    Seconds(1);
    MacAddress card_bssid{};
    std::copy_n(ctx()->connection.current_bssid, 6, card_bssid.begin());
    ASSERT_EQ(peer->state(), sim::air::AdhocPeer::State::kCreated);
    ASSERT_NE(card_bssid, peer->bssid()) << "both created their own IBSS";
    world->medium().SetLinkInRange(kName, "peer", true);
    Seconds(3);
    std::copy_n(ctx()->connection.current_bssid, 6, card_bssid.begin());
    EXPECT_EQ(card_bssid, peer->bssid());
    EXPECT_EQ(card.chip().mac().Bssid(), peer->bssid());
    EXPECT_EQ(ctx()->link_state, 1);

    MacAddress own{};
    std::copy_n(ctx()->connection.current_address, 6, own.begin());
    ctx()->datapath.packet_filter = 0x0B;
    host.Send(adapter, {sim::air::BuildEthernet(sim::air::ArpRequest({own, kOwnIp}, kPeerIp))});
    Seconds(0.3);
    ASSERT_FALSE(peer->received().empty());
    bool answered = false;
    for (const auto& r : adapter->received()) {
        auto e = sim::air::ParseEthernet(r.bytes);
        if (!e) continue;
        if (auto a = sim::air::ParseArpReply(*e)) answered = a->first == kPeerIp;
    }
    EXPECT_TRUE(answered);
}

}  // namespace
