// airpci on the air of a scenario: the simulated adapter's radio is attached to the scenario's
// medium, so the adapter joins the scenario's networks the way it would on a desk.
#pragma once

#include <memory>
#include <string>

#include "lab/scenario/air_world.h"
#include "tests/airpci/airpci_bench.h"

namespace conntest {

class AirTest : public bench::AirpciTest {
  protected:
    void TearDown() override;

    // Builds the air from scenario text; adapters are the test's own.
    void Air(const std::string& toml);
    // A card attached to the air under the framework adapter's name.
    sim::adapter::Adapter& Card(
        BusType bus = BusType::kPcCard,
        sim::adapter::FirmwareState power_on = sim::adapter::FirmwareState::kStation);
    void SetString(const std::string& keyword, const std::string& value);
    void SetNumber(const std::string& keyword, std::uint32_t value) {
        SetParameter(kName, keyword, value);
    }
    // Starts the card's adapter. With `from_parameters` a PC Card gets its resources from its
    // parameters, as in the lab, which maps its attribute memory (a firmware load needs it, and
    // the chip then sleeps under host control).
    ndis::Adapter* StartCard(sim::adapter::Adapter& card, bool from_parameters = false);
    void Seconds(double s) { machine.RunFor(static_cast<vm::Nanoseconds>(s * 1e9)); }
    std::size_t Indications(ULONG status) const;
    core::AdapterContext* ctx() { return Context(adapter); }

    static constexpr const char* kName = "airpci#1";
    std::unique_ptr<lab::AirWorld> world;
    std::unique_ptr<sim::RadioPort> radio;
    ndis::Adapter* adapter = nullptr;
};

}  // namespace conntest
