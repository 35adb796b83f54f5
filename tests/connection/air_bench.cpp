#include "tests/connection/air_bench.h"

#include "platform/ndis/host_adapter.h"

namespace conntest {

int g_pump_runs = 0;

namespace {

NDIS_STATUS FirmwareRunning(core::AdapterContext*) { return NDIS_STATUS_SUCCESS; }
void CountPump(core::AdapterContext*, BOOLEAN) { ++g_pump_runs; }

}  // namespace

const core::CoreSequences& AirSequences() {
    static const core::CoreSequences table = [] {
        core::CoreSequences s = airpci::AirpciSequences();
        if (s.LoadAdapterFirmware == nullptr) s.LoadAdapterFirmware = FirmwareRunning;
        if (s.RunTransmitPump == nullptr) s.RunTransmitPump = CountPump;
        return s;
    }();
    return table;
}

void AirTest::SetUp() {
    bench::AirpciTest::SetUp();
    g_pump_runs = 0;
    airpci::UseSequences(&AirSequences());
}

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

sim::adapter::Adapter& AirTest::Card(BusType bus) {
    sim::adapter::Adapter& card = AddCard(bus);
    radio = world->medium().Attach(kName, card.listener(), 1);
    card.AttachRadio(radio.get());
    return card;
}

void AirTest::SetString(const std::string& keyword, const std::string& value) {
    machine.registry().Create(KeyOf(kName))->SetValue(keyword, vm::RegValue::StringUtf8(value));
}

std::size_t AirTest::Indications(ULONG status) const {
    std::size_t n = 0;
    for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication)) n += r.status == status ? 1 : 0;
    return n;
}

}  // namespace conntest
