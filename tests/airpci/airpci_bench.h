// A bench for airpci: a machine, the framework host, simulated adapters and the whole driver. Tests
// steer failures through the simulated adapter's faults.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PCIDriver/airpci.h"
#include "PCIDriver/bus_context.h"
#include "platform/ndis/host_adapter.h"
#include "sim/adapter/adapter.h"

namespace bench {

class AirpciTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    using BusType = sim::adapter::BusType;
    // A card on `bus` as a machine holds it: a PCI card in slot 3, its aux window 19 address bits
    // wide.
    static sim::adapter::AdapterOptions CardOn(BusType bus);
    sim::adapter::Adapter& AddCard(BusType bus, std::uint64_t io_or_memory = 0,
                                   std::uint32_t irq = 10);
    static constexpr const char* kName = "airpci#1";
    // Framework adapter for a card whose resources the framework reports.
    ndis::Adapter* CreateAdapter(sim::adapter::Adapter& card, const std::string& name = kName);
    ndis::Adapter* Start(sim::adapter::Adapter& card, const std::string& name = kName);
    // Framework adapter for a card set up as the lab sets it up: a PC Card's resources come from
    // its parameters, which maps its attribute memory (a firmware load needs it, and the chip then
    // sleeps under host control).
    ndis::Adapter* CreateFromParameters(sim::adapter::Adapter& card,
                                        const std::string& name = kName);
    // Parameters (registry values by name) of an adapter, or of the one named kName.
    void SetParameter(const std::string& adapter_name, const std::string& keyword,
                      std::uint32_t value);
    void SetParameter(const std::string& adapter_name, const std::string& keyword,
                      const std::string& value);
    void SetNumber(const std::string& keyword, std::uint32_t value) {
        SetParameter(kName, keyword, value);
    }
    void SetString(const std::string& keyword, const std::string& value) {
        SetParameter(kName, keyword, value);
    }
    std::string KeyOf(const std::string& adapter_name) const;

    static core::AdapterContext* Context(ndis::Adapter* a) {
        return static_cast<core::AdapterContext*>(a->context());
    }
    static airpci::BusContext* Bus(ndis::Adapter* a) { return airpci::BusOf(Context(a)); }
    // Error-log entries as (code, values).
    std::vector<std::pair<ULONG, std::vector<ULONG>>> ErrorLog() const;
    bool NothingHeld(ndis::Adapter* a) const;
    // Fails the test when a card saw an access no correct host makes (run at teardown).
    void ExpectNoHostFaults();

    // Set by tests whose injected chip fault makes the driver's prescribed accesses wrong.
    bool host_faults_expected = false;
    // Names the one kind of chip fault a test expects (for example &Anomalies::wrong_state): at
    // teardown there must be some of that kind and none of any other.
    std::uint64_t sim::adapter::Anomalies::*expected_chip_faults = nullptr;

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    std::vector<std::unique_ptr<sim::adapter::Adapter>> cards;
};

}  // namespace bench
