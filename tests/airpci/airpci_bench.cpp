#include "tests/airpci/airpci_bench.h"

#include "lab/card_setup.h"

namespace bench {

void AirpciTest::SetUp() {
    ASSERT_EQ(host.LoadDriver("airpci", airpci::DriverEntry), NDIS_STATUS_SUCCESS);
}

void AirpciTest::TearDown() {
    if (expected_chip_faults != nullptr) {
        for (const auto& card : cards) {
            const sim::adapter::Anomalies& seen = card->Unexpected();
            EXPECT_GT(seen.*expected_chip_faults, 0u) << "the expected chip fault never came";
            EXPECT_EQ(seen.Total(), seen.*expected_chip_faults) << seen.Describe();
        }
    } else if (!host_faults_expected) {
        ExpectNoHostFaults();
    }
    // Every framework rule the driver broke, in any test on this bench.
    EXPECT_EQ(host.FaultCount(), 0u) << host.RecordsOf(ndis::RecordKind::Fault).front().text;
}

void AirpciTest::ExpectNoHostFaults() {
    for (const auto& card : cards) {
        const sim::adapter::Anomalies& seen = card->Unexpected();
        EXPECT_EQ(seen.Total(), 0u) << seen.Describe();
    }
}

sim::adapter::AdapterOptions AirpciTest::CardOn(BusType bus) {
    sim::adapter::AdapterOptions o;
    o.bus = bus;
    if (bus == BusType::kPci) {
        o.slot = 3;
        o.chip.aux_address_bits = 19;
    }
    return o;
}

sim::adapter::Adapter& AirpciTest::AddCard(BusType bus, std::uint64_t base, std::uint32_t irq) {
    sim::adapter::AdapterOptions o;
    o.bus = bus;
    o.interrupt = irq;
    if (bus == BusType::kPci) {
        if (base != 0) o.memory_base = base;
        // Counts cards of every bus: the first card added gets slot 3, and a PCI card added second
        // gets slot 4.
        o.slot = static_cast<std::uint32_t>(cards.size() + 3);
    } else if (base != 0) {
        o.io_base = base;
    }
    o.chip.mac[5] = static_cast<std::uint8_t>(cards.size() + 1);
    cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, o));
    // The vector holds pointers, so this reference stays valid when later cards make it grow.
    return *cards.back();
}

std::string AirpciTest::KeyOf(const std::string& name) const {
    return lab::ParametersKey(name);
}

void AirpciTest::SetParameter(const std::string& name, const std::string& keyword,
                              std::uint32_t value) {
    lab::WriteParameter(machine.registry(), name, keyword, value);
}

void AirpciTest::SetParameter(const std::string& name, const std::string& keyword,
                              const std::string& value) {
    lab::WriteParameter(machine.registry(), name, keyword, value);
}

ndis::Adapter* AirpciTest::CreateAdapter(sim::adapter::Adapter& card, const std::string& name) {
    ndis::AdapterConfig config;
    config.name = name;
    config.driver = "airpci";
    config.registry_key = KeyOf(name);
    config.resources = card.Resources();
    const auto type = card.options().bus;
    // Written here on each call, so a test that wants another bus type must set it after creation.
    SetParameter(name, "BusType", lab::BusTypeParameter(type));
    if (type == BusType::kPci) SetParameter(name, "SlotNumber", card.options().slot);
    return host.CreateAdapter(config);
}

ndis::Adapter* AirpciTest::CreateFromParameters(sim::adapter::Adapter& card,
                                                const std::string& name) {
    lab::WriteBusParameters(*machine.registry().Create(KeyOf(name)), card.options());
    return host.CreateAdapter(lab::AdapterFromParameters(name, card));
}

ndis::Adapter* AirpciTest::Start(sim::adapter::Adapter& card, const std::string& name) {
    ndis::Adapter* adapter = CreateAdapter(card, name);
    // Not fatal: after a failed start the test is marked failed, but the caller still gets the
    // adapter.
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
    // Allocations and faults are counted for the whole host, so another adapter still running
    // makes this false.
    return host.OutstandingAllocations() == 0 && a->interrupt == nullptr && a->mappings.empty() &&
           a->port_ranges.empty() && host.FaultCount() == 0;
}

}  // namespace bench
