// Information requests end to end on the air, sent through the framework host as a protocol or the
// wireless configuration service sends them: a power cycle through D3, moving to the WEP network,
// TKIP keys from key requests, a scan and its list, and the radio switched off and on.
#include <map>

#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "sim/air/ip_host.h"
#include "tests/fixtures/air_bench.h"

namespace airbench {
namespace {

using namespace core;
using Bytes = std::vector<std::uint8_t>;

Bytes U32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}
// NDIS_802_11_SSID: length, then 32 bytes.
Bytes Ssid(const std::string& ssid) {
    Bytes b = U32(static_cast<std::uint32_t>(ssid.size()));
    b.insert(b.end(), ssid.begin(), ssid.end());
    b.resize(36, 0);
    return b;
}
// NDIS_802_11_KEY: length, index, key length, BSSID, 6 bytes of padding, receive counter, key.
Bytes Key(std::uint32_t index, const sim::air::MacAddress& bssid, const Bytes& material) {
    const auto n = static_cast<std::uint32_t>(material.size());
    Bytes b = Cat(Cat(U32(32 + n), U32(index)), U32(n));
    b.insert(b.end(), bssid.begin(), bssid.end());
    b.resize(32, 0);
    return Cat(b, material);
}

constexpr sim::air::MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr const char* kOpenApWithHost = R"(
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
security = "none"
[access_point.wired_host]
name = "host"
mac = "02:00:00:00:0e:01"
ip = "10.77.0.1"
)";

class RequestAir : public AirTest {
  protected:
    ndis::RequestResult Set(NDIS_OID oid, Bytes data) {
        return host.Set(adapter, oid, std::move(data));
    }
    void ExpectSet(NDIS_OID oid, Bytes data) {
        const ndis::RequestResult r = Set(oid, std::move(data));
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS) << std::hex << oid;
    }
    // The card on velor-lab, joined, with the packet filter a protocol sets.
    void JoinLab(const std::string& air = kOpenApWithHost) {
        Air(air);
        SetString("SSID", "velor-lab");
        StartCard(Card());
        Seconds(2);
        ASSERT_EQ(ctx()->link_state, 1);
        ExpectSet(OID_GEN_CURRENT_PACKET_FILTER, U32(0x0B));
    }
    // ARP, then an echo request with sequence `sequence`; true when its reply reached the protocol.
    bool Ping(std::uint16_t sequence) {
        sim::air::MacAddress own{};
        std::copy_n(ctx()->connection.current_address, 6, own.begin());
        const sim::air::IpIdentity self{own, kOwnIp};
        host.Send(adapter, {sim::air::BuildEthernet(sim::air::ArpRequest(self, kHostIp))});
        Seconds(0.2);
        const Bytes data(48, static_cast<std::uint8_t>(sequence));
        host.Send(adapter, {sim::air::BuildEthernet(
                               sim::air::EchoRequest(self, kHostMac, kHostIp, 7, sequence, data))});
        Seconds(0.2);
        for (const auto& r : adapter->received()) {
            const auto e = sim::air::ParseEthernet(r.bytes);
            if (!e) continue;
            const auto reply = sim::air::ParseEchoReply(*e);
            if (reply && reply->sequence == sequence && reply->data == data) return true;
        }
        return false;
    }
};

TEST_F(RequestAir, PowerStateD3ThenD0ReloadsTheLostFirmwareAndRejoins) {
    Air(kOpenApWithHost);
    SetString("SSID", "velor-lab");
    SetNumber("LoadFirmware", 1);
    SetNumber("PlatformID", 0x800A);
    sim::adapter::Adapter& card = Card(BusType::kPcCard, sim::adapter::FirmwareState::kNone);
    StartCard(card, true);
    Seconds(2);
    ASSERT_EQ(ctx()->link_state, 1);
    ExpectSet(OID_GEN_CURRENT_PACKET_FILTER, U32(0x0B));
    ASSERT_TRUE(Ping(1));

    ExpectSet(OID_PNP_SET_POWER, U32(4));
    EXPECT_FALSE(ctx()->periodic_timer_running);
    EXPECT_EQ(ctx()->periodic_timer.PeriodMs, 0u);
    card.PowerDown();  // the bus takes power away in D3
    Seconds(3);        // nothing of the driver touches the card meanwhile
    EXPECT_EQ(card.Unexpected().Total(), 0u) << card.Unexpected().Describe();
    card.PowerUp();
    // The card has no firmware of its own: only the driver can bring it back.
    ASSERT_EQ(card.chip().Firmware(), sim::adapter::FirmwareState::kNone);

    ExpectSet(OID_PNP_SET_POWER, U32(1));
    EXPECT_EQ(card.chip().Firmware(), sim::adapter::FirmwareState::kStation);
    EXPECT_EQ(card.chip().RunningStation().name, "ru010706.hex");
    EXPECT_TRUE(ctx()->periodic_timer_running);
    EXPECT_EQ(ctx()->periodic_timer.PeriodMs, 1000u);
    Seconds(2);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 2u);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 1u);
    EXPECT_TRUE(Ping(2));

    // D0 again while the MAC runs: accepted, and the link is left as it is.
    const std::size_t disconnects = Indications(NDIS_STATUS_MEDIA_DISCONNECT);
    ExpectSet(OID_PNP_SET_POWER, U32(1));
    Seconds(2);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 2u);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), disconnects);
    EXPECT_TRUE(Ping(3));
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(RequestAir, SsidSetMovesTheAdapterToTheWepNetworkAfterItsKey) {
    // The open network has no wired host of its own here: the one behind the WEP network answers.
    Air(std::string(kOpenAp) + WepAp("\"" + std::string(kWepKey104) + "\""));
    SetString("SSID", "velor-lab");
    StartCard(Card());
    Seconds(2);
    ASSERT_EQ(ctx()->link_state, 1);
    ExpectSet(OID_GEN_CURRENT_PACKET_FILTER, U32(0x0B));

    // NDIS_802_11_WEP: length, index (transmit key 0), key length, key.
    const Bytes key = Hex(kWepKey104);
    ExpectSet(OID_802_11_ADD_WEP, Cat(Cat(Cat(U32(25), U32(0x80000000)), U32(13)), key));
    ExpectSet(OID_802_11_WEP_STATUS, U32(0));  // WEP enabled
    ExpectSet(OID_802_11_SSID, Ssid("velor-wep"));
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 1u);
    Seconds(3);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 2u);
    EXPECT_EQ(world->FindAccessPoint("velor-wep")->AssociatedCount(), 1u);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 0u);
    const ndis::RequestResult ssid = host.Query(adapter, OID_802_11_SSID, 36);
    EXPECT_EQ(ssid.buffer, Ssid("velor-wep"));
    // The access point drops unencrypted frames: the ping needs the key.
    EXPECT_TRUE(Ping(1));
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(RequestAir, TkipKeysFromKeyRequestsCarryAPing) {
    const std::string pairwise = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const std::string group = "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f";
    Air(R"(
[[access_point]]
name = "velor-tkip"
ssid = "velor-tkip"
bssid = "02:00:00:00:01:0b"
channel = 11
security = "wpa"
pairwise_key = ")" +
        pairwise + R"("
group_key = ")" +
        group + R"("
group_key_index = 1
)" + kWiredHost);
    SetString("SSID", "nowhere");
    StartCard(Card());
    Seconds(1);
    ExpectSet(OID_GEN_CURRENT_PACKET_FILTER, U32(0x0B));
    // What the wireless configuration service sends for WPA-PSK with TKIP.
    ExpectSet(OID_802_11_AUTHENTICATION_MODE, U32(4));
    ExpectSet(OID_802_11_WEP_STATUS, U32(4));
    ExpectSet(OID_802_11_SSID, Ssid("velor-tkip"));
    Seconds(2);
    ASSERT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(world->FindAccessPoint("velor-tkip")->AssociatedCount(), 1u);
    // The keys the handshake would have given: pairwise for the access point, group key 1.
    const sim::air::MacAddress bssid{0x02, 0, 0, 0, 0x01, 0x0b};
    ExpectSet(OID_802_11_ADD_KEY, Key(0xC0000000, bssid, Hex(pairwise)));
    ExpectSet(OID_802_11_ADD_KEY, Key(0x20000001, kBroadcast, Hex(group)));
    EXPECT_TRUE(Ping(1));
    EXPECT_TRUE(Ping(2));
    EXPECT_EQ(ctx()->connection.undecryptable, 0u);
    // With the pairwise key removed the access point can no longer read the card's frames.
    ExpectSet(OID_802_11_REMOVE_KEY, Cat(Cat(U32(32), U32(0x40000000)), Bytes(24, 0)));
    EXPECT_FALSE(Ping(3));
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(RequestAir, ScanThenListShowsTheAccessPointsInRange) {
    JoinLab(std::string(kOpenAp) + WepAp("\"0102030405\""));
    ExpectSet(OID_802_11_BSSID_LIST_SCAN, {});
    Seconds(2);
    const ndis::RequestResult r = host.Query(adapter, OID_802_11_BSSID_LIST, 4096);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    const std::uint32_t items = Get32(r.buffer, 0);
    ASSERT_EQ(items, 2u);
    // NDIS_WLAN_BSSID: length, MAC, SSID (length and 32 bytes) at 12, privacy at 48, the
    // configuration at 60 with the channel frequency (kHz) at 72, infrastructure mode at 92.
    struct Seen {
        std::string ssid;
        std::uint32_t privacy;
        std::uint32_t khz;
        std::uint32_t infrastructure;
        bool operator==(const Seen&) const = default;
    };
    std::map<std::string, Seen> seen;
    std::size_t at = 4;
    for (std::uint32_t n = 0; n < items; ++n) {
        const std::uint32_t length = Get32(r.buffer, at);
        ASSERT_GE(length, 104u);
        ASSERT_LE(at + length, r.bytes_done);
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", r.buffer[at + 4],
                      r.buffer[at + 5], r.buffer[at + 6], r.buffer[at + 7], r.buffer[at + 8],
                      r.buffer[at + 9]);
        const std::uint32_t ssid_length = Get32(r.buffer, at + 12);
        ASSERT_LE(ssid_length, 32u);
        seen[mac] = {
            std::string(r.buffer.begin() + static_cast<std::ptrdiff_t>(at + 16),
                        r.buffer.begin() + static_cast<std::ptrdiff_t>(at + 16 + ssid_length)),
            Get32(r.buffer, at + 48), Get32(r.buffer, at + 72), Get32(r.buffer, at + 92)};
        at += length;
    }
    const std::map<std::string, Seen> expected = {
        {"02:00:00:00:01:06", {"velor-lab", 0, 2437000, 1}},
        {"02:00:00:00:01:0b", {"velor-wep", 1, 2462000, 1}},
    };
    EXPECT_EQ(seen, expected);
    // The scan left the adapter in its network.
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 1u);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 0u);
}

TEST_F(RequestAir, RadioOffDisconnectsAndRadioOnReconnects) {
    JoinLab();
    ASSERT_TRUE(Ping(1));
    ExpectSet(OID_AIR_SET_RADIO, U32(0));
    Seconds(2);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 1u);
    EXPECT_EQ(ctx()->media_disconnected, 1u);
    EXPECT_FALSE(Ping(2));
    EXPECT_EQ(Get32(host.Query(adapter, OID_AIR_GET_RADIO, 4).buffer, 0), 0u);

    ExpectSet(OID_AIR_SET_RADIO, U32(1));
    Seconds(3);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 2u);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 1u);
    EXPECT_TRUE(Ping(3));
    EXPECT_EQ(host.FaultCount(), 0u);
}

// Radio Off is remembered as EnableRadio 0: the next start configures the card and leaves its
// radio off; a reset keeps it off, and radio on from the applets then brings the link up. Halted
// with the radio off again, a chip that sleeps under host control may be asleep by then.
struct RadioOffCard {
    const char* name;
    sim::adapter::BusType bus;
    bool downloaded;
};

class RadioOffStart : public RequestAir, public ::testing::WithParamInterface<RadioOffCard> {};

TEST_P(RadioOffStart, TheCardIsConfiguredAndRadioOnBringsTheLinkUp) {
    const RadioOffCard& c = GetParam();
    Air(kOpenApWithHost);
    SetString("SSID", "velor-lab");
    SetNumber("EnableRadio", 0);
    SetNumber("LoadFirmware", c.downloaded ? 1 : 0);
    SetNumber("PlatformID", 0x800A);
    sim::adapter::Adapter& card = Card(c.bus, c.downloaded ? sim::adapter::FirmwareState::kNone
                                                           : sim::adapter::FirmwareState::kStation);
    StartCard(card, c.bus == BusType::kPcCard && c.downloaded);
    ASSERT_TRUE(adapter->running);
    EXPECT_TRUE(ErrorLog().empty());
    EXPECT_EQ(card.chip().Firmware(), sim::adapter::FirmwareState::kStation);
    Seconds(3);
    EXPECT_EQ(ctx()->link_state, kLinkRadioOff);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 0u);
    EXPECT_EQ(Get32(host.Query(adapter, OID_AIR_GET_RADIO, 4).buffer, 0), 0u);
    EXPECT_EQ(host.Reset(adapter), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ctx()->link_state, kLinkRadioOff);

    ExpectSet(OID_AIR_SET_RADIO, U32(1));
    Seconds(3);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 1u);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 1u);
    ExpectSet(OID_GEN_CURRENT_PACKET_FILTER, U32(0x0B));
    EXPECT_TRUE(Ping(1));

    ExpectSet(OID_AIR_SET_RADIO, U32(0));
    Seconds(1);
    host.Halt(adapter);
    EXPECT_TRUE(ErrorLog().empty());
    EXPECT_EQ(host.FaultCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, RadioOffStart,
    ::testing::Values(RadioOffCard{"PcCardStation", sim::adapter::BusType::kPcCard, false},
                      RadioOffCard{"PcCardDownloaded", sim::adapter::BusType::kPcCard, true},
                      RadioOffCard{"PciStation", sim::adapter::BusType::kPci, false},
                      RadioOffCard{"PciDownloaded", sim::adapter::BusType::kPci, true}),
    [](const auto& card_info) { return std::string(card_info.param.name); });

}  // namespace
}  // namespace airbench
