// A fault of one bulk pipe on airusb: the adapter is not gone, nothing passes for done while the
// pipe is failed, the hang check reports it and the reset reopens the bus; traffic then flows
// again. A removed adapter, by contrast, reads as removed and is never reset.
#include <string>

#include "core/bus_operations.h"
#include "core/requests/oids.h"
#include "tests/fixtures/airusb_air_bench.h"

namespace bench {
namespace {

constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kBulkOut = 0x02;
constexpr vm::Nanoseconds kHangCheck = 10 * vm::kSecond;  // the interval the driver declares

struct PipeFault {
    const char* name;
    std::uint8_t endpoint;
    vm::UsbOutcome outcome;
};

class AirusbPipeFault : public AirusbAir, public ::testing::WithParamInterface<PipeFault> {
  protected:
    std::size_t Count(ndis::RecordKind kind) { return host.CountOf(kind); }
    const airusb::UsbBusContext& Bus() { return *airusb::BusOf(Usb(adapter)); }
    EthernetFrame Echo(std::uint16_t sequence) {
        const sim::air::IpIdentity self{own, airbench::kOwnIp};
        return sim::air::EchoRequest(self, airbench::kHostMac, airbench::kHostIp, 0x77, sequence,
                                     Bytes(32, 0x5A));
    }
};

TEST_P(AirusbPipeFault, IsReportedByTheHangCheckAndEndedByTheReset) {
    Join(std::string(airbench::kOpenAp) + airbench::kWiredHost, "velor-lab");
    ASSERT_TRUE(Ping(1));
    model.usb().faults().pipe_outcome[GetParam().endpoint] = GetParam().outcome;
    model.usb().faults().pipe_fault_count[GetParam().endpoint] = 1;
    // Traffic starts the transfer that fails.
    for (std::uint16_t i = 0; i < 3 && !Bus().pipe_failed; ++i) {
        Send(Echo(100 + i));
        machine.RunFor(vm::kSecond / 5);
    }
    ASSERT_EQ(Bus().pipe_failed, 1);
    EXPECT_FALSE(core::Chip(&Usb(adapter)->core).IsChipUnavailable(&Usb(adapter)->core));

    // Nothing passes for done: a query and a set that need the chip fail, a send fails.
    const ndis::RequestResult q = host.Query(adapter, OID_802_11_RSSI, 4, kHangCheck);
    EXPECT_EQ(q.status, NDIS_STATUS_FAILURE);
    const ndis::RequestResult s =
        host.Set(adapter, OID_802_3_CURRENT_ADDRESS, Bytes(own.begin(), own.end()), kHangCheck);
    EXPECT_EQ(s.status, NDIS_STATUS_FAILURE);
    const std::size_t out_before = model.usb().OutMessages().size();
    ndis::SendTicket* t = Send(Echo(200));
    machine.RunFor(vm::kMillisecond);
    EXPECT_TRUE(t->completed);
    EXPECT_EQ(t->status, NDIS_STATUS_FAILURE);
    EXPECT_EQ(model.usb().OutMessages().size(), out_before);

    const std::size_t resets = Count(ndis::RecordKind::ResetComplete);
    machine.RunFor(kHangCheck + vm::kSecond);
    EXPECT_EQ(Count(ndis::RecordKind::HangDetected), 1u);
    ASSERT_EQ(Count(ndis::RecordKind::ResetComplete), resets + 1);
    EXPECT_EQ(host.RecordsOf(ndis::RecordKind::ResetComplete).back().status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Bus().pipe_failed, 0);
    EXPECT_EQ(Bus().open, 1);

    EXPECT_TRUE(Ping(2));
    EXPECT_EQ(host.Query(adapter, OID_802_11_RSSI, 4, kHangCheck).status, NDIS_STATUS_SUCCESS);
    // Once mended, the next check finds nothing.
    machine.RunFor(kHangCheck);
    EXPECT_EQ(Count(ndis::RecordKind::HangDetected), 1u);
    host.Halt(adapter);
    EXPECT_TRUE(NothingHeld());
}

INSTANTIATE_TEST_SUITE_P(
    EachPipeAndFault, AirusbPipeFault,
    ::testing::Values(PipeFault{"in_stall", kBulkIn, vm::UsbOutcome::kStall},
                      PipeFault{"in_no_handshake", kBulkIn, vm::UsbOutcome::kNotResponding},
                      PipeFault{"in_babble", kBulkIn, vm::UsbOutcome::kBabble},
                      PipeFault{"out_stall", kBulkOut, vm::UsbOutcome::kStall},
                      PipeFault{"out_no_handshake", kBulkOut, vm::UsbOutcome::kNotResponding},
                      PipeFault{"out_babble", kBulkOut, vm::UsbOutcome::kBabble}),
    [](const auto& test) { return std::string(test.param.name); });

// Without a network nothing comes in: the read stays in flight when the OUT pipe stalls, and
// the reset waits for its cancel to end before it reopens the bus.
TEST_F(AirusbTest, AResetWaitsForTheTransferStillInFlightAndThenReadsAgain) {
    ndis::Adapter* a = Start();
    core::AdapterContext* c = &Usb(a)->core;
    const airusb::UsbBusContext* bus = airusb::BusOf(Usb(a));
    model.usb().faults().pipe_outcome[kBulkOut] = vm::UsbOutcome::kStall;
    model.usb().faults().pipe_fault_count[kBulkOut] = 1;
    // The request whose write failed is dropped and ends with its countdown.
    EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4, 3 * vm::kSecond).status, NDIS_STATUS_DEVICE_FAILED);
    ASSERT_EQ(bus->pipe_failed, 1);
    ASSERT_EQ(bus->read_in_flight, 1);

    // The single-packet entry answers a send that cannot go with failure.
    c->media_disconnected = 0;
    c->access_gate = static_cast<USHORT>(c->access_gate & ~core::kGateDataPath);
    a->attribute_flags &= ~static_cast<ULONG>(NDIS_ATTRIBUTE_DESERIALIZE);
    const std::size_t out_before = model.usb().OutMessages().size();
    ndis::SendTicket* t = host.Send(a, {Bytes(60, 0x5A)});
    EXPECT_TRUE(t->completed);
    EXPECT_EQ(t->status, NDIS_STATUS_FAILURE);
    EXPECT_EQ(model.usb().OutMessages().size(), out_before);
    c->media_disconnected = 1;

    const std::size_t resets = host.CountOf(ndis::RecordKind::ResetComplete);
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_PENDING);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::ResetComplete), resets);
    machine.RunFor(10 * vm::kMillisecond);
    ASSERT_EQ(host.CountOf(ndis::RecordKind::ResetComplete), resets + 1);
    EXPECT_EQ(host.RecordsOf(ndis::RecordKind::ResetComplete).back().status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(bus->pipe_failed, 0);
    EXPECT_EQ(bus->read_in_flight, 1);  // reading again before anything is written
    EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4).status, NDIS_STATUS_SUCCESS);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// The framework's word is enough: no transfer needs to have failed first.
TEST_F(AirusbTest, TheSurpriseRemovalEventMarksTheAdapterRemoved) {
    ndis::Adapter* a = Start();
    host.PnPEvent(a, NdisDevicePnPEventSurpriseRemoved);
    EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4).status, NDIS_STATUS_ADAPTER_REMOVED);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbAir, ARemovedAdapterReadsAsRemovedAndIsNeverReset) {
    Join(std::string(airbench::kOpenAp) + airbench::kWiredHost, "velor-lab");
    model.Unplug();
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(host.Query(adapter, OID_802_11_RSSI, 4).status, NDIS_STATUS_ADAPTER_REMOVED);
    machine.RunFor(kHangCheck + vm::kSecond);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::HangDetected), 0u);
    host.PnPEvent(adapter, NdisDevicePnPEventSurpriseRemoved);
    host.Halt(adapter);
    EXPECT_TRUE(NothingHeld());
}

}  // namespace
}  // namespace bench
