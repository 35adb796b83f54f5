// Version by platform class, named objects, waits on virtual time, processes, the heap and
// libraries found by name.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/win32/system.h"

namespace {

// Exercises the system calls outside the registry on a simulated machine: versions, events and
// mutexes, processes, the heap and libraries. Time is virtual, so a wait moves the machine's clock
// forward and runs whatever falls due instead of pausing the test. Tests make objects through the
// Win32 calls, and some reach the same objects from the machine or kernel side to signal or count
// them. Results often depend on the last error, which is read straight after the call it belongs
// to.
class SystemApiTest : public ::testing::Test {
  protected:
    vm::Machine machine;
    win32::System system{machine};
};

TEST_F(SystemApiTest, EachPlatformAnswersItsVersion) {
    struct Case {
        win32::Platform platform;
        // The lowest byte is the major version and the next one the minor: 0x80000A03 gives 3 and
        // 0x0A, that is 3.10. The top bit is set on the rows that are not NT.
        DWORD version;  // GetVersion
        DWORD platform_id;
    };
    const Case cases[] = {
        {win32::Platform::Win32s, 0x80000A03, VER_PLATFORM_WIN32s},
        {win32::Platform::Win9x, 0x80000A04, VER_PLATFORM_WIN32_WINDOWS},
        {win32::Platform::Nt4, 0x05650004, VER_PLATFORM_WIN32_NT},
        {win32::Platform::Win2000, 0x0A280105, VER_PLATFORM_WIN32_NT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::PlatformName(c.platform));
        // The platform is switched on a running system, and the next version call answers for the
        // new one.
        system.SetPlatform(c.platform);
        EXPECT_EQ(GetVersion(), c.version);
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwMajorVersion, c.version & 0xFF);
        EXPECT_EQ(info.dwMinorVersion, (c.version >> 8) & 0xFF);
        EXPECT_EQ(info.dwPlatformId, c.platform_id);
    }
    // Its size field is left at zero, and the call refuses a structure whose size it does not
    // recognise.
    OSVERSIONINFOA wrong{};
    EXPECT_FALSE(GetVersionExA(&wrong));
}

TEST_F(SystemApiTest, NamedEventsAndMutexesAreSharedByName) {
    HANDLE first = CreateEventA(nullptr, FALSE, FALSE, "MacIoctlEvent1");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Creating a name that exists still returns a usable handle; the last error alone tells the
    // caller that the event was there already.
    HANDLE second = CreateEventA(nullptr, FALSE, FALSE, "MacIoctlEvent1");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The 8-bit and the UTF-16 calls share one set of names.
    HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, u"MacIoctlEvent1");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "MacIoctlEvent2"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Auto-reset: one wait takes the signal.
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    // All three handles lead to one event, so the signal taken through one is gone for the others.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    // A wait runs virtual time until a scheduled signal or its time-out.
    machine.scheduler().After(30 * vm::kMillisecond, vm::EventKind::Device,
                              [&] { SetEvent(first); });
    // The signal is due 30 ms after this moment. The first wait gives up at 20 ms, and the second
    // returns at 30 ms, after 10 of its 100 ms.
    const vm::Nanoseconds before = machine.Now();
    EXPECT_EQ(WaitForSingleObject(second, 20), WAIT_TIMEOUT);
    EXPECT_EQ(machine.Now() - before, 20 * vm::kMillisecond);
    EXPECT_EQ(WaitForSingleObject(second, 100), WAIT_OBJECT_0);
    EXPECT_EQ(machine.Now() - before, 30 * vm::kMillisecond);
    // An endless wait that nothing ends is a fault, not a time-out the program could act on.
    system.ExpectFault("WaitForSingleObject(INFINITE) waits for ever: event \"MacIoctlEvent1\"");
    const vm::Nanoseconds endless = machine.Now();
    EXPECT_EQ(WaitForSingleObject(second, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // An endless wait is cut off after 24 hours of virtual time.
    EXPECT_EQ(machine.Now() - endless, 24ull * 3600 * vm::kSecond);
    // A driver's named event is opened by name and signalled from the kernel side.
    auto kernel = system.KernelEvent(u"MacIoctlEvent7", false);
    HANDLE user = OpenEventW(SYNCHRONIZE, FALSE, u"MacIoctlEvent7");
    ASSERT_NE(user, nullptr);
    // The kernel side signals the event object directly, without a handle, and the program's
    // handle sees it.
    kernel->Set();
    EXPECT_EQ(WaitForSingleObject(user, 0), WAIT_OBJECT_0);

    // Created already owned by the caller, which is what makes the first release below succeed.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "AirTrayRunning");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE again = CreateMutexA(nullptr, FALSE, "AirTrayRunning");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "AirTrayRunning"), nullptr);  // taken by a mutex
    // Ownership belongs to the thread and not to the handle, so the mutex can be released through
    // its second handle. The release through the first then finds it unowned.
    EXPECT_TRUE(ReleaseMutex(again));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    for (HANDLE h : {first, second, opened, user, mutex, again}) EXPECT_TRUE(CloseHandle(h));
    // The name goes with its last handle.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "AirTrayRunning"), nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
    // The failed opens and the refused event creation must not have left handles behind.
    EXPECT_EQ(system.OpenHandles(), 0u);
}

// Each object call refuses a handle that is not of its kind (or none) with ERROR_INVALID_HANDLE.
TEST_F(SystemApiTest, ObjectCallsRefuseHandlesOfAnotherKind) {
    // Manual-reset and not signalled: a set would last until it is reset, so the time-out at the
    // end proves that ResetEvent worked.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    const HANDLE stale = reinterpret_cast<HANDLE>(std::uintptr_t{0x7770});
    const struct {
        const char* call;
        std::function<BOOL()> run;
    } cases[] = {
        {"SetEvent(mutex)", [&] { return SetEvent(mutex); }},
        {"ResetEvent(mutex)", [&] { return ResetEvent(mutex); }},
        {"SetEvent(stale)", [&] { return SetEvent(stale); }},
        {"ReleaseMutex(event)", [&] { return ReleaseMutex(event); }},
        {"CloseHandle(stale)", [&] { return CloseHandle(stale); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Clears the error left by the case before, so the check below cannot pass on an old
        // value.
        SetLastError(0);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // The same calls work on the right kind of handle, so the refusals above come from the kind
    // and not from the calls.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST_F(SystemApiTest, ProgramsStartByCommandLineAndEndWithTheirExitCode) {
    std::string seen;
    // Running the program means calling this function, and what it returns becomes the exit code.
    system.InstallProgram("AIRTRAY.EXE", [&](const std::string& command_line) {
        seen = command_line;
        return DWORD{7};
    });
    // The quotes keep the space in the path from ending the program's name. The path has no
    // extension and is in lower case, yet it finds AIRTRAY.EXE. The array is writable because
    // CreateProcessA takes a non-const command line.
    char command_line[] = "\"C:\\Program Files\\airtray\" /open 3";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &info));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // Creating the process does not finish it; the wait below lets virtual time run, and after
    // that the exit code is there.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(seen, command_line);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    ASSERT_EQ(system.started().size(), 1u);
    EXPECT_EQ(system.started()[0].id, info.dwProcessId);
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
    EXPECT_EQ(GetProcessId(info.hThread), 0u);  // a thread is no process
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The caller gets a process handle and a thread handle and has to close both.
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_EQ(system.OpenHandles(), 0u);

    char unknown[] = "notepad.exe";
    EXPECT_FALSE(CreateProcessA(nullptr, unknown, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                nullptr, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    // The test's own process is still running, so waiting for it must time out.
    EXPECT_EQ(WaitForSingleObject(self, 5), WAIT_TIMEOUT);
    CloseHandle(self);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 4), nullptr);
}

TEST_F(SystemApiTest, TheHeapTracksBlocksGrowsThemAndFailsOnRequest) {
    HANDLE heap = GetProcessHeap();
    auto* block = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[7], 0);
    // Eight bytes are the seven letters and the terminator, which fills the block exactly.
    std::memcpy(block, "abcdefg", 8);
    auto* grown = static_cast<char*>(HeapReAlloc(heap, 0, block, 32));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abcdefg");
    EXPECT_EQ(HeapSize(heap, 0, grown), 32u);
    // Set after the growth to 32 bytes, this makes later requests above 64 fail, such as the one
    // for 100.
    system.SetHeapFailure([](std::size_t size, std::uint64_t) { return size > 64; });
    EXPECT_EQ(HeapReAlloc(heap, 0, grown, 100), nullptr);
    EXPECT_STREQ(grown, "abcdefg");  // a failed growth leaves the block as it was
    EXPECT_EQ(system.HeapBlocks(), 1u);
    EXPECT_TRUE(HeapFree(heap, 0, grown));
    SetLastError(0);
    // The heap knows which blocks are live, so a second free of one is refused with an error and
    // the count stays at zero.
    EXPECT_FALSE(HeapFree(heap, 0, grown));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(system.HeapBlocks(), 0u);
}

// Stands in for a library's exported function; its result shows that the address found by name is
// the right one.
int Answer() {
    return 42;
}

TEST_F(SystemApiTest, LibrariesAreFoundByFileNameAndExportsByName) {
    system.InstallLibrary("AIRTEXT.DLL", {{"Answer", reinterpret_cast<FARPROC>(&Answer)}});
    system.InstallLibrary("AIRPANEL.CPL", {});
    HMODULE text = LoadLibraryA("airtext");
    ASSERT_NE(text, nullptr);
    // The directory and the letter case are ignored and a missing .DLL is filled in, so both loads
    // give one handle. This is the second load, which the frees below have to match.
    EXPECT_EQ(LoadLibraryA("C:\\Windows\\System\\AirText.dll"), text);
    HMODULE panel = LoadLibraryA("AIRPANEL.CPL");
    EXPECT_NE(panel, nullptr);
    // Cast back to the function's real type before it is called; calling through another type
    // would be undefined.
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(text, "Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Library names ignore case, but export names do not.
    EXPECT_EQ(GetProcAddress(text, "answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA("AIRHINT.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x1234)));
    EXPECT_TRUE(FreeLibrary(panel));
    // Loaded twice, mapped until the second free; a freed handle names nothing.
    EXPECT_TRUE(FreeLibrary(text));
    EXPECT_EQ(GetProcAddress(text, "Answer"), reinterpret_cast<FARPROC>(&Answer));
    EXPECT_TRUE(FreeLibrary(text));
    EXPECT_EQ(GetProcAddress(text, "Answer"), nullptr);
    EXPECT_FALSE(FreeLibrary(text));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // OpenVxDHandle is there on the Win9x family only.
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "OpenVxDHandle"), nullptr);
    system.SetPlatform(win32::Platform::Win9x);
    // The handle from before the switch is still good, and the lookup answers for the platform now
    // in force.
    auto open_vxd = reinterpret_cast<DWORD (*)(HANDLE)>(GetProcAddress(kernel, "OpenVxDHandle"));
    ASSERT_NE(open_vxd, nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DWORD ring0 = open_vxd(event);
    ASSERT_NE(ring0, 0u);
    // The number from OpenVxDHandle leads back to the same event, so setting it here ends a wait
    // on the program's handle.
    system.EventOf(ring0)->Set();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
    FreeLibrary(kernel);
}

}  // namespace
