// The person's eyes on Wine's desktop: finds windows by their titles and controls by their
// identifiers and says where they are on the screen, for xdotool to click and type at
// (scripts/wine.sh). It never sends a window anything but the questions any program may ask.
//   wine_person titles              every shown top-level window's title, one a line
//   wine_person windows             every window: class, title, place, shown (to find out why)
//   wine_person find TEXT           "X Y W H" of the shown window whose title holds TEXT
//   wine_person control TEXT ID     "X Y" (the middle) of control ID, shown, in that window
//   wine_person rect TEXT ID        "X Y W H" of that control
//   wine_person text TEXT ID        the control's text
//   wine_person taskbar             "X Y W H" of the taskbar (the notification area is its
//                                   right end, where Wine draws the icons in the bar itself)
//   wine_person menu                "X Y W H" of the popup menu on the screen
//   wine_person box                 "X Y W H" of the message box on the screen, then its title
// Each ends with status 1 when what it looks for is not there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Title(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

struct Search {
    const char* text = nullptr;
    int id = 0;
    HWND found = nullptr;
};

BOOL CALLBACK ListTitle(HWND window, LPARAM) {
    if (IsWindowVisible(window) && !Title(window).empty())
        std::printf("%s\n", Title(window).c_str());
    return TRUE;
}

BOOL CALLBACK Describe(HWND window, LPARAM depth) {
    RECT r;
    GetWindowRect(window, &r);
    std::printf("%*s%s \"%s\" %ld %ld %ld %ld%s\n", static_cast<int>(depth) * 2, "",
                ClassOf(window).c_str(), Title(window).c_str(), r.left, r.top, r.right - r.left,
                r.bottom - r.top, IsWindowVisible(window) ? " shown" : "");
    if (depth == 0) EnumChildWindows(window, Describe, 1);
    return TRUE;
}

BOOL CALLBACK ByTitle(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window) || Title(window).find(search->text) == std::string::npos)
        return TRUE;
    search->found = window;
    return FALSE;
}

// Pages of a sheet are child dialogs and share identifiers: only the shown one counts.
BOOL CALLBACK ById(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (GetDlgCtrlID(window) != search->id || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindTitled(const char* text) {
    Search search;
    search.text = text;
    EnumWindows(ByTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindControl(HWND window, int id) {
    Search search;
    search.id = id;
    EnumChildWindows(window, ById, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A message box is a dialog whose text is the static control 0xFFFF.
BOOL CALLBACK ByMessageBox(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window) || ClassOf(window) != "#32770" ||
        GetDlgItem(window, 0xFFFF) == nullptr)
        return TRUE;
    search->found = window;
    return FALSE;
}

int PrintMiddle(HWND window) {
    if (window == nullptr) return 1;
    RECT r;
    GetWindowRect(window, &r);
    std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return 0;
}

int PrintRect(HWND window) {
    if (window == nullptr) return 1;
    RECT r;
    GetWindowRect(window, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "titles" && argc == 2) {
        EnumWindows(ListTitle, 0);
        return 0;
    }
    if (command == "windows" && argc == 2) {
        EnumWindows(Describe, 0);
        return 0;
    }
    if (command == "find" && argc == 3) return PrintRect(FindTitled(argv[2]));
    if ((command == "control" || command == "rect" || command == "text") && argc == 4) {
        HWND window = FindTitled(argv[2]);
        HWND control = window != nullptr ? FindControl(window, std::atoi(argv[3])) : nullptr;
        if (command == "control") return PrintMiddle(control);
        if (command == "rect") return PrintRect(control);
        if (control == nullptr) return 1;
        std::printf("%s\n", Title(control).c_str());
        return 0;
    }
    if (command == "taskbar" && argc == 2) return PrintRect(FindWindowA("Shell_TrayWnd", nullptr));
    if (command == "menu" && argc == 2) return PrintRect(FindWindowA("#32768", nullptr));
    if (command == "box" && argc == 2) {
        Search search;
        EnumWindows(ByMessageBox, reinterpret_cast<LPARAM>(&search));
        if (PrintRect(search.found) != 0) return 1;
        std::printf("%s\n", Title(search.found).c_str());
        return 0;
    }
    std::fprintf(stderr,
                 "usage: wine_person titles | windows | find TEXT | control TEXT ID | rect TEXT ID "
                 "| text TEXT ID | taskbar "
                 "| menu | box\n");
    return 2;
}
