// Drives the applets on Windows (here Wine) as their callers do, and reports what it found.
//   applets_wine panel CPL [COUNT [SSID]]  calls the panel's Configure from this process; once
//       the sheet is up, shows every page in turn, checks that the system made each with
//       controls, and cancels. COUNT is the number of pages the sheet must have. With SSID the
//       network name is typed on the configuration page and OK pressed instead (boxes the
//       panel shows meanwhile are answered): the sheet must close with success and the
//       adapter's key hold the name.
//   applets_wine running NAME  exits 0 when the named lock NAME is held (a program runs).
//   applets_wine sheet PAGE  waits for a sheet of another program to come up showing the page
//       titled PAGE, and cancels it.
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The configuration page's network name, and the adapter's key the panel saves it under.
constexpr int kNetworkName = 1039;
constexpr const char* kAdapterKey =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";

struct Watch {
    DWORD thread = 0;  // the thread that runs the sheet
    int pages = 0;     // wanted; 0 for any
    const char* ssid = nullptr;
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
    if (watch.ssid == nullptr) {
        SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return 0;
    }
    // Typed as a person types: the field's text selected, then one character at a time.
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    Sleep(200);
    HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND combo = page != nullptr ? GetDlgItem(page, kNetworkName) : nullptr;
    HWND field = combo != nullptr ? GetWindow(combo, GW_CHILD) : nullptr;
    if (field == nullptr) {
        std::printf("FAIL panel: no network name field on the configuration page\n");
        ++watch.faults;
        SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return 0;
    }
    SendMessageA(field, EM_SETSEL, 0, -1);
    for (const char* c = watch.ssid; *c; ++c)
        SendMessageA(field, WM_CHAR, static_cast<WPARAM>(*c), 1);
    // Posted: a box the sheet shows on OK would keep a sent message from returning. Without a
    // driver that answers, the panel says the driver refused and keeps the sheet open.
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    std::vector<HWND> answered;
    for (int tries = 0; tries < 100 && IsWindow(sheet); ++tries) {
        Sleep(100);
        for (HWND window : ThreadWindows(watch.thread)) {
            if (window == sheet || !IsWindowVisible(window)) continue;
            if (std::find(answered.begin(), answered.end(), window) == answered.end()) {
                std::printf("     a box came up:");
                for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    if (!TextOf(c).empty()) std::printf(" \"%s\"", TextOf(c).c_str());
                std::printf("; answered\n");
                answered.push_back(window);
            }
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    if (IsWindow(sheet)) {
        std::printf("FAIL panel: the sheet stays open 10 s after OK; cancelled\n");
        ++watch.faults;
        PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }
    return 0;
}

std::string SavedNetworkName() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapterKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(no adapter key)";
    char text[256] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG found =
        RegQueryValueExA(key, "SSID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return found == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "(no text SSID)";
}

int Panel(const char* cpl, int pages, const char* ssid) {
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
    watch.ssid = ssid;
    HANDLE watcher = CreateThread(nullptr, 0, &WatchSheet, &watch, 0, nullptr);
    const char* arguments[1] = {""};
    const char* result = nullptr;
    const BOOL done = configure(1, arguments, &result);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    const char* wanted = ssid == nullptr ? "STATUS_USERCANCEL" : "STATUS_SUCCESSFUL";
    const bool answered = result != nullptr && std::strcmp(result, wanted) == 0;
    std::printf("%s panel: Configure returned %d with %s\n",
                done && (answered || !watch.sawSheet) ? "ok  " : "FAIL", done,
                result != nullptr ? result : "no result");
    if (!done || (watch.sawSheet && !answered)) ++watch.faults;
    if (ssid != nullptr && watch.sawSheet) {
        const std::string saved = SavedNetworkName();
        const bool kept = saved == ssid;
        std::printf("%s panel: the adapter's key holds the network name \"%s\"\n",
                    kept ? "ok  " : "FAIL", saved.c_str());
        if (!kept) ++watch.faults;
    }
    FreeLibrary(panel);
    return watch.faults == 0 && watch.sawSheet ? 0 : 1;
}

BOOL CALLBACK CollectAll(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

int OtherSheet(const char* wanted) {
    for (int tries = 0; tries < 300; ++tries) {
        Sleep(100);
        std::vector<HWND> windows;
        EnumWindows(&CollectAll, reinterpret_cast<LPARAM>(&windows));
        for (HWND window : windows) {
            if (!IsWindowVisible(window) || SendMessageA(window, PSM_GETTABCONTROL, 0, 0) == 0)
                continue;
            HWND page = reinterpret_cast<HWND>(SendMessageA(window, PSM_GETCURRENTPAGEHWND, 0, 0));
            const std::string shown = page != nullptr ? TextOf(page) : std::string();
            const bool right = shown == wanted;
            std::printf("%s sheet \"%s\" shows the page \"%s\"%s\n", right ? "ok  " : "FAIL",
                        TextOf(window).c_str(), shown.c_str(),
                        right ? "" : (std::string(", not \"") + wanted + "\"").c_str());
            SendMessageA(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
            return right ? 0 : 1;
        }
    }
    std::printf("FAIL no sheet came up in 30 s\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "panel") == 0)
        return Panel(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0, argc >= 5 ? argv[4] : nullptr);
    if (argc == 3 && std::strcmp(argv[1], "running") == 0) {
        HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, argv[2]);
        if (lock != nullptr) CloseHandle(lock);
        return lock != nullptr ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "sheet") == 0) return OtherSheet(argv[2]);
    std::fprintf(stderr, "usage: applets_wine panel CPL [COUNT] | running NAME | sheet PAGE\n");
    return 2;
}
