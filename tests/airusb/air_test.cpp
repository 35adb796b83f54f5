// airusb on the air of a scenario: the USB adapter loads its firmware, joins "velor-lab", pings the
// wired host, joins the WEP network with the driver doing the cipher, and is unplugged in the
// middle of traffic.
#include <algorithm>
#include <iterator>

#include "lab/scenario/air_world.h"
#include "lab/scenario/scenario.h"
#include "sim/air/ip_host.h"
#include "tests/airusb/airusb_bench.h"
#include "tests/connection/air_bench.h"

namespace bench {
namespace {

using sim::air::Bytes;
using sim::air::EthernetFrame;

class AirusbAir : public AirusbTest {
  protected:
    void TearDown() override {
        AirusbTest::TearDown();
        EXPECT_EQ(model.Unexpected().Total(), 0u) << model.Unexpected().Describe();
    }
    void Join(const std::string& toml, const char* ssid, int seconds = 3) {
        lab::ScenarioResult r = lab::LoadScenarioText(toml);
        ASSERT_TRUE(r.scenario.has_value()) << r.error;
        world = lab::BuildAir(machine, *r.scenario);
        radio = world->medium().Attach(kName, model.listener(), 1);
        model.AttachRadio(radio.get());
        SetString("SSID", ssid);
        adapter = Start();
        machine.RunFor(seconds * vm::kSecond);
        ASSERT_EQ(Usb(adapter)->core.link_state, 1);
        std::copy_n(Usb(adapter)->core.connection.current_address, 6, own.begin());
        Usb(adapter)->core.datapath.packet_filter = 0x0B;
    }
    ndis::SendTicket* Send(const EthernetFrame& frame) {
        return host.Send(adapter, {sim::air::BuildEthernet(frame)});
    }
    std::vector<EthernetFrame> Received() const {
        std::vector<EthernetFrame> out;
        for (const auto& r : adapter->received()) {
            if (auto e = sim::air::ParseEthernet(r.bytes)) out.push_back(*e);
        }
        return out;
    }
    // ARP for the wired host, then an echo request; true when the echo reply came back.
    bool Ping(std::uint16_t sequence) {
        const sim::air::IpIdentity self{own, conntest::kOwnIp};
        Send(sim::air::ArpRequest(self, conntest::kHostIp));
        machine.RunFor(vm::kSecond / 5);
        const Bytes data(48, static_cast<std::uint8_t>(sequence));
        Send(sim::air::EchoRequest(self, conntest::kHostMac, conntest::kHostIp, 0x55, sequence,
                                   data));
        machine.RunFor(vm::kSecond / 5);
        for (const EthernetFrame& e : Received()) {
            auto reply = sim::air::ParseEchoReply(e);
            if (reply && reply->sequence == sequence && reply->data == data) return true;
        }
        return false;
    }

    std::unique_ptr<lab::AirWorld> world;
    std::unique_ptr<sim::RadioPort> radio;
    ndis::Adapter* adapter = nullptr;
    sim::air::MacAddress own{};
};

TEST_F(AirusbAir, JoinsTheOpenNetworkAndPingsTheWiredHost) {
    Join(std::string(conntest::kOpenAp) + conntest::kWiredHost, "velor-lab");
    EXPECT_GE(host.CountOf(ndis::RecordKind::StatusIndication), 1u);
    // Traffic takes nothing from the framework or the USB stack: every buffer, packet and
    // record was allocated at start.
    const std::uint64_t framework = host.AllocationCount(), pool = stack.AllocationCount();
    EXPECT_TRUE(Ping(1));
    EXPECT_TRUE(Ping(2));
    EXPECT_EQ(host.AllocationCount(), framework);
    EXPECT_EQ(stack.AllocationCount(), pool);
    EXPECT_GE(Usb(adapter)->core.datapath.transmitted.frames, 4u);
    // Each received frame is indicated as soon as its read completes, not at a later tick: the
    // IN transfer that carried it left the adapter less than a millisecond earlier.
    const auto& in_times = model.usb().InTimes();
    ASSERT_FALSE(adapter->received().empty());
    for (const ndis::ReceivedFrame& r : adapter->received()) {
        const auto carried = std::upper_bound(in_times.begin(), in_times.end(), r.time);
        ASSERT_NE(carried, in_times.begin());
        EXPECT_LT(r.time - *std::prev(carried), vm::kMillisecond);
    }
    host.Halt(adapter);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbAir, JoinsTheWepNetworkWithTheDriverDoingTheCipher) {
    const std::string key = conntest::kWepKey104;
    SetNumber("WepReq", 6);
    SetNumber("DefaultKeyId", 1);
    SetString("DefaultKeys", key + key + key + key);
    Join(conntest::WepAp("\"" + key + "\""), "velor-wep");
    EXPECT_TRUE(Ping(7));
    // The frames reached the adapter already encrypted, built so in the write buffers.
    bool protected_frame = false;
    for (const Bytes& m : model.usb().OutMessages()) {
        if (m.size() > 60 && m[0] == 0 && m[1] == 0 && (m[15] & 0x40) != 0) protected_frame = true;
    }
    EXPECT_TRUE(protected_frame);
    host.Halt(adapter);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbAir, UnpluggedInTheMiddleOfTrafficLeavesNothingBehind) {
    Join(std::string(conntest::kOpenAp) + conntest::kWiredHost, "velor-lab");
    const sim::air::IpIdentity self{own, conntest::kOwnIp};
    std::vector<ndis::SendTicket*> tickets;
    for (std::uint16_t i = 0; i < 8; ++i) {
        tickets.push_back(Send(sim::air::EchoRequest(self, conntest::kHostMac, conntest::kHostIp,
                                                     0x66, i, Bytes(1400, 0x11))));
    }
    machine.RunFor(3 * vm::kMillisecond);
    model.Unplug();
    machine.RunFor(vm::kSecond);
    const ndis::RequestResult q = host.Query(adapter, 0x0D010206, 4, 3 * vm::kSecond);
    EXPECT_NE(q.status, NDIS_STATUS_SUCCESS);
    host.PnPEvent(adapter, NdisDevicePnPEventSurpriseRemoved);
    host.Halt(adapter);
    for (ndis::SendTicket* t : tickets) EXPECT_TRUE(t->completed);
    EXPECT_TRUE(NothingHeld());
}

}  // namespace
TEST_F(AirusbAir, ZZExperimentUnplugAndHaltAtOnce) {
    Join(std::string(conntest::kOpenAp) + conntest::kWiredHost, "velor-lab");
    machine.RunFor(3 * vm::kMillisecond);
    model.Unplug();
    host.PnPEvent(adapter, NdisDevicePnPEventSurpriseRemoved);
    host.Halt(adapter);
    std::fprintf(stderr, "irps %zu pool %zu alloc %zu inflight %zu\n", stack.OutstandingIrps(),
                 stack.OutstandingPool(), host.OutstandingAllocations(), port.TransfersInFlight());
    machine.RunFor(vm::kSecond);
    std::fprintf(stderr, "later irps %zu pool %zu alloc %zu\n", stack.OutstandingIrps(),
                 stack.OutstandingPool(), host.OutstandingAllocations());
}

}  // namespace bench
