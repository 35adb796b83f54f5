// End to end on the air: airpci brings the simulated adapter up with the real sequences and joins
// the scenario's networks; link loss, WEP, ad hoc, radio off and a host scan.
#include <set>

#include "PCIDriver/chip_access.h"
#include "core/bus_operations.h"
#include "core/connection/connection.h"
#include "core/requests/oids.h"
#include "tests/fixtures/air_bench.h"

namespace airbench {
namespace {

TEST_F(AirTest, PcCardJoinsTheOpenAccessPoint) {
    Air(kOpenAp);
    SetString("SSID", "velor-lab");
    StartCard(Card());
    EXPECT_EQ(ctx()->link_state, 5);
    Seconds(2);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 1u);
    EXPECT_EQ(ctx()->media_disconnected, 0u);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 1u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(AirTest, AdapterWithoutFirmwareIsLoadedConfiguredAndJoins) {
    Air(kOpenAp);
    SetString("SSID", "velor-lab");
    SetNumber("LoadFirmware", 1);
    SetNumber("PlatformID", 0x800A);
    sim::adapter::Adapter& card = Card(BusType::kPcCard, sim::adapter::FirmwareState::kNone);
    StartCard(card, true);
    ASSERT_TRUE(adapter->running);
    EXPECT_NE(ctx()->firmware.station_segments, nullptr);  // the built-in station image went down
    EXPECT_EQ(ctx()->params.LoadFirmware, 1);
    EXPECT_EQ(ctx()->StepMarker, 0);  // bring-up ended at its final step and start cleared it
    EXPECT_EQ(ctx()->connection.firmware_level, card.chip().RunningStation().level);
    Seconds(2);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 1u);
    // The chip joined while asleep under host control: it woke by itself to hand over its link
    // record, and the wake event marked it awake.
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 1u);
}

TEST_F(AirTest, AccessPointOutOfRangeDisconnectsOnTheEleventhTickUnlessItComesBack) {
    Air(kOpenAp);
    SetString("SSID", "velor-lab");
    StartCard(Card());
    Seconds(2);
    ASSERT_EQ(ctx()->link_state, 1);
    world->medium().SetLinkInRange(kName, "velor-lab", false);
    Seconds(1.5);
    ASSERT_EQ(ctx()->link_state, 4);
    EXPECT_GE(ctx()->link_loss_countdown, 0);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 0u);  // joined before the first tick
    // Back in range before the countdown ends: no disconnect.
    world->medium().SetLinkInRange(kName, "velor-lab", true);
    Seconds(3);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(ctx()->link_loss_countdown, -1);
    Seconds(12);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 0u);
    // Out of range for good: media disconnect on the eleventh tick after the loss.
    world->medium().SetLinkInRange(kName, "velor-lab", false);
    Seconds(1.5);
    ASSERT_EQ(ctx()->link_state, 4);
    Seconds(9);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 0u);
    Seconds(2.5);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 1u);
    EXPECT_EQ(ctx()->media_disconnected, 1u);
}

constexpr const char* kWepAp = R"(
[[access_point]]
name = "velor-wep"
ssid = "velor-wep"
bssid = "02:00:00:00:01:0b"
channel = 11
security = "wep"
auth = "shared"
exclude_unencrypted = true
)";

TEST_F(AirTest, WepNetworkIsJoinedWithDefaultKeysAndWithAPassPhrase) {
    // Keys from DefaultKeys, transmit key 2.
    Air(std::string(kWepAp) +
        "wep_keys = [\"1111111111\", \"2222222222\", \"0102030405\", \"4444444444\"]\n" +
        "wep_key_index = 2\n");
    SetString("SSID", "velor-wep");
    SetNumber("WepReq", 1);
    SetNumber("AuthentAlg", 2);  // shared key: the handshake proves the key
    SetNumber("DecryptInDriver", 0);
    SetNumber("EncryptInDriver", 0);
    SetNumber("DefaultKeyId", 3);
    SetString("DefaultKeys", "1111111111222222222201020304054444444444");
    StartCard(Card());
    Seconds(3);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 1u);
    // Asked under automatic authentication, the driver answers what the chip used: shared key.
    ctx()->authentication_mode = 2;
    const ndis::RequestResult r = host.Query(adapter, OID_802_11_AUTHENTICATION_MODE, 4);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.buffer, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(AirTest, WepNetworkIsJoinedWithAPassPhrase) {
    const std::string phrase = "velor";
    UCHAR keys[4][5];
    core::DeriveKeysLcg(reinterpret_cast<const UCHAR*>(phrase.data()), 5, keys);
    std::string list;
    for (auto& key : keys) {
        char hex[11];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x", key[0], key[1], key[2], key[3],
                      key[4]);
        list += std::string(list.empty() ? "" : ", ") + "\"" + hex + "\"";
    }
    Air(std::string(kWepAp) + "wep_keys = [" + list +
        "]\nwep_key_index = " + std::to_string('v' & 3) + "\n");
    SetString("SSID", "velor-wep");
    SetNumber("WepReq", 1);
    SetNumber("AuthentAlg", 2);
    SetNumber("DecryptInDriver", 0);
    SetNumber("EncryptInDriver", 0);
    SetString("EsarHpsSap", phrase);
    StartCard(Card());
    Seconds(3);
    EXPECT_EQ(ctx()->params.transmit_key_index, 'v' & 3);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 1u);
}

TEST_F(AirTest, AdhocWithBeaconsJoinsThePeer) {
    Air(kAdhocPeer);
    JoinAdhocPeer();
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 1u);
}

TEST_F(AirTest, AdhocWithoutBeaconsConnectsAtOnceAndHearsThePeer) {
    Air(kAdhocPeer);
    SetString("SSID", "velor-adhoc");
    SetNumber("NetworkType", 3);
    SetNumber("DSChannel", 3);
    StartCard(Card());
    EXPECT_EQ(ctx()->link_state, 3);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 1u);
    Seconds(2);
    // The peer's beacons come up as received frames and fill the BSS list.
    EXPECT_GT(ctx()->bss_count, 0u);
    EXPECT_EQ(airpci::BusOf(ctx())->receive_pool.count, 3u);  // every buffer back in the pool
    EXPECT_EQ(ctx()->link_state, 3);
}

TEST_F(AirTest, RadioOffStopsAfterStaticConfiguration) {
    Air(kOpenAp);
    SetString("SSID", "velor-lab");
    SetNumber("EnableRadio", 0);
    StartCard(Card());
    Seconds(2);
    EXPECT_EQ(ctx()->link_state, 8);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_CONNECT), 0u);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 0u);
}

TEST_F(AirTest, HostScanStoresTheNetworksInRange) {
    Air(std::string(kOpenAp) + kWepAp + "wep_keys = [\"0102030405\"]\n");
    SetString("SSID", "nowhere");
    StartCard(Card());
    Seconds(0.5);
    core::AdapterContext* a = ctx();
    // What the scan request writes: all channels, rate mask 2.
    UCHAR record[42] = {20, 0, 0xE5, 0xFC, 0xFF, 0xFF, 2, 0};
    a->scan_pending = 1;
    ASSERT_EQ(core::Chip(a).WriteConfigRecord(a, std::span<const UCHAR>(record), TRUE),
              NDIS_STATUS_SUCCESS);
    Seconds(1);
    EXPECT_EQ(a->scan_pending, 0);
    ASSERT_EQ(a->connection.scan_count, 2u);
    std::set<std::string> bssids;
    for (int n = 0; n < 2; ++n) {
        char b[18];
        const UCHAR* s =
            a->connection.scan_list[n] + 6;  // channel, noise, signal words, then the BSSID
        std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", s[0], s[1], s[2], s[3], s[4],
                      s[5]);
        bssids.insert(b);
    }
    EXPECT_EQ(bssids, (std::set<std::string>{"02:00:00:00:01:06", "02:00:00:00:01:0b"}));
}

}  // namespace
}  // namespace airbench
