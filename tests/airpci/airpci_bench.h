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
    sim::adapter::Adapter& AddCard(BusType bus, std::uint64_t io_or_memory = 0,
                                   std::uint32_t irq = 10);
    // Framework adapter for a card with the given parameters (registry values by name).
    ndis::Adapter* CreateAdapter(sim::adapter::Adapter& card, const std::string& name = "airpci#1");
    ndis::Adapter* Start(sim::adapter::Adapter& card, const std::string& name = "airpci#1");
    void SetParameter(const std::string& adapter_name, const std::string& keyword,
                      std::uint32_t value);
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

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    std::vector<std::unique_ptr<sim::adapter::Adapter>> cards;
};

}  // namespace bench
