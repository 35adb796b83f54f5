// airpci on the air of a scenario: the simulated adapter's radio is attached to the scenario's
// medium, so the adapter joins the scenario's networks the way it would on a desk.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lab/scenario/air_world.h"
#include "sim/air/frame.h"
#include "sim/air/ip_host.h"
#include "tests/airpci/airpci_bench.h"

namespace conntest {

// Keeps every frame a radio hears, for tests that read the air themselves.
struct AirSniffer : sim::RadioListener {
    void OnFrame(const sim::RxFrame& frame) override { frames.push_back(frame.bytes); }
    std::vector<sim::air::Bytes> frames;
};

// Scenario pieces the air tests share: an open access point on channel 6, a wired host to put
// after an access point, and an ad hoc peer on channel 3.
inline constexpr const char* kOpenAp = R"(
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
security = "none"
)";
inline constexpr const char* kWiredHost = R"([access_point.wired_host]
name = "host"
mac = "02:00:00:00:0e:01"
ip = "10.77.0.1"
)";
// The wired host of kWiredHost, and the address the tests give the card in its network.
inline constexpr sim::air::MacAddress kHostMac{0x02, 0x00, 0x00, 0x00, 0x0e, 0x01};
inline constexpr sim::air::Ipv4 kHostIp{10, 77, 0, 1};
inline constexpr sim::air::Ipv4 kOwnIp{10, 77, 0, 2};
// A 104-bit WEP key in the hex form of the key settings and the scenario files.
inline constexpr const char* kWepKey104 = "0102030405060708090a0b0c0d";
// The WEP network on channel 11 that refuses unencrypted frames, with the wired host behind it;
// `keys` is the scenario's key list without its brackets, for example "\"0102030405\"".
std::string WepAp(const std::string& keys);
inline constexpr const char* kAdhocPeer = R"(
[[peer]]
name = "peer"
address = "02:00:00:00:0a:01"
ssid = "velor-adhoc"
channel = 3
)";

class AirTest : public bench::AirpciTest {
  protected:
    void TearDown() override;

    // Builds the air from scenario text; adapters are the test's own.
    void Air(const std::string& toml);
    // A card attached to the air under the framework adapter's name.
    sim::adapter::Adapter& Card(
        BusType bus = BusType::kPcCard,
        sim::adapter::FirmwareState power_on = sim::adapter::FirmwareState::kStation);
    // Starts the card's adapter; `from_parameters` as for CreateFromParameters.
    ndis::Adapter* StartCard(sim::adapter::Adapter& card, bool from_parameters = false);
    // With the air of kAdhocPeer: starts a card in ad hoc mode with beacons once the peer has
    // created its network, and lets it join.
    void JoinAdhocPeer();
    void Seconds(double s) { machine.RunFor(static_cast<vm::Nanoseconds>(s * 1e9)); }
    std::size_t Indications(ULONG status) const;
    core::AdapterContext* ctx() { return Context(adapter); }

    std::unique_ptr<lab::AirWorld> world;
    std::unique_ptr<sim::RadioPort> radio;
    ndis::Adapter* adapter = nullptr;
};

}  // namespace conntest
