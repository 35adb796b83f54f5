// The Win9x bridge: drivers find and register with it, user mode selects an adapter through it
// and its queries reach the query handler directly; completions offered to the bridge end its own
// requests only.
#include "platform/bridge/bridge.h"

#include "platform/ndis/ntddndis.h"
#include "tests/fixtures/framework_host_bench.h"
#include "tests/platform/ndis/device_request.h"

using ndis::RecordKind;

namespace {

std::vector<std::uint8_t> Text(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

class BridgeTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        testmini::knobs().use_bridge = true;
    }
    std::unique_ptr<vm::DeviceFile> OpenBridge() {
        auto found = machine.devices().Find("airgate");
        return found == nullptr ? nullptr : found->Open();
    }
    DeviceAnswer Select(vm::DeviceFile& file, const std::string& instance) {
        return SendControl(machine, file, bridge::kIoctlSelectAdapter, Text(instance), 4);
    }
    DeviceAnswer Ask(vm::DeviceFile& file, NDIS_OID oid, std::uint32_t length = 4) {
        return SendControl(machine, file, IOCTL_NDIS_QUERY_GLOBAL_STATS, Code32(oid), length);
    }
};

TEST_F(BridgeTest, WithoutABridgeTheDriverRunsUnregistered) {
    Start();
    EXPECT_FALSE(VxdLoaderLoadDevice(bridge::kBridgeFileName));
    EXPECT_EQ(AirgateGetVersion(), 0u);
    EXPECT_EQ(testmini::last_context()->bridge, nullptr);
    EXPECT_EQ(machine.devices().Find(bridge::kBridgeDeviceName), nullptr);
}

TEST_F(BridgeTest, TheBridgeLoadsOnlyByItsNameAndReportsItsVersionOnceLoaded) {
    bridge::Win9xBridge installed(machine);
    EXPECT_EQ(AirgateGetVersion(), 0u);
    EXPECT_FALSE(VxdLoaderLoadDevice("OTHER.vxd"));
    EXPECT_EQ(AirgateRegister(nullptr, "0000", "x", nullptr), nullptr);
    EXPECT_TRUE(VxdLoaderLoadDevice("airgate.VXD"));
    EXPECT_EQ(AirgateGetVersion(), bridge::kBridgeVersion);
    installed.SetVersion(0x200);
    Start();  // the test driver wants version 0x300
    EXPECT_EQ(testmini::last_context()->bridge, nullptr);
}

TEST_F(BridgeTest, ASelectedAdapterAnswersAsThroughTheFramework) {
    bridge::Win9xBridge installed(machine);
    Start();
    ASSERT_NE(testmini::last_context()->bridge, nullptr);
    ASSERT_EQ(installed.Adapters().size(), 1u);
    EXPECT_EQ(installed.Adapters()[0].instance, "0000");
    EXPECT_EQ(installed.Adapters()[0].description, testmini::kBridgeDescription);

    auto file = OpenBridge();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Ask(*file, testmini::kOidImmediateQuery).error, vm::kIoNotReady);
    EXPECT_EQ(Select(*file, "0001").bytes, Code32(0));
    EXPECT_EQ(Select(*file, "0000").bytes, Code32(1));

    const DeviceAnswer immediate = Ask(*file, testmini::kOidImmediateQuery);
    EXPECT_EQ(immediate.error, vm::kIoSuccess);
    EXPECT_EQ(immediate.bytes, Code32(0x11223344));
    EXPECT_EQ(Ask(*file, testmini::kOidImmediateQuery, 2).error, vm::kIoInsufficientBuffer);
    EXPECT_EQ(Ask(*file, 0x12345678).error, vm::kIoNotSupported);

    // A pended query is completed through the bridge, never through the framework.
    const DeviceAnswer pended = Ask(*file, testmini::kOidPendingQuery);
    EXPECT_EQ(pended.error, vm::kIoSuccess);
    EXPECT_EQ(pended.bytes, Code32(0x11223344));
    EXPECT_EQ(installed.completions_taken(), 1u);
    EXPECT_EQ(host.CountOf(RecordKind::QueryComplete), 0u);

    // The framework's own pended query is offered to the bridge, refused, and completed as usual.
    ndis::Adapter* adapter = host.FindAdapter(testmini::last_context()->handle);
    EXPECT_EQ(host.Query(adapter, testmini::kOidPendingQuery, 4).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(installed.completions_offered(), 2u);
    EXPECT_EQ(installed.completions_taken(), 1u);
    EXPECT_EQ(host.CountOf(RecordKind::QueryComplete), 1u);

    SendControl(machine, *file, bridge::kIoctlReleaseAdapter, {}, 0);
    EXPECT_EQ(Ask(*file, testmini::kOidImmediateQuery).error, vm::kIoNotReady);
    EXPECT_EQ(SendControl(machine, *file, 0x0B0B0018, {}, 4).error, vm::kIoInvalidFunction);
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(BridgeTest, OneQueryAtATimePerAdapterAndHaltEndsTheSelection) {
    bridge::Win9xBridge installed(machine);
    ndis::Adapter* adapter = Start();
    auto file = OpenBridge();
    Select(*file, "0000");
    auto pended = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                                  Code32(testmini::kOidPendingQuery), 4);
    file->Control(pended);
    EXPECT_FALSE(pended->completed());
    EXPECT_EQ(Ask(*file, testmini::kOidImmediateQuery).error, vm::kIoBusy);
    host.Halt(adapter);
    EXPECT_EQ(pended->error(), vm::kIoDeviceNotConnected);
    EXPECT_TRUE(installed.Adapters().empty());
    EXPECT_EQ(Ask(*file, testmini::kOidImmediateQuery).error, vm::kIoNotReady);
    EXPECT_EQ(AirgateCompleteRequest(pended.get(), NDIS_STATUS_SUCCESS), 0u);
}

TEST_F(BridgeTest, TheListingHoldsPairsAndAnEmptyStringAndStopsWhereTheBufferEnds) {
    bridge::Win9xBridge installed(machine);
    VxdLoaderLoadDevice(bridge::kBridgeFileName);
    int contexts[2];
    const W_QUERY_INFORMATION_HANDLER succeed = [](NDIS_HANDLE, NDIS_OID, PVOID, ULONG, PULONG,
                                                   PULONG) { return NDIS_STATUS_SUCCESS; };
    ASSERT_NE(AirgateRegister(&contexts[0], "0000", "first card", succeed), nullptr);
    ASSERT_NE(AirgateRegister(&contexts[1], "0003", "second", succeed), nullptr);
    auto file = OpenBridge();
    const std::string both = std::string(
        "0000\0first card\0"
        "0003\0second\0\0",
        29);
    struct Case {
        std::uint32_t capacity;
        std::uint32_t error;
        std::string listing;
    };
    const Case cases[] = {
        {2048, vm::kIoSuccess, both},
        {29, vm::kIoSuccess, both},
        {28, vm::kIoSuccess, std::string("0000\0first card\0\0", 17)},
        {16, vm::kIoSuccess, std::string(1, '\0')},
        {0, vm::kIoInsufficientBuffer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const DeviceAnswer answer =
            SendControl(machine, *file, bridge::kIoctlListAdapters, {}, c.capacity);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(std::string(answer.bytes.begin(), answer.bytes.end()), c.listing);
    }
    installed.RefuseRegistrations(true);
    EXPECT_EQ(AirgateRegister(&contexts[1], "0004", "third", succeed), nullptr);
}

}  // namespace
