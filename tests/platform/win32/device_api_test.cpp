// Devices opened by name: blocking and overlapped I/O controls reach the framework host's adapter
// devices and the Win9x bridge.
#include <cstring>

#include "platform/bridge/bridge.h"
#include "platform/ndis/ntddndis.h"
#include "platform/win32/system.h"
#include "tests/fixtures/framework_host_bench.h"
#include "tests/fixtures/held_device.h"

namespace {

// Opens devices by name through the Win32 file calls and checks what DeviceIoControl and
// GetOverlappedResult return, write and wait for. SetUp brings up one adapter under a braced name;
// the tests reach it by path, or add a held device whose requests stay pending until a scheduled
// callback answers them. Time is the machine's own clock, which moves while a call waits, so
// durations are compared exactly. For the same reason an answer has to be scheduled before the
// blocking call that needs it.
class DeviceApiTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
        ndis::AdapterConfig config = Config();
        config.device_name = "{11111111-2222-3333-4444-555555555555}";
        adapter = host.CreateAdapter(config);
        ASSERT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    }
    HANDLE Open(const char* path, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        return CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    static constexpr const char* kPath = "\\\\.\\{11111111-2222-3333-4444-555555555555}";

    win32::System system{machine, win32::Platform::Win2000};
    ndis::Adapter* adapter = nullptr;
};

TEST_F(DeviceApiTest, ABlockingRequestWaitsForThePendedAnswer) {
    HANDLE file = Open(kPath);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ULONG oid = testmini::kOidPendingQuery;
    std::uint8_t out[8];
    // Filler that shows afterwards which bytes the call left alone; returned starts at 99 for the
    // same purpose.
    std::memset(out, 0xEE, sizeof out);
    DWORD returned = 99;
    const vm::Nanoseconds before = machine.Now();
    EXPECT_TRUE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, sizeof out,
                                &returned, nullptr));
    EXPECT_EQ(machine.Now() - before, 5 * vm::kMillisecond);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_EQ(out[4], 0xEE);  // nothing beyond the answer

    oid = 0x12345678;
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, sizeof out,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, nullptr, 4, out, 4, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(
        DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 4, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The call before left this same error, so without the reset the check after CloseHandle would
    // pass even if CloseHandle set nothing.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    OVERLAPPED overlapped{};
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &returned, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    file = Open(kPath, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    EXPECT_FALSE(GetOverlappedResult(file, nullptr, &returned, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(file);
}

TEST_F(DeviceApiTest, UnknownNamesAndPlainFilesDoNotOpen) {
    for (const char* path :
         {"\\\\.\\{00000000-0000-0000-0000-000000000000}", "\\\\.\\",
          "C:\\{11111111-2222-3333-4444-555555555555}", "{11111111-2222-3333-4444-555555555555}"}) {
        SCOPED_TRACE(path);
        SetLastError(0);
        EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(Open(nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A device is opened, never created.
    SetLastError(0);
    EXPECT_EQ(
        CreateFileA(kPath, GENERIC_READ, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Share modes and dispositions it does not know are refused.
    for (const auto& [share, disposition] :
         {std::pair<DWORD, DWORD>{0x8, OPEN_EXISTING}, {0, 0}, {0, 6}}) {
        // Share 0x8 lies outside the three defined bits 1, 2 and 4; dispositions 0 and 6 lie just
        // outside the valid 1 to 5. In each row the other argument is acceptable, so one value
        // causes the refusal.
        SCOPED_TRACE(testing::Message() << share << " " << disposition);
        EXPECT_EQ(CreateFileA(kPath, GENERIC_READ, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // Halting takes the name away. It comes last because the refusals above prove something only
    // while kPath could still be opened.
    host.Halt(adapter);
    EXPECT_EQ(Open(kPath), INVALID_HANDLE_VALUE);
}

// A code that names read or write access needs it in the handle on the NT family, before the
// driver sees anything; the statistics query names none.
TEST_F(DeviceApiTest, TheHandlesAccessIsCheckedAgainstTheCodesOnTheNtFamily) {
    auto held = std::make_shared<win32_test::HeldDevice>();
    ASSERT_TRUE(machine.devices().Add("HELD", held));
    // Bits 14 and 15 of a control code hold the access it needs: 0x4000 is read, 0x8000 is write,
    // and 0xC000 asks for both.
    constexpr DWORD kReadCode = 0x00174000;   // FILE_READ_ACCESS
    constexpr DWORD kWriteCode = 0x00178000;  // FILE_WRITE_ACCESS
    constexpr DWORD kBothCode = 0x0017C000;
    struct Case {
        win32::Platform platform;
        DWORD access;
        DWORD code;
        // Whether the request gets as far as the device. The Win9x row pairs a handle with no
        // access with the code that wants both, and it still arrives; on Nt4 read access alone is
        // not enough for that code.
        bool reaches;
    } cases[] = {
        {win32::Platform::Win2000, 0, IOCTL_NDIS_QUERY_GLOBAL_STATS, true},
        {win32::Platform::Win2000, GENERIC_READ, kReadCode, true},
        {win32::Platform::Win2000, GENERIC_READ, kWriteCode, false},
        {win32::Platform::Win2000, GENERIC_WRITE, kReadCode, false},
        {win32::Platform::Nt4, GENERIC_WRITE, kWriteCode, true},
        {win32::Platform::Nt4, GENERIC_READ, kBothCode, false},
        {win32::Platform::Nt4, GENERIC_READ | GENERIC_WRITE, kBothCode, true},
        {win32::Platform::Win9x, 0, kBothCode, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << win32::PlatformName(c.platform) << " " << std::hex
                                        << c.access << " " << c.code);
        // Switching the platform keeps the same system and the same device, so the recorded codes
        // add up across cases and are compared with the count taken before the call.
        system.SetPlatform(c.platform);
        HANDLE file = CreateFileA("\\\\.\\HELD", c.access, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::size_t before = held->codes.size();
        machine.scheduler().After(vm::kMillisecond, vm::EventKind::Device, [&] {
            if (held->codes.size() > before)
                win32_test::HeldDevice::Answer(*held->held.back(), vm::kIoSuccess, 0);
        });
        DWORD returned = 99;
        EXPECT_EQ(
            DeviceIoControl(file, c.code, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE,
            c.reaches);
        EXPECT_EQ(held->codes.size() > before, c.reaches);
        EXPECT_EQ(returned, 0u);
        if (!c.reaches) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        CloseHandle(file);
    }
}

TEST_F(DeviceApiTest, AnOverlappedRequestSignalsItsEventAndLandsInTheCallersBuffer) {
    HANDLE file = Open(kPath, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // cleared by the request
    ULONG oid = testmini::kOidPendingQuery;
    std::uint8_t out[4] = {};
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 4, &returned,
                                 &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &returned, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    // The event began signalled, so this time-out proves the request cleared it. Two of the 5 ms
    // pass here and the infinite wait below covers the other three.
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 2), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_TRUE(GetOverlappedResult(file, &overlapped, &returned, TRUE));
    EXPECT_EQ(returned, 4u);

    // One that completes at once succeeds at once and still signals.
    ResetEvent(overlapped.hEvent);
    oid = testmini::kOidImmediateQuery;
    // The reset before the call matters: the event was still set from the first request, and the
    // check below would pass on that old signal.
    EXPECT_TRUE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 4, &returned,
                                &overlapped));
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    // An overlapped handle needs a record with each request; with a null one the call is refused
    // rather than made to wait.
    EXPECT_FALSE(
        DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, out, 4, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Closing the handle cancels a pending request: the buffer is left alone.
    oid = testmini::kOidPendingQuery;
    std::uint8_t late[4] = {};
    DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, late, 4, &returned, &overlapped);
    CloseHandle(file);
    // Runs past the 5 ms at which the answer would have come, so a request that survived the close
    // would have written by now.
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(late[0], 0);
    CloseHandle(overlapped.hEvent);
    EXPECT_EQ(system.OpenHandles(), 0u);
}

TEST_F(DeviceApiTest, TheBridgeIsReachedByItsDeviceName) {
    // The bridge and the knob are in place before the second adapter is initialized, so the driver
    // sees both as it starts.
    bridge::Win9xBridge installed(machine);
    testmini::knobs().use_bridge = true;
    ndis::AdapterConfig config = Config();
    config.name = "test#2";
    ndis::Adapter* second = host.CreateAdapter(config);
    host.Halt(adapter);
    ASSERT_EQ(host.Initialize(second), NDIS_STATUS_SUCCESS);
    HANDLE gate = Open("\\\\.\\AIRGATE", FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(gate, INVALID_HANDLE_VALUE);
    DWORD selected = 0;
    DWORD returned = 0;
    // The selection names the adapter as text: 5 bytes are the four digits and the terminating
    // null. The reply for "0001" is the number 1.
    EXPECT_TRUE(DeviceIoControl(gate, bridge::kIoctlSelectAdapter, const_cast<char*>("0001"), 5,
                                &selected, 4, &returned, nullptr));
    EXPECT_EQ(selected, 1u);
    ULONG oid = testmini::kOidImmediateQuery;
    ULONG answer = 0;
    // The query carries an identifier but no adapter, so the selection made on this handle has to
    // come before it.
    EXPECT_TRUE(DeviceIoControl(gate, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 4, &answer, 4, &returned,
                                nullptr));
    EXPECT_EQ(answer, 0x11223344u);
    CloseHandle(gate);
}

// What a driver wrote into the output: byte i is i ^ 0x5A for the first `landed` bytes, the
// caller's 0xEE after them.
void ExpectLanded(const std::uint8_t* out, std::size_t size, std::size_t landed) {
    for (std::size_t i = 0; i < size; ++i) {
        // With landed at 2, an 8-byte buffer must hold 5A 5B and then six times EE. The pattern
        // would itself give 0xEE at byte 180, so the two stay distinct in the short buffers used
        // here.
        const std::uint8_t want = i < landed ? static_cast<std::uint8_t>(i ^ 0x5A) : 0xEE;
        // One report for the first wrong byte, and the failure is not fatal, so the remaining
        // cases still run.
        if (out[i] != want) {
            ADD_FAILURE() << "byte " << i << " is " << int{out[i]};
            return;
        }
    }
}

TEST_F(DeviceApiTest, DirectTransfersLandInPlacePastTheCountAndOnFailure) {
    auto held = std::make_shared<win32_test::HeldDevice>();
    ASSERT_TRUE(machine.devices().Add("HELD", held));
    HANDLE file = Open("\\\\.\\HELD");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The count after a failure is zero, except for a partial answer (ERROR_MORE_DATA).
    struct Case {
        // The low two bits choose how buffers travel: 0 is buffered, 1 in direct, 2 out direct and
        // 3 neither.
        DWORD code;
        std::uint32_t error;
        std::uint32_t bytes;
        // How many pattern bytes the caller finds, which differs from the count wherever the
        // device writes straight into the caller's memory. A direct answer of 2 leaves all 8
        // written bytes visible, a buffered one copies just 2.
        std::size_t landed;
        DWORD returned;
    } cases[] = {
        {IOCTL_NDIS_QUERY_GLOBAL_STATS, vm::kIoSuccess, 2, 8, 2},  // out direct
        {IOCTL_NDIS_QUERY_GLOBAL_STATS, vm::kIoGenFailure, 0, 8, 0},
        {0x00170001, vm::kIoSuccess, 2, 8, 2},     // in direct: the output is mapped too
        {0x00170003, vm::kIoGenFailure, 1, 8, 0},  // neither: the caller's own memory
        {0x00170000, vm::kIoSuccess, 2, 2, 2},     // buffered: the system copies the count
        {0x00170000, vm::kIoGenFailure, 3, 0, 0},  // and nothing after an error
        {0x00170000, vm::kIoInsufficientBuffer, 3, 0, 0},
        {0x00170000, ERROR_MORE_DATA, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " error " << c.error);
        std::uint8_t out[8];
        std::memset(out, 0xEE, sizeof out);
        DWORD returned = 99;
        machine.scheduler().After(vm::kMillisecond, vm::EventKind::Device, [&] {
            win32_test::HeldDevice::Answer(*held->held.back(), c.error, c.bytes);
        });
        const BOOL ok =
            DeviceIoControl(file, c.code, nullptr, 0, out, sizeof out, &returned, nullptr);
        // ERROR_MORE_DATA counts as a failure here although its 3 bytes were delivered, so a
        // caller has to look at the error before it drops the output.
        EXPECT_EQ(ok != FALSE, c.error == vm::kIoSuccess);
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(returned, c.returned);
        ExpectLanded(out, sizeof out, c.landed);
    }
    // No output at all is a request too; the input reaches the device as it is.
    machine.scheduler().After(vm::kMillisecond, vm::EventKind::Device, [&] {
        win32_test::HeldDevice::Answer(*held->held.back(), vm::kIoSuccess, 0);
    });
    DWORD returned = 99;
    std::uint8_t in = 0x42;
    EXPECT_TRUE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, &in, 1, nullptr, 0, &returned,
                                nullptr));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(held->inputs.back(), std::vector<std::uint8_t>{0x42});
    CloseHandle(file);
}

// A handle opened without FILE_FLAG_OVERLAPPED waits for the answer even when given an OVERLAPPED.
TEST_F(DeviceApiTest, AnOverlappedRecordOnAPlainHandleStillWaits) {
    auto held = std::make_shared<win32_test::HeldDevice>();
    ASSERT_TRUE(machine.devices().Add("HELD", held));
    HANDLE file = Open("\\\\.\\HELD");
    machine.scheduler().After(5 * vm::kMillisecond, vm::EventKind::Device, [&] {
        win32_test::HeldDevice::Answer(*held->held.back(), vm::kIoSuccess, 4);
    });
    OVERLAPPED overlapped{};
    std::uint8_t out[8];
    DWORD returned = 0;
    const vm::Nanoseconds before = machine.Now();
    EXPECT_TRUE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, nullptr, 0, out, sizeof out,
                                &returned, &overlapped));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(machine.Now() - before, 5 * vm::kMillisecond);
    CloseHandle(file);
}

// Windows would wait for ever: a fault, named by the test, after which the request is cancelled.
TEST_F(DeviceApiTest, AWaitTheDeviceNeverAnswersIsCancelledAndTheLateAnswerLandsNowhere) {
    // Both are registered before the waits happen, one for each half of the test; 0x00170002 is
    // the code of the statistics query.
    system.ExpectFault("DeviceIoControl 0x00170002 waits for ever: device \"\\\\.\\HELD\"");
    system.ExpectFault("GetOverlappedResult on 0x00170002 waits for ever");
    auto held = std::make_shared<win32_test::HeldDevice>();
    ASSERT_TRUE(machine.devices().Add("HELD", held));
    const auto answer_late = [&] {
        // 61 s is one second past the 60 s after which a wait is given up. held.back() is looked
        // up when the callback runs, and the cancelled request is still the newest then.
        machine.scheduler().After(61 * vm::kSecond, vm::EventKind::Device, [&] {
            win32_test::HeldDevice::Answer(*held->held.back(), vm::kIoSuccess, 8);
        });
    };
    std::uint8_t out[8];
    DWORD returned = 99;

    HANDLE file = Open("\\\\.\\HELD");
    std::memset(out, 0xEE, sizeof out);
    answer_late();
    vm::Nanoseconds before = machine.Now();
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, nullptr, 0, out, sizeof out,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(machine.Now() - before, 60 * vm::kSecond);
    // From 60 s to 62 s, which takes in the late answer at 61 s. Ending the test before that would
    // prove nothing about it.
    machine.RunFor(2 * vm::kSecond);
    EXPECT_EQ(returned, 0u);
    ExpectLanded(out, sizeof out, 0);
    CloseHandle(file);

    // Overlapped: the waiting GetOverlappedResult ends the request, the OVERLAPPED says so and
    // its event is set; the answer that comes later touches neither the buffer nor the record.
    file = Open("\\\\.\\HELD", FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::memset(out, 0xEE, sizeof out);
    answer_late();
    before = machine.Now();
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_NDIS_QUERY_GLOBAL_STATS, nullptr, 0, out, sizeof out,
                                 &returned, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // DeviceIoControl returned at once, so the 60 s are spent in this call, and it is also what
    // cancels the request.
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &returned, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(machine.Now() - before, 60 * vm::kSecond);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    // Cleared so that a signal from the late answer would show in the zero-time wait below.
    ResetEvent(overlapped.hEvent);
    machine.RunFor(2 * vm::kSecond);
    ExpectLanded(out, sizeof out, 0);
    // Internal keeps the error and InternalHigh the count; a late success of 8 bytes would have
    // changed both.
    EXPECT_EQ(overlapped.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(overlapped.InternalHigh, 0u);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_TIMEOUT);
    // Asked again, the request stays ended: no second wait.
    before = machine.Now();
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &returned, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(machine.Now(), before);
    CloseHandle(overlapped.hEvent);
    CloseHandle(file);
    EXPECT_EQ(system.OpenHandles(), 0u);
}

}  // namespace
