/*
 * Puts a simulated card on the radio medium of a scenario and starts airpci on it. Air has to come
 * first, because Card attaches the card's radio to the medium of the world that Air builds, and
 * StartCard then starts the framework adapter for that card. Card and adapter share the name
 * kName, and the adapter is kept in the fixture for later calls and for TearDown.
 */
#include "tests/connection/air_bench.h"

#include "platform/ndis/host_adapter.h"

namespace conntest {

void AirTest::TearDown() {
    if (adapter != nullptr && adapter->running) host.Halt(adapter);
    // The port was attached with the card's listener, so it is released after the halt but before
    // the base fixture, which owns the cards, is torn down.
    radio.reset();
    bench::AirpciTest::TearDown();
}

void AirTest::Air(const std::string& toml) {
    lab::ScenarioResult r = lab::LoadScenarioText(toml);
    ASSERT_TRUE(r.scenario.has_value()) << r.error;
    world = lab::BuildAir(machine, *r.scenario);
}

sim::adapter::Adapter& AirTest::Card(BusType bus, sim::adapter::FirmwareState power_on) {
    sim::adapter::AdapterOptions o = CardOn(bus);
    o.chip.power_on = power_on;
    // Held by pointer, so a reference returned earlier stays valid when the vector grows.
    cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, o));
    sim::adapter::Adapter& card = *cards.back();
    radio = world->medium().Attach(kName, card.listener(), 1);
    card.AttachRadio(radio.get());
    return card;
}

ndis::Adapter* AirTest::StartCard(sim::adapter::Adapter& card, bool from_parameters) {
    if (!from_parameters) return adapter = Start(card, kName);
    adapter = CreateFromParameters(card, kName);
    EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    return adapter;
}

void AirTest::JoinAdhocPeer() {
    SetString("SSID", "velor-adhoc");
    SetNumber("NetworkType", 0);
    SetNumber("DSChannel", 3);
    Seconds(1);  // the peer creates its network first
    StartCard(Card());
    Seconds(2);
}

std::size_t AirTest::Indications(ULONG status) const {
    std::size_t n = 0;
    for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication))
        n += r.status == status ? 1 : 0;
    return n;
}

std::string WepAp(const std::string& keys) {
    return R"(
[[access_point]]
name = "velor-wep"
ssid = "velor-wep"
bssid = "02:00:00:00:01:0b"
channel = 11
security = "wep"
exclude_unencrypted = true
wep_keys = [)" +
           keys + R"(]
wep_key_index = 0
)" + kWiredHost;
}

}  // namespace conntest
