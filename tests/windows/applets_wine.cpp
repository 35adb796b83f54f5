// Drives the applets on Windows (here Wine) as their callers do, and reports what it found.
//   applets_wine panel CPL [COUNT]  calls the panel's Configure from this process; once the
//       sheet is up, shows every page in turn, checks that the system made each with controls,
//       and cancels. COUNT is the number of pages the sheet must have.
//   applets_wine running NAME  exits 0 when the named lock NAME is held (a program runs).
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Watch {
    DWORD thread = 0;  // the thread that runs the sheet
    int pages = 0;     // wanted; 0 for any
    int faults = 0;
    bool sawSheet = false;
};

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> ThreadWindows(DWORD thread) {
    std::vector<HWND> windows;
    EnumThreadWindows(thread, &CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

int ChildCount(HWND window) {
    int count = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        ++count;
    return count;
}

// The shown sheet of `thread`: a window the sheet messages answer.
HWND FindSheet(DWORD thread) {
    for (HWND window : ThreadWindows(thread)) {
        if (IsWindowVisible(window) && SendMessageA(window, PSM_GETTABCONTROL, 0, 0) != 0)
            return window;
    }
    return nullptr;
}

DWORD WINAPI WatchSheet(LPVOID data) {
    Watch& watch = *static_cast<Watch*>(data);
    HWND sheet = nullptr;
    for (int tries = 0; tries < 300 && sheet == nullptr; ++tries) {
        Sleep(100);
        sheet = FindSheet(watch.thread);
    }
    if (sheet == nullptr) {
        std::printf("FAIL panel: no sheet came up in 30 s; windows of the panel's thread:\n");
        for (HWND window : ThreadWindows(watch.thread)) {
            std::printf("       \"%s\" visible %d\n", TextOf(window).c_str(),
                        IsWindowVisible(window) ? 1 : 0);
            for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (!TextOf(c).empty()) std::printf("         \"%s\"\n", TextOf(c).c_str());
        }
        ++watch.faults;
        // A message box in the way is answered so that the panel returns.
        for (HWND window : ThreadWindows(watch.thread)) PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    }
    watch.sawSheet = true;
    std::printf("ok   panel: the sheet \"%s\" is up\n", TextOf(sheet).c_str());
    HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    const int count = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
    if (watch.pages != 0 && count != watch.pages) {
        std::printf("FAIL panel: %d pages, %d wanted\n", count, watch.pages);
        ++watch.faults;
    }
    for (int i = 0; i < count; ++i) {
        SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
        Sleep(200);
        HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        char title[128] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = sizeof title;
        SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        const int current = static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
        const int controls = page != nullptr ? ChildCount(page) : 0;
        const bool made = page != nullptr && current == i && controls > 0 && IsWindowVisible(page);
        std::printf("%s page %d \"%s\": %d controls\n", made ? "ok  " : "FAIL", i, title, controls);
        if (!made) ++watch.faults;
    }
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    return 0;
}

int Panel(const char* cpl, int pages) {
    HMODULE panel = LoadLibraryA(cpl);
    if (panel == nullptr) {
        std::printf("FAIL panel: %s does not load (error %lu)\n", cpl, GetLastError());
        return 1;
    }
    using ConfigureEntry = BOOL (*)(int, const char* const*, const char**);
    using AnyFunction = void (*)();
    auto configure = reinterpret_cast<ConfigureEntry>(
        reinterpret_cast<AnyFunction>(GetProcAddress(panel, "Configure")));
    if (configure == nullptr) {
        std::printf("FAIL panel: no export Configure\n");
        return 1;
    }
    Watch watch;
    watch.thread = GetCurrentThreadId();
    watch.pages = pages;
    HANDLE watcher = CreateThread(nullptr, 0, &WatchSheet, &watch, 0, nullptr);
    const char* arguments[1] = {""};
    const char* result = nullptr;
    const BOOL done = configure(1, arguments, &result);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    const bool cancelled = result != nullptr && std::strcmp(result, "STATUS_USERCANCEL") == 0;
    std::printf("%s panel: Configure returned %d with %s\n",
                done && (cancelled || !watch.sawSheet) ? "ok  " : "FAIL", done,
                result != nullptr ? result : "no result");
    if (!done || (watch.sawSheet && !cancelled)) ++watch.faults;
    FreeLibrary(panel);
    return watch.faults == 0 && watch.sawSheet ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "panel") == 0)
        return Panel(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0);
    if (argc == 3 && std::strcmp(argv[1], "running") == 0) {
        HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, argv[2]);
        if (lock != nullptr) CloseHandle(lock);
        return lock != nullptr ? 0 : 1;
    }
    std::fprintf(stderr, "usage: applets_wine panel CPL [COUNT] | running NAME\n");
    return 2;
}
