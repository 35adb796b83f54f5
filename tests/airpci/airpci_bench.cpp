#include "tests/airpci/airpci_bench.h"

#include "PCIDriver/registers.h"

namespace bench {

namespace {

Doubles g_doubles;

NDIS_STATUS LoadFirmware(core::AdapterContext*) {
    ++g_doubles.firmware_attempts;
    return g_doubles.firmware_result;
}

NDIS_STATUS BringUp(core::AdapterContext* adapter, NDIS_STATUS proceed, UCHAR wait) {
    ++g_doubles.bringups;
    if (g_doubles.bringup_starts_mac) {
        const NDIS_STATUS s = adapter->chip->StartMacPort(adapter, proceed, wait);
        if (s != NDIS_STATUS_SUCCESS) return s;
    }
    if (g_doubles.during_bringup) g_doubles.during_bringup(adapter);
    adapter->StepMarker = g_doubles.bringup_marker;
    return g_doubles.bringup_result;
}

NDIS_STATUS Disable(core::AdapterContext*, NDIS_STATUS, UCHAR) {
    ++g_doubles.disables;
    return NDIS_STATUS_SUCCESS;
}

// Stands in for event dispatch: acknowledges whatever is pending, as dispatch would after routing
// it.
void DispatchEvents(core::AdapterContext* adapter) {
    airpci::BusContext* bus = airpci::BusOf(adapter);
    const USHORT events = airpci::ReadRegister(bus, airpci::kRegEventStatus);
    if (events == 0xFFFF) return;
    NdisAcquireSpinLock(&adapter->adapter_lock);
    adapter->chip_state |= core::kChipAwake;
    NdisReleaseSpinLock(&adapter->adapter_lock);
    airpci::WriteRegister(bus, airpci::kRegEventAck, events);
}

const core::CoreSequences kSequences = [] {
    core::CoreSequences s{};
    s.LoadAdapterFirmware = LoadFirmware;
    s.BringUpAdapter = BringUp;
    s.DisablePort = Disable;
    s.DispatchEvents = DispatchEvents;
    return s;
}();

}  // namespace

Doubles& doubles() {
    return g_doubles;
}
const core::CoreSequences& TestSequences() {
    return kSequences;
}

void AirpciTest::SetUp() {
    g_doubles = Doubles{};
    airpci::UseSequences(&kSequences);
    ASSERT_EQ(host.LoadDriver("airpci", airpci::DriverEntry), NDIS_STATUS_SUCCESS);
}

void AirpciTest::TearDown() {
    if (!host_faults_expected) ExpectNoHostFaults();
    airpci::UseSequences(nullptr);
}

void AirpciTest::ExpectNoHostFaults() {
    for (const auto& card : cards) {
        const sim::adapter::Anomalies& seen = card->Unexpected();
        EXPECT_EQ(seen.Total(), 0u) << seen.Describe();
    }
}

sim::adapter::Adapter& AirpciTest::AddCard(BusType bus, std::uint64_t base, std::uint32_t irq) {
    sim::adapter::AdapterOptions o;
    o.bus = bus;
    o.interrupt = irq;
    if (bus == BusType::kPci) {
        if (base != 0) o.memory_base = base;
        o.slot = static_cast<std::uint32_t>(cards.size() + 3);
    } else if (base != 0) {
        o.io_base = base;
    }
    o.chip.mac[5] = static_cast<std::uint8_t>(cards.size() + 1);
    cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, o));
    return *cards.back();
}

std::string AirpciTest::KeyOf(const std::string& name) const {
    return "HKLM\\System\\CurrentControlSet\\Services\\" + name + "\\Parameters";
}

void AirpciTest::SetParameter(const std::string& name, const std::string& keyword,
                              std::uint32_t value) {
    machine.registry().Create(KeyOf(name))->SetValue(keyword, vm::RegValue::Dword(value));
}

ndis::Adapter* AirpciTest::CreateAdapter(sim::adapter::Adapter& card, const std::string& name) {
    ndis::AdapterConfig config;
    config.name = name;
    config.driver = "airpci";
    config.registry_key = KeyOf(name);
    config.resources = card.Resources();
    const auto type = card.options().bus;
    SetParameter(name, "BusType", type == BusType::kPci ? 5 : type == BusType::kIsa ? 1 : 8);
    if (type == BusType::kPci) SetParameter(name, "SlotNumber", card.options().slot);
    return host.CreateAdapter(config);
}

ndis::Adapter* AirpciTest::Start(sim::adapter::Adapter& card, const std::string& name) {
    ndis::Adapter* adapter = CreateAdapter(card, name);
    EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    return adapter;
}

std::vector<std::pair<ULONG, std::vector<ULONG>>> AirpciTest::ErrorLog() const {
    std::vector<std::pair<ULONG, std::vector<ULONG>>> out;
    for (const auto& r : host.RecordsOf(ndis::RecordKind::ErrorLog))
        out.emplace_back(r.status, r.values);
    return out;
}

bool AirpciTest::NothingHeld(ndis::Adapter* a) const {
    return host.OutstandingAllocations() == 0 && a->interrupt == nullptr && a->mappings.empty() &&
           a->port_ranges.empty() && host.FaultCount() == 0;
}

}  // namespace bench
