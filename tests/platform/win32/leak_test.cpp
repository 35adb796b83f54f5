// What a process, a library or a program leaves open is a fault naming it and where it was opened.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/system.h"
#include "tests/fixtures/held_device.h"

namespace {

// Collects the faults reported while it lives instead of failing the test.
class CaughtFaults {
  public:
    // SetFaultSink hands back the sink it replaces, kept for the destructor. The new sink writes
    // through this, so the object must stay where it is while installed; faults is declared before
    // previous_ and so exists before a fault can arrive.
    CaughtFaults()
        : previous_(win32::SetFaultSink([this](const std::string& f) { faults.push_back(f); })) {}
    // Puts the earlier sink back, so nested catchers have to end in the reverse order of their
    // creation.
    ~CaughtFaults() { win32::SetFaultSink(std::move(previous_)); }
    std::vector<std::string> faults;

  private:
    win32::FaultSink previous_;
};

class LeakTest : public ::testing::Test {
  protected:
    // Runs `program` as a process on a system of its own; its end reports what it left open.
    std::vector<std::string> Leaks(const std::function<void(win32::System&)>& program) {
        // Outlives the inner block: the system reports what is still open in its destructor, and
        // the sink has to be there to take it.
        CaughtFaults caught;
        {
            win32::System system(machine);
            program(system);
        }
        return caught.faults;
    }
    vm::Machine machine;
};

// Creates the key when it does not exist yet. The caller owns the result, which is null after a
// failure that has already been recorded.
HKEY OpenKey(const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

// A frame of the stand-in itself; its tests live under tests/platform/win32/ and are the program.
bool HasStandInFrame(const std::string& text) {
    // "tests/platform/win32/leak_test.cpp" matches at 6 behind "tests/" and is skipped;
    // "src/platform/win32/a.cpp" matches at 4 and counts. The at < 6 test comes first, since at -
    // 6 would wrap around for a match near the start.
    for (std::size_t at = text.find("platform/win32/"); at != std::string::npos;
         at = text.find("platform/win32/", at + 1))
        if (at < 6 || text.compare(at - 6, 6, "tests/") != 0) return true;
    return false;
}

TEST_F(LeakTest, EachKindLeftOpenIsNamedWithWhereItWasOpened) {
    machine.devices().Add("TESTDEV", std::make_shared<win32_test::HeldDevice>());
    struct Case {
        const char* name;
        std::function<void()> leak;
        // A part of the expected report. Names come out normalized: HKEY_LOCAL_MACHINE as HKLM,
        // and "kernel32" as KERNEL32.DLL.
        const char* fault;
    };
    const Case cases[] = {
        {"key", [] { OpenKey("Software\\Leaky"); },
         "registry key \"HKLM\\Software\\Leaky\" left open"},
        {"event", [] { CreateEventA(nullptr, TRUE, FALSE, "Ready"); },
         "handle of event \"Ready\" left open"},
        {"mutex", [] { CreateMutexA(nullptr, TRUE, "Only"); },
         "handle of mutex \"Only\" left open"},
        {"device",
         [] {
             CreateFileA("\\\\.\\TESTDEV", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
         },
         "handle of device \"\\\\.\\TESTDEV\" left open"},
        {"library", [] { LoadLibraryA("kernel32"); }, "library \"KERNEL32.DLL\" left open"},
        {"heap", [] { HeapAlloc(GetProcessHeap(), 0, 24); }, "heap block of 24 bytes left open"},
        {"service", [] { OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT); },
         "service handle of the service manager left open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto leaks = Leaks([&](win32::System&) { c.leak(); });
        ASSERT_EQ(leaks.size(), 1u);
        EXPECT_NE(leaks[0].find(c.fault), std::string::npos) << leaks[0];
        // Where: first this file's line, in the sanitizer build where addresses resolve to
        // lines; neither the stand-in's frames nor the test framework's.
#if defined(__SANITIZE_ADDRESS__)
        const std::size_t at = leaks[0].find("; opened at ");
        // Cuts out the first frame. With a single frame there is no arrow, first is npos, and
        // substr runs to the end of the text.
        const std::size_t first = leaks[0].find(" <- ", at);
        EXPECT_NE(leaks[0].substr(at, first - at).find("leak_test.cpp:"), std::string::npos)
            << leaks[0];
        EXPECT_FALSE(HasStandInFrame(leaks[0])) << leaks[0];
        EXPECT_EQ(leaks[0].find("testing::"), std::string::npos) << leaks[0];
        EXPECT_EQ(leaks[0].find("backtrace"), std::string::npos) << leaks[0];
        EXPECT_EQ(leaks[0].find("/usr/include/"), std::string::npos) << leaks[0];
#else
        // Unresolved: the binary and offset, for addr2line.
        EXPECT_NE(leaks[0].find("+0x"), std::string::npos) << leaks[0];
#endif
        // Four frames at most.
        std::size_t arrows = 0;
        for (std::size_t arrow = leaks[0].find(" <- "); arrow != std::string::npos;
             arrow = leaks[0].find(" <- ", arrow + 1))
            ++arrows;
        // Arrows stand between frames, so 3 of them mean 4 frames.
        EXPECT_LE(arrows, 3u) << leaks[0];
    }
}

TEST_F(LeakTest, WhatIsClosedIsNotALeakAndAHandleClosesOnce) {
    const auto leaks = Leaks([](win32::System& system) {
        HKEY key = OpenKey("Software\\Tidy");
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        // Registry calls return their error directly instead of setting the last error.
        EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        HANDLE again = OpenEventA(SYNCHRONIZE, FALSE, "none");
        EXPECT_EQ(again, nullptr);
        EXPECT_TRUE(CloseHandle(event));
        EXPECT_FALSE(CloseHandle(event));
        HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
        // The two loads are counted separately, so each needs its own FreeLibrary.
        HMODULE twice = LoadLibraryA("KERNEL32.DLL");
        EXPECT_TRUE(FreeLibrary(kernel));
        EXPECT_TRUE(FreeLibrary(twice));
        void* block = HeapAlloc(GetProcessHeap(), 0, 8);
        // The block may move, and the record has to follow it: a stale entry for the 8 bytes would
        // appear in the count below.
        block = HeapReAlloc(GetProcessHeap(), 0, block, 80);
        EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
        // Checked inside the process, before its end could report anything.
        EXPECT_EQ(system.ledger.Count(), 0u);
    });
    // The message is built only on failure, so front() is not reached on an empty list.
    EXPECT_TRUE(leaks.empty()) << leaks.front();
}

TEST_F(LeakTest, ALibraryLoadedTwiceAndFreedOnceStillLeaks) {
    const auto leaks = Leaks([](win32::System&) {
        HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
        LoadLibraryA("KERNEL32.DLL");
        FreeLibrary(kernel);
    });
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_NE(leaks[0].find("library \"KERNEL32.DLL\""), std::string::npos);
}

// A library's export that opens a key and, told so, leaves it open.
bool g_leave_open = false;
HKEY g_kept = nullptr;
// Exported as a plain function with no arguments, so the test steers it through g_leave_open and
// gets the key back through g_kept.
LONG WINAPI_OpenSettings() {
    g_kept = OpenKey("Software\\Applet");
    if (!g_leave_open) RegCloseKey(g_kept);
    return 0;
}

TEST_F(LeakTest, AFreedLibraryMustHaveClosedWhatItsCodeOpened) {
    for (const bool leave_open : {false, true}) {
        SCOPED_TRACE(leave_open ? "left open" : "closed");
        g_leave_open = leave_open;
        CaughtFaults caught;
        {
            win32::System system(machine);
            system.InstallLibrary("APPLET.CPL",
                                  {win32::Exported<&WINAPI_OpenSettings>("OpenSettings")});
            // The program's own key stays open past the free: it is the program's.
            HKEY own = OpenKey("Software\\Program");
            HMODULE applet = LoadLibraryA("APPLET.CPL");
            auto open = reinterpret_cast<LONG (*)()>(GetProcAddress(applet, "OpenSettings"));
            ASSERT_NE(open, nullptr);
            // Called through the library's export, which makes the key APPLET.CPL's and not the
            // program's.
            open();
            FreeLibrary(applet);
            // Reported at the free, before the process ends.
            EXPECT_EQ(caught.faults.size(), leave_open ? 1u : 0u);
            if (leave_open) {
                EXPECT_NE(caught.faults[0].find(
                              "registry key \"HKLM\\Software\\Applet\" left open by APPLET.CPL"),
                          std::string::npos)
                    << caught.faults[0];
                // Closed after the report, so the end of the process has nothing to add and the
                // final count stays at 1.
                RegCloseKey(g_kept);
            }
            RegCloseKey(own);
        }
        EXPECT_EQ(caught.faults.size(), leave_open ? 1u : 0u);
    }
}

TEST_F(LeakTest, AStartedProgramMustHaveClosedWhatItOpenedWhenItEnds) {
    CaughtFaults caught;
    // Declared after caught and so destroyed before it, which keeps the sink in place for the
    // system's own end.
    win32::System system(machine);
    HKEY kept = nullptr;
    system.InstallProgram("LEAKY.EXE", [&](const std::string&) -> DWORD {
        kept = OpenKey("Software\\Leaky");
        return 0;
    });
    // A writable array, because CreateProcessA takes a non-const command line. "leaky" finds
    // LEAKY.EXE without its extension and in another case.
    char command[] = "leaky";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 1000), WAIT_OBJECT_0);
    ASSERT_EQ(caught.faults.size(), 1u);
    EXPECT_NE(caught.faults[0].find("left open by program LEAKY.EXE"), std::string::npos)
        << caught.faults[0];
    RegCloseKey(kept);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST_F(LeakTest, AnExpectedFaultIsTakenOnceAndOneThatNeverCameIsAFault) {
    const auto leaks = Leaks([](win32::System& system) {
        // A part of the text is enough to match, and this one lacks the closing quote, so it fits
        // both keys below. It is used up by the first, and Expected2 is reported.
        system.ExpectFault("\"HKLM\\Software\\Expected");
        system.ExpectFault("\"HKLM\\Software\\Never\"");
        OpenKey("Software\\Expected");
        OpenKey("Software\\Expected2");
    });
    ASSERT_EQ(leaks.size(), 2u);
    EXPECT_NE(leaks[0].find("\"HKLM\\Software\\Expected2\" left open"), std::string::npos);
    EXPECT_EQ(leaks[1], "expected fault never happened: \"HKLM\\Software\\Never\"");
}

}  // namespace
