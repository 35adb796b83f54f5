// airusb on the air of a scenario: the bench of tests/airusb/airusb_bench.h with a medium, the
// scenario's access points and wired host, and a ping through them.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lab/scenario/air_world.h"
#include "lab/scenario/scenario.h"
#include "sim/air/ip_host.h"
#include "tests/airusb/airusb_bench.h"
#include "tests/connection/air_bench.h"

namespace bench {

using sim::air::Bytes;
using sim::air::EthernetFrame;

// Puts the USB adapter of the base bench on a simulated medium built from scenario text, and
// exchanges Ethernet frames through it. Join comes first: it fills the world, radio, adapter and
// own address that Send, Received and Ping then use. Time moves only where the helpers run the
// machine, so Send by itself returns without waiting for an answer.
class AirusbAir : public AirusbTest {
  protected:
    void TearDown() override {
        AirusbTest::TearDown();
        // Checked after the base teardown, so whatever that step adds to the tally counts too.
        EXPECT_EQ(model.Unexpected().Total(), 0u) << model.Unexpected().Describe();
    }
    void Join(const std::string& toml, const char* ssid, int seconds = 3) {
        lab::ScenarioResult r = lab::LoadScenarioText(toml);
        ASSERT_TRUE(r.scenario.has_value()) << r.error;
        world = lab::BuildAir(machine, *r.scenario);
        radio = world->medium().Attach(kName, model.listener(), 1);
        model.AttachRadio(radio.get());
        // The radio and the SSID are both in place before Start, and the run that follows gives
        // the driver time to link.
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
        // The payload repeats the low byte of the sequence: 7 gives 48 bytes of 0x07, 0x0107 gives
        // the same.
        const Bytes data(48, static_cast<std::uint8_t>(sequence));
        Send(sim::air::EchoRequest(self, conntest::kHostMac, conntest::kHostIp, 0x55, sequence,
                                   data));
        machine.RunFor(vm::kSecond / 5);
        for (const EthernetFrame& e : Received()) {
            auto reply = sim::air::ParseEchoReply(e);
            // Ping clears no earlier frames, so the sequence must differ between calls or an old
            // reply could match.
            if (reply && reply->sequence == sequence && reply->data == data) return true;
        }
        return false;
    }

    std::unique_ptr<lab::AirWorld> world;
    // Declared after world, so it is destroyed before the medium it was attached to.
    std::unique_ptr<sim::RadioPort> radio;
    ndis::Adapter* adapter = nullptr;
    sim::air::MacAddress own{};
};

}  // namespace bench
