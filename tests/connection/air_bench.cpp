#include "tests/connection/air_bench.h"

#include "platform/ndis/host_adapter.h"

namespace conntest {

void AirTest::TearDown() {
    if (adapter != nullptr && adapter->running) host.Halt(adapter);
    radio.reset();
    bench::AirpciTest::TearDown();
}

void AirTest::Air(const std::string& toml) {
    lab::ScenarioResult r = lab::LoadScenarioText(toml);
    ASSERT_TRUE(r.scenario.has_value()) << r.error;
    world = lab::BuildAir(machine, *r.scenario);
}

sim::adapter::Adapter& AirTest::Card(BusType bus, sim::adapter::FirmwareState power_on) {
    sim::adapter::AdapterOptions o;
    o.bus = bus;
    if (bus == BusType::kPci) {
        o.slot = 3;
        o.chip.aux_address_bits = 19;
    }
    o.chip.power_on = power_on;
    cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, o));
    sim::adapter::Adapter& card = *cards.back();
    radio = world->medium().Attach(kName, card.listener(), 1);
    card.AttachRadio(radio.get());
    return card;
}

ndis::Adapter* AirTest::StartCard(sim::adapter::Adapter& card, bool from_parameters) {
    const sim::adapter::AdapterOptions& o = card.options();
    if (o.bus != BusType::kPcCard || !from_parameters) return adapter = Start(card, kName);
    ndis::AdapterConfig config;
    config.name = kName;
    config.driver = "airpci";
    config.registry_key = KeyOf(kName);
    config.resources = card.Resources();
    config.resources_queryable = false;
    SetNumber("BusType", 8);
    SetNumber("IoBaseAddress", static_cast<std::uint32_t>(o.io_base));
    SetNumber("InterruptNumber", o.interrupt);
    SetNumber("PCCARDAttributeMemoryAddress", static_cast<std::uint32_t>(o.attribute_base));
    SetNumber("PCCARDAttributeMemorySize", o.attribute_length);
    adapter = host.CreateAdapter(config);
    EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    return adapter;
}

void AirTest::SetString(const std::string& keyword, const std::string& value) {
    machine.registry().Create(KeyOf(kName))->SetValue(keyword, vm::RegValue::StringUtf8(value));
}

std::size_t AirTest::Indications(ULONG status) const {
    std::size_t n = 0;
    for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication))
        n += r.status == status ? 1 : 0;
    return n;
}

}  // namespace conntest
