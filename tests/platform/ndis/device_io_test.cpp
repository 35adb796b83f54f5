// User-mode requests on an adapter's device reach the miniport's query handler as the framework
// delivers them.
#include "platform/ndis/ntddndis.h"
#include "tests/fixtures/framework_host_bench.h"
#include "tests/platform/ndis/device_request.h"

using ndis::RecordKind;

namespace {

class DeviceIoTest : public HostTest {
  protected:
    ndis::Adapter* StartWithDevice(const std::string& device_name = "testmini1") {
        EXPECT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
        ndis::AdapterConfig config = Config();
        config.device_name = device_name;
        ndis::Adapter* adapter = host.CreateAdapter(config);
        EXPECT_EQ(machine.devices().Find(device_name), nullptr);  // no device before it runs
        EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
        return adapter;
    }
    std::unique_ptr<vm::DeviceFile> Open(const std::string& name = "TESTMINI1") {
        auto found = machine.devices().Find(name);
        return found == nullptr ? nullptr : found->Open();
    }
};

TEST_F(DeviceIoTest, TheQueryHandlerAnswersAndTheByteCountComesBack) {
    StartWithDevice();
    auto file = Open();
    ASSERT_NE(file, nullptr);
    struct Case {
        const char* what;
        std::uint32_t code;
        std::vector<std::uint8_t> input;
        std::uint32_t length;
        std::uint32_t error;
        std::vector<std::uint8_t> answer;
    };
    const Case cases[] = {
        {"answer",
         IOCTL_NDIS_QUERY_GLOBAL_STATS,
         Code32(testmini::kOidImmediateQuery),
         8,
         vm::kIoSuccess,
         {0x44, 0x33, 0x22, 0x11}},
        {"whole buffer",
         IOCTL_NDIS_QUERY_GLOBAL_STATS,
         Code32(testmini::kOidFillBuffer),
         5,
         vm::kIoSuccess,
         {0x5A, 0x5B, 0x58, 0x59, 0x5E}},
        {"unknown code",
         IOCTL_NDIS_QUERY_GLOBAL_STATS,
         Code32(0x12345678),
         8,
         vm::kIoNotSupported,
         {0x44, 0x33, 0x22, 0x11}},
        {"short buffer",
         IOCTL_NDIS_QUERY_GLOBAL_STATS,
         Code32(testmini::kOidImmediateQuery),
         2,
         vm::kIoInsufficientBuffer,
         {}},
        {"no buffer",
         IOCTL_NDIS_QUERY_GLOBAL_STATS,
         Code32(testmini::kOidImmediateQuery),
         0,
         vm::kIoInsufficientBuffer,
         {}},
        {"code cut short",
         IOCTL_NDIS_QUERY_GLOBAL_STATS,
         {0x02, 0x00, 0x00},
         8,
         vm::kIoInvalidParameter,
         {}},
        {"other control",
         0x00170006,
         Code32(testmini::kOidImmediateQuery),
         8,
         vm::kIoInvalidFunction,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceAnswer answer = SendControl(machine, *file, c.code, c.input, c.length);
        EXPECT_TRUE(answer.completed);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(answer.bytes, c.answer);
    }
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(DeviceIoTest, APendedQueryCompletesOnVirtualTimeAndLaterRequestsWaitTheirTurn) {
    ndis::Adapter* adapter = StartWithDevice();
    auto file = Open();
    auto first = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                                 Code32(testmini::kOidPendingQuery), 4);
    auto second = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                                  Code32(testmini::kOidFillBuffer), 4);
    std::vector<int> order;
    first->OnComplete([&](vm::IoRequest&) { order.push_back(1); });
    second->OnComplete([&](vm::IoRequest&) { order.push_back(2); });
    file->Control(first);
    file->Control(second);
    EXPECT_FALSE(first->completed());
    EXPECT_FALSE(second->completed());
    // The framework's own requests are refused while the device's query pends.
    EXPECT_EQ(host.Query(adapter, testmini::kOidImmediateQuery, 4, 0).status,
              NDIS_STATUS_ADAPTER_NOT_READY);
    machine.RunFor(5 * vm::kMillisecond);
    EXPECT_TRUE(first->completed());
    EXPECT_EQ(first->error(), vm::kIoSuccess);
    EXPECT_EQ(first->bytes(), 4u);
    EXPECT_EQ(le::Get32(first->output(), 0), 0x11223344u);
    machine.RunFor(vm::kMillisecond);
    EXPECT_TRUE(second->completed());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(host.CountOf(RecordKind::QueryComplete), 1u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(DeviceIoTest, HaltWithdrawsTheDeviceAndEndsItsRequests) {
    ndis::Adapter* adapter = StartWithDevice();
    auto file = Open();
    auto pended = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                                  Code32(testmini::kOidPendingQuery), 4);
    auto waiting = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                                   Code32(testmini::kOidImmediateQuery), 4);
    file->Control(pended);
    file->Control(waiting);
    host.Halt(adapter);  // the test miniport cancels its completion timer
    EXPECT_EQ(pended->error(), vm::kIoDeviceNotConnected);
    EXPECT_EQ(waiting->error(), vm::kIoDeviceNotConnected);
    EXPECT_EQ(pended->bytes() + waiting->bytes(), 0u);  // nothing answered
    EXPECT_EQ(Open(), nullptr);
    const DeviceAnswer late = SendControl(machine, *file, IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                          Code32(testmini::kOidImmediateQuery), 4);
    EXPECT_EQ(late.error, vm::kIoDeviceNotConnected);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(DeviceIoTest, AByteCountBeyondTheBufferIsCutAndRecordedAsAFault) {
    host.ExpectFault(vm::FaultKind::kMisuse);
    StartWithDevice();
    auto file = Open();
    const DeviceAnswer answer = SendControl(machine, *file, IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                            Code32(testmini::kOidOverReport), 6);
    EXPECT_EQ(answer.error, vm::kIoSuccess);
    EXPECT_EQ(answer.bytes.size(), 6u);
    EXPECT_EQ(host.FaultCount(), 1u);
}

TEST_F(DeviceIoTest, AdaptersWithoutADeviceNameOrWithATakenOneHaveNoDevice) {
    StartWithDevice();
    ndis::AdapterConfig second = Config();
    second.name = "test#2";
    second.device_name = "testmini1";
    second.resources.list[0].start = kPort + 0x100;
    ndis::Adapter* adapter = host.CreateAdapter(second);
    EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    host.Halt(adapter);
    EXPECT_NE(Open(), nullptr);  // the first adapter's device is left alone
}

TEST_F(DeviceIoTest, TheAdapterInstanceNameIsTheConfiguredOneOrAnOrdinal) {
    EXPECT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
    ndis::Adapter* first = host.CreateAdapter(Config());
    ndis::AdapterConfig named = Config();
    named.adapter_name = "\\Device\\airpci7";
    ndis::Adapter* second = host.CreateAdapter(named);
    for (auto [adapter, expected] :
         {std::pair{first, u"\\DEVICE\\0000"}, std::pair{second, u"\\Device\\airpci7"}}) {
        NDIS_STRING name{};
        ASSERT_EQ(NdisMQueryAdapterInstanceName(&name, adapter->handle()), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(std::u16string(name.Buffer, name.Length / 2), expected);
    }
    EXPECT_EQ(NdisMQueryAdapterInstanceName(nullptr, first->handle()), NDIS_STATUS_FAILURE);
}

}  // namespace

namespace {

std::uintptr_t g_seen = 1;
std::vector<std::uint8_t> g_given;

// Records where the buffer is and what it holds, and turns every byte over.
NDIS_STATUS RecordTheBuffer(NDIS_OID oid, PVOID buffer, ULONG length, PULONG written,
                            PULONG needed) {
    if (oid != 0xFF0000AA) return NDIS_STATUS_INVALID_OID;
    g_seen = reinterpret_cast<std::uintptr_t>(buffer);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    g_given.assign(bytes, bytes + length);
    for (ULONG i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
    *written = *needed = length;
    return NDIS_STATUS_SUCCESS;
}

// The query handler sees the caller's buffer where a mapped user buffer would be, at the caller's
// alignment and with the caller's bytes; what it writes reaches the caller, also when it answers
// later. No buffer stays no buffer.
TEST_F(DeviceIoTest, TheHandlerSeesTheCallersBufferAtItsAlignment) {
    StartWithDevice();
    auto file = Open();
    testmini::knobs().extra_query = RecordTheBuffer;
    const auto send = [&](NDIS_OID oid, std::vector<std::uint8_t> output, std::uint32_t offset) {
        auto request = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS, Code32(oid),
                                                       static_cast<std::uint32_t>(output.size()));
        request->output() = std::move(output);
        request->set_output_alignment(offset);
        file->Control(request);
        machine.RunUntil([&] { return request->completed(); }, vm::kSecond);
        EXPECT_TRUE(request->completed());
        return request;
    };
    for (std::uint32_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        const auto request = send(0xFF0000AA, {1, 2, 3, 4, 5}, offset);
        EXPECT_EQ(g_seen % 8, offset);
        EXPECT_EQ(g_given, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(request->output(), (std::vector<std::uint8_t>{0xFE, 0xFD, 0xFC, 0xFB, 0xFA}));
    }
    send(0xFF0000AA, {}, 3);
    EXPECT_EQ(g_seen, 0u);
    const auto pended = send(testmini::kOidPendingQuery, std::vector<std::uint8_t>(4), 5);
    EXPECT_EQ(le::Get32(pended->output(), 0), 0x11223344u);
    testmini::knobs().extra_query = nullptr;
    EXPECT_EQ(host.FaultCount(), 0u);
}

}  // namespace
