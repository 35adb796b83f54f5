// airusb's miniport lifecycle through the framework host: registration and its fallback,
// Initialize with its log entries and unwinding, the timers, reset, PnP events, shutdown, halt,
// and the adapter unplugged at every transfer of a start, a query, a set and a send.
#include "core/requests/oids.h"
#include "tests/airusb/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr ULONG kOutOfResources = 0xC0001389;
constexpr ULONG kMissingParameter = 0xC0001393;
constexpr ULONG kAdapterNotFound = 0xC000138B;

Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// An Ethernet frame of `payload` bytes to the access point's network.
std::vector<Bytes> Frame(std::size_t payload = 64) {
    Bytes f(14 + payload, 0x5A);
    const Bytes head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x08, 0x00};
    std::copy(head.begin(), head.end(), f.begin());
    return {f};
}

TEST_F(AirusbTest, StartsOnTheAdapterAndHaltsClean) {
    ndis::Adapter* a = Start();
    EXPECT_EQ(a->attribute_flags, 0x1A0u);
    EXPECT_EQ(a->hang_check_seconds, 10u);
    EXPECT_EQ(a->adapter_type, NdisInterfaceInternal);
    EXPECT_EQ(airusb::g_driver.adapter_count, 1u);
    EXPECT_EQ(a->shutdown_handler, nullptr);  // a 5.1 miniport names it in its record
    EXPECT_TRUE(ErrorLog().empty());
    machine.RunFor(3 * vm::kSecond);
    host.Halt(a);
    EXPECT_EQ(airusb::g_driver.adapter_count, 0u);
    EXPECT_TRUE(NothingHeld());
}

class Registration : public AirusbTest {
  protected:
    Registration() { load_driver = false; }
};

TEST_F(Registration, AFrameworkWithoutNdis51GetsA50DriverThatRegistersItsShutdownHandler) {
    host.RefuseNdis51(true);
    ASSERT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_SUCCESS);
    const auto registered = host.RecordsOf(ndis::RecordKind::DriverRegistered);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].values, (std::vector<ULONG>{5, 0}));
    ndis::Adapter* a = Start();
    EXPECT_NE(a->shutdown_handler, nullptr);
    const ndis::RequestResult version = host.Query(a, core::OID_GEN_DRIVER_VERSION, 2);
    EXPECT_EQ(version.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(version.buffer, (Bytes{0x00, 0x05}));
    host.Halt(a);
    EXPECT_EQ(a->shutdown_handler, nullptr);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(Registration, ANdis51FrameworkGetsDriverVersion0501) {
    ASSERT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_SUCCESS);
    ndis::Adapter* a = Start();
    const ndis::RequestResult version = host.Query(a, core::OID_GEN_DRIVER_VERSION, 4);
    EXPECT_EQ(version.bytes_done, 2u);
    EXPECT_EQ(version.buffer, (Bytes{0x01, 0x05, 0, 0}));
    host.Halt(a);
}

TEST_F(Registration, BothRegistrationsRefusedLogsAndFails) {
    host.RefuseNdis51(true);
    host.RefuseNextRegistration(NDIS_STATUS_BAD_CHARACTERISTICS);
    EXPECT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_FAILURE);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::RegistrationRefused), 2u);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::WrapperTerminated), 1u);
    EXPECT_EQ(ErrorLog(), (std::vector<std::pair<ULONG, std::vector<ULONG>>>{
                              {NDIS_ERROR_CODE_DRIVER_FAILURE, {7, 0x1700}}}));
}

TEST_F(AirusbTest, AMediumArrayWithout8023AllocatesNothing) {
    ndis::AdapterConfig config;
    config.name = kName;
    config.driver = "airusb";
    config.registry_key = lab::ParametersKey(kName);
    config.physical_device = port.DeviceObject();
    config.media = {NdisMediumWan};
    EXPECT_EQ(host.Initialize(host.CreateAdapter(config)), NDIS_STATUS_UNSUPPORTED_MEDIA);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbTest, WithoutAPhysicalDeviceInitializeLogsAndFrees) {
    ndis::AdapterConfig config;
    config.name = kName;
    config.driver = "airusb";
    config.registry_key = lab::ParametersKey(kName);
    EXPECT_EQ(host.Initialize(host.CreateAdapter(config)), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_EQ(ErrorLog(),
              (std::vector<std::pair<ULONG, std::vector<ULONG>>>{{kMissingParameter, {1}}}));
    EXPECT_TRUE(NothingHeld());
}

// Every framework allocation and every pool block or packet of Initialize fails in turn: each
// failure logs what it should, returns a failure and leaves nothing held.
TEST_F(AirusbTest, FailingEachAllocationOfInitializeInTurnLeavesNothingHeld) {
    std::uint64_t host_failures = 0, stack_failures = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::uint64_t fail = 0;; ++fail) {
            host.ClearRecords();
            const std::uint64_t host_base = host.AllocationCount();
            const std::uint64_t stack_base = stack.AllocationCount();
            if (round == 0) {
                host.SetAllocationFailure(
                    [=](UINT, std::uint64_t i) { return i == host_base + fail; });
            } else {
                stack.SetAllocationFailure([=](std::uint64_t i) { return i == stack_base + fail; });
            }
            ndis::Adapter* a = Create();
            const NDIS_STATUS status = host.Initialize(a);
            host.SetAllocationFailure(nullptr);
            stack.SetAllocationFailure(nullptr);
            if (status == NDIS_STATUS_SUCCESS) {
                host.Halt(a);
                ASSERT_TRUE(NothingHeld());
                break;
            }
            ++(round == 0 ? host_failures : stack_failures);
            EXPECT_TRUE(NothingHeld()) << round << " " << fail;
            const auto log = ErrorLog();
            ASSERT_FALSE(log.empty()) << round << " " << fail;
            if (round == 1) {
                EXPECT_EQ(log.back().first, kAdapterNotFound);
            }
            ASSERT_LT(fail, 60u);
        }
    }
    EXPECT_GE(host_failures, 3u);   // context, workspace, BSS list at least
    EXPECT_GE(stack_failures, 3u);  // bus, its buffers, their packets at least
}

TEST_F(AirusbTest, TheFirstAllocationsFailingLogOutOfResources) {
    host.SetAllocationFailure([](UINT, std::uint64_t i) { return i == 0; });
    EXPECT_NE(host.Initialize(Create()), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ErrorLog(),
              (std::vector<std::pair<ULONG, std::vector<ULONG>>>{{kOutOfResources, {6, 0x300}}}));
}

TEST_F(AirusbTest, AnAdapterThatNeverAnswersTheMacStartIsStoppedAndFreed) {
    model.usb().faults().drop_responses = -1;
    EXPECT_EQ(host.Initialize(Create()), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_TRUE(NothingHeld());
}

// The adapter on its own USB port, booted from its flash with `firmware`.
struct OtherAdapter {
    OtherAdapter(vm::Machine& machine, usb::UsbStack& stack, sim::adapter::FirmwareState firmware)
        : model(machine, Options(firmware)), port(stack, &model.device()) {}
    static sim::adapter::UsbAdapterOptions Options(sim::adapter::FirmwareState firmware) {
        sim::adapter::UsbAdapterOptions o;
        o.chip.power_on = firmware;
        return o;
    }
    sim::adapter::UsbAdapter model;
    usb::UsbPort port;
};

TEST_F(AirusbTest, AnAdapterRunningNoFirmwareIsNotStarted) {
    OtherAdapter bare(machine, stack, sim::adapter::FirmwareState::kNone);
    SetNumber("LoadFirmware", 1);
    SetNumber("PlatformID", 1);
    ndis::Adapter* a = Create();
    a->config.physical_device = bare.port.DeviceObject();
    EXPECT_EQ(host.Initialize(a), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbTest, AnAdapterOnItsPrimaryFirmwareGetsTheStationImageAndStarts) {
    OtherAdapter primary(machine, stack, sim::adapter::FirmwareState::kPrimary);
    SetNumber("LoadFirmware", 1);
    ndis::Adapter* a = Create();
    a->config.physical_device = primary.port.DeviceObject();
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(primary.model.chip().Firmware(), sim::adapter::FirmwareState::kStation);
    // Memory messages carried the image; none of them wrote a bootstrap or primary image.
    std::size_t memory_writes = 0;
    for (const Bytes& m : primary.model.usb().OutMessages()) {
        if (m.size() >= 2 && m[0] == 0x04 && m[1] == 0x00) ++memory_writes;
    }
    EXPECT_GT(memory_writes, 0u);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbTest, ResetAbandonsTheRequestCompletesQueuedSendsAndKeepsTheMacRunning) {
    ndis::Adapter* a = Start();
    model.usb().faults().drop_responses = -1;
    const ndis::RequestResult r = host.Query(a, core::OID_802_11_RSSI, 4, 10 * vm::kMillisecond);
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_SUCCESS);
    const auto resets = host.RecordsOf(ndis::RecordKind::ResetComplete);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].values, (std::vector<ULONG>{0}));  // no addressing reset
    EXPECT_EQ(Usb(a)->request_countdown, -1);
    EXPECT_EQ(Usb(a)->core.StepMarker, 0u);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

struct PowerCase {
    std::uint32_t ps_mode;
    std::uint32_t information;
    std::uint16_t written;
};

class PowerProfile : public AirusbTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerProfile, WritesThePowerManagementRecord) {
    SetNumber("PSMode", GetParam().ps_mode);
    ndis::Adapter* a = Start();
    host.PnPEvent(a, NdisDevicePnPEventPowerProfileChanged, Le32(GetParam().information));
    std::vector<std::uint16_t> data;
    model.chip().ReadRecord(0xFC09, &data);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], GetParam().written);
    EXPECT_EQ(Usb(a)->power_profile, GetParam().information == 0 ? 2u : 1u);
    host.Halt(a);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerProfile,
                         ::testing::Values(PowerCase{3, 0, 1}, PowerCase{3, 1, 0},
                                           PowerCase{1, 0, 0}, PowerCase{2, 1, 1}));

TEST_F(AirusbTest, SendPacketsWhileDisconnectedCompletesEachAtOnceAsDiscarded) {
    ndis::Adapter* a = Start();
    ndis::SendTicket* t1 = host.Send(a, Frame());
    ndis::SendTicket* t2 = host.Send(a, Frame());
    EXPECT_TRUE(t1->completed && t2->completed);
    EXPECT_EQ(t1->status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Usb(a)->core.datapath.sends_discarded, 2u);
    host.Halt(a);
}

TEST_F(AirusbTest, AQueryTheDeviceNeverAnswersFailsAfterTheCountdown) {
    ndis::Adapter* a = Start();
    model.usb().faults().drop_responses = -1;
    const vm::Nanoseconds begin = machine.Now();
    const ndis::RequestResult r = host.Query(a, core::OID_802_11_RSSI, 4, 3 * vm::kSecond);
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_DEVICE_FAILED);
    // The 100 ms countdown reaches 0 at the first tick and the request goes at the second.
    EXPECT_GT(machine.Now() - begin, 1 * vm::kSecond);
    EXPECT_LE(machine.Now() - begin, 2 * vm::kSecond);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbTest, ShutdownClosesEveryPathWithoutFreeing) {
    ndis::Adapter* a = Start();
    host.Shutdown(a);
    EXPECT_EQ(Usb(a)->core.access_gate, 0x3F);
    EXPECT_EQ(Usb(a)->core.link_state, 0);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// The adapter leaves at the k-th transfer of a start, a query, a set and a send: no crash, no
// leak, every send completed once, every request finished.
class UnplugAtEachTransfer : public AirusbTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnplugAtEachTransfer, LeavesNothingBehind) {
    model.usb().faults().unplug_at_transfer = static_cast<std::uint64_t>(GetParam());
    ndis::Adapter* a = Create();
    if (host.Initialize(a) != NDIS_STATUS_SUCCESS) {
        EXPECT_TRUE(NothingHeld()) << host.OutstandingAllocations() << " "
                                   << stack.OutstandingPool() << " " << stack.OutstandingIrps();
        return;
    }
    const ndis::RequestResult q = host.Query(a, core::OID_802_11_RSSI, 4, 3 * vm::kSecond);
    EXPECT_NE(q.status, NDIS_STATUS_PENDING);
    const ndis::RequestResult s =
        host.Set(a, core::OID_GEN_CURRENT_PACKET_FILTER, Le32(0x0B), 3 * vm::kSecond);
    EXPECT_NE(s.status, NDIS_STATUS_PENDING);
    Usb(a)->core.media_disconnected = 0;  // let the frame go to the pump
    ndis::SendTicket* t = host.Send(a, Frame());
    machine.RunFor(2 * vm::kSecond);
    if (!model.usb().Plugged()) host.PnPEvent(a, NdisDevicePnPEventSurpriseRemoved);
    host.Halt(a);
    EXPECT_TRUE(t->completed);
    EXPECT_TRUE(NothingHeld());
}

INSTANTIATE_TEST_SUITE_P(Steps, UnplugAtEachTransfer, ::testing::Range(1, 90));

}  // namespace
}  // namespace bench

namespace bench {
namespace {

// Without a network the first periodic tick reports the medium disconnected, once.
TEST_F(AirusbTest, TheFirstTickReportsADisconnectedMediumOnce) {
    ndis::Adapter* a = Start();
    const auto disconnects = [&] {
        std::size_t n = 0;
        for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication))
            n += r.status == NDIS_STATUS_MEDIA_DISCONNECT ? 1 : 0;
        return n;
    };
    EXPECT_EQ(disconnects(), 0u);
    machine.RunFor(vm::kSecond + vm::kMillisecond);
    EXPECT_EQ(disconnects(), 1u);
    machine.RunFor(3 * vm::kSecond);
    EXPECT_EQ(disconnects(), 1u);
    host.Halt(a);
}

}  // namespace
}  // namespace bench
