// airusb on the air of a scenario: the USB adapter loads its firmware, joins "velor-lab", pings the
// wired host, joins the WEP network with the driver doing the cipher, and is unplugged in the
// middle of traffic.
#include <algorithm>
#include <iterator>

#include "core/chip_codes.h"
#include "core/private/private_oids.h"
#include "tests/fixtures/airusb_air_bench.h"

namespace bench {
namespace {

TEST_F(AirusbAir, JoinsTheOpenNetworkAndPingsTheWiredHost) {
    Join(std::string(airbench::kOpenAp) + airbench::kWiredHost, "velor-lab");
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
    const std::string key = airbench::kWepKey104;
    SetNumber("WepReq", 6);
    SetNumber("DefaultKeyId", 1);
    SetString("DefaultKeys", key + key + key + key);
    Join(airbench::WepAp("\"" + key + "\""), "velor-wep");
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
    Join(std::string(airbench::kOpenAp) + airbench::kWiredHost, "velor-lab");
    const sim::air::IpIdentity self{own, airbench::kOwnIp};
    std::vector<ndis::SendTicket*> tickets;
    for (std::uint16_t i = 0; i < 8; ++i) {
        tickets.push_back(Send(sim::air::EchoRequest(self, airbench::kHostMac, airbench::kHostIp,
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

// Radio Off is remembered as EnableRadio 0. The next start keeps the adapter (and with it the tray
// icon) with its radio off, also after a reset; radio on from the applets then brings the link up.
// Parameter: the adapter runs its primary and is given the station image at start.
class AirusbRadioOff : public AirusbAir, public ::testing::WithParamInterface<bool> {};

TEST_P(AirusbRadioOff, TheAdapterStartsAndRadioOnBringsTheLinkUp) {
    sim::adapter::UsbAdapterOptions options;
    options.chip.power_on =
        GetParam() ? sim::adapter::FirmwareState::kPrimary : sim::adapter::FirmwareState::kStation;
    sim::adapter::UsbAdapter card(machine, options);
    usb::UsbPort card_port(stack, &card.device());
    lab::ScenarioResult r =
        lab::LoadScenarioText(std::string(airbench::kOpenAp) + airbench::kWiredHost);
    ASSERT_TRUE(r.scenario.has_value()) << r.error;
    world = lab::BuildAir(machine, *r.scenario);
    radio = world->medium().Attach(kName, card.listener(), 1);
    card.AttachRadio(radio.get());
    SetString("SSID", "velor-lab");
    SetNumber("EnableRadio", 0);
    SetNumber("LoadFirmware", GetParam() ? 1 : 0);
    adapter = Create();
    adapter->config.physical_device = card_port.DeviceObject();
    ASSERT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(ErrorLog().empty());
    EXPECT_EQ(card.chip().Firmware(), sim::adapter::FirmwareState::kStation);
    airusb::UsbAdapter* usb = Usb(adapter);
    machine.RunFor(3 * vm::kSecond);
    EXPECT_EQ(usb->core.link_state, core::kLinkRadioOff);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 0u);
    host.Reset(adapter);
    machine.RunFor(2 * vm::kSecond);
    EXPECT_EQ(usb->core.link_state, core::kLinkRadioOff);
    const std::vector<std::uint8_t> on{1, 0, 0, 0};
    EXPECT_EQ(host.Query(adapter, core::OID_AIR_SET_RADIO, on, 5 * vm::kSecond).status,
              NDIS_STATUS_SUCCESS);
    machine.RunFor(3 * vm::kSecond);
    EXPECT_EQ(usb->core.link_state, 1);
    EXPECT_EQ(world->FindAccessPoint("velor-lab")->AssociatedCount(), 1u);
    std::copy_n(usb->core.connection.current_address, 6, own.begin());
    usb->core.datapath.packet_filter = 0x0B;
    EXPECT_TRUE(Ping(1));
    host.Halt(adapter);
    EXPECT_TRUE(NothingHeld());
    EXPECT_EQ(card.Unexpected().Total(), 0u) << card.Unexpected().Describe();
}

INSTANTIATE_TEST_SUITE_P(Firmware, AirusbRadioOff, ::testing::Bool(), [](const auto& firmware) {
    return firmware.param ? std::string("Downloaded") : std::string("Station");
});

}  // namespace
TEST_F(AirusbAir, ZZExperimentUnplugAndHaltAtOnce) {
    Join(std::string(airbench::kOpenAp) + airbench::kWiredHost, "velor-lab");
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
