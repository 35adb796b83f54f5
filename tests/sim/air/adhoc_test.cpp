// Ad hoc peers: create and join an IBSS, beacon with the ATIM window, exchange data in the clear,
// under WEP and under TKIP, and answer a ping.
#include "sim/air/adhoc_peer.h"
#include "tests/fixtures/air_fixture.h"

namespace airtest {
namespace {

AdhocPeerConfig Peer(const std::string& name, std::uint8_t last, const SecurityConfig& security) {
    AdhocPeerConfig c;
    c.name = name;
    c.address = Mac(last);
    c.ssid = "velor-adhoc";
    c.channel = 3;
    c.atim_window_tu = 5;
    c.security = security;
    c.ip = Ipv4{10, 88, 0, last};
    return c;
}

class AdhocTest : public AirTest, public ::testing::WithParamInterface<Cipher> {};

TEST_P(AdhocTest, FirstCreatesSecondJoinsAndTheyPing) {
    SecurityConfig security;
    security.cipher = GetParam();
    security.wep_keys[0] = {1, 2, 3, 4, 5};
    security.group_key = Key32(0x21);
    security.group_key_id = 0;
    AdhocPeer a(medium, Peer("a", 0x31, security));
    AdhocPeer b(medium, Peer("b", 0x32, security));
    TestRadio watcher(medium, "watcher", Mac(0x3F), 3);
    a.Start();
    scheduler.RunFor(300 * vm::kMillisecond);
    ASSERT_EQ(a.state(), AdhocPeer::State::kCreated);
    b.Start();
    scheduler.RunFor(300 * vm::kMillisecond);
    ASSERT_EQ(b.state(), AdhocPeer::State::kJoined);
    EXPECT_EQ(b.bssid(), a.bssid());
    EXPECT_EQ(a.bssid()[0] & 0x03, 0x02);  // locally administered, individual

    // The beacon carries the IBSS bit, the privacy bit when protected, and the ATIM window.
    bool saw_beacon = false;
    for (const auto& h : watcher.heard()) {
        auto header = ParseHeader(h.frame.bytes);
        if (!header || header->type != kBeacon || header->addr2 != a.address()) continue;
        auto beacon = ParseBeaconBody(FrameBody(h.frame.bytes));
        ASSERT_TRUE(beacon);
        EXPECT_TRUE(beacon->capability & kCapIbss);
        EXPECT_EQ((beacon->capability & kCapPrivacy) != 0, GetParam() != Cipher::kNone);
        const Element* ibss = FindElement(beacon->elements, kEidIbssParams);
        ASSERT_NE(ibss, nullptr);
        EXPECT_EQ(ibss->data, (Bytes{5, 0}));
        saw_beacon = true;
    }
    EXPECT_TRUE(saw_beacon);

    const Bytes data{'a', 'd', 'h', 'o', 'c'};
    const IpIdentity a_id{a.address(), *a.config().ip};
    a.SendData(b.address(), kEtherTypeIpv4,
               EchoRequest(a_id, b.address(), *b.config().ip, 9, 1, data).payload);
    scheduler.RunFor(10 * vm::kMillisecond);
    ASSERT_FALSE(a.received().empty());
    auto reply = ParseEchoReply(a.received().back());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->data, data);
    EXPECT_EQ(reply->from, *b.config().ip);
    if (GetParam() != Cipher::kNone) {
        EXPECT_EQ(a.security().counters().opened, 1u);
        EXPECT_EQ(b.security().counters().opened, 1u);
    }

    // A peer without the key hears nothing it can use.
    if (GetParam() != Cipher::kNone) {
        SecurityConfig wrong = security;
        wrong.wep_keys[0] = {9, 9, 9, 9, 9};
        wrong.group_key = Key32(0x99);
        AdhocPeer c(medium, Peer("c", 0x33, wrong));
        c.Start();
        scheduler.RunFor(300 * vm::kMillisecond);
        ASSERT_EQ(c.state(), AdhocPeer::State::kJoined);
        a.SendData(kBroadcast, 0x88B5, data);
        scheduler.RunFor(10 * vm::kMillisecond);
        EXPECT_TRUE(c.received().empty());
        EXPECT_EQ(c.security().counters().icv_failures, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, AdhocTest,
                         ::testing::Values(Cipher::kNone, Cipher::kWep, Cipher::kTkip));

TEST_F(AirTest, CellsWithOneSsidMergeIntoTheOlder) {
    // Out of each other's range each creates a cell; when they meet, the one that started
    // first is older and wins, though its BSSID is the higher one.
    AdhocPeer a(medium, Peer("a", 0x62, {}));
    AdhocPeer b(medium, Peer("b", 0x61, {}));
    medium.SetRadioInRange("b", false);
    a.Start();
    scheduler.RunFor(50 * vm::kMillisecond);
    b.Start();
    scheduler.RunFor(300 * vm::kMillisecond);
    ASSERT_EQ(a.state(), AdhocPeer::State::kCreated);
    ASSERT_EQ(b.state(), AdhocPeer::State::kCreated);
    ASSERT_NE(a.bssid(), b.bssid());
    medium.SetRadioInRange("b", true);
    scheduler.RunFor(300 * vm::kMillisecond);
    EXPECT_EQ(b.bssid(), a.bssid());
    EXPECT_EQ(b.Merges(), 1u);
    EXPECT_EQ(a.Merges(), 0u);
    // Started at the same instant neither hears the other while it listens, and the timers
    // are equal: the lower BSSID wins.
    AdhocPeerConfig cc = Peer("c", 0x71, {}), dc = Peer("d", 0x72, {});
    cc.ssid = dc.ssid = "pair";
    AdhocPeer c(medium, cc);
    AdhocPeer d(medium, dc);
    c.Start();
    d.Start();
    scheduler.RunFor(600 * vm::kMillisecond);
    EXPECT_EQ(d.bssid(), c.bssid());
    EXPECT_EQ(d.Merges(), 1u);
}

TEST_F(AirTest, PeersWithOtherSsidsCreateTheirOwnCells) {
    AdhocPeerConfig one = Peer("one", 0x41, {});
    AdhocPeerConfig two = Peer("two", 0x42, {});
    two.ssid = "other";
    AdhocPeer a(medium, one);
    AdhocPeer b(medium, two);
    a.Start();
    scheduler.RunFor(300 * vm::kMillisecond);
    b.Start();
    scheduler.RunFor(300 * vm::kMillisecond);
    EXPECT_EQ(b.state(), AdhocPeer::State::kCreated);
    EXPECT_NE(a.bssid(), b.bssid());
}

}  // namespace
}  // namespace airtest
