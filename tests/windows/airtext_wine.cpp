// Puts airtext.dll's dialog templates through the real dialog manager (here Wine's):
//   airtext_wine DLL check      creates every dialog of the library, fills its combo and list
//                               boxes from its initialisation data, checks that every control
//                               of the template was made, and lists text that does not fit
//   airtext_wine DLL show ID    shows dialog ID (a page inside a frame of its own) until closed
// Exits 1 when a dialog cannot be created or a control is missing.
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads the resource library and makes real windows from its templates, so that the dialog manager
// itself judges them. Both commands first read a template's header for its style and control
// count, then pass the style to the function that creates the dialog, frames it if it is a child,
// and fills its lists. The check then walks the finished windows, counting and measuring, and
// destroys them before the next dialog; the show command runs a message loop instead. This module
// handle is shared by the resource lookups and must be set before either command runs.
HMODULE library = nullptr;

// The template's style (an extended template: version 1, signature 0xFFFF) and control count.
bool TemplateHeader(WORD id, DWORD& style, WORD& count) {
    HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
    if (!found || SizeofResource(library, found) < 18) return false;
    const BYTE* t = static_cast<const BYTE*>(LockResource(LoadResource(library, found)));
    if (!t || t[0] != 1 || t[2] != 0xFF || t[3] != 0xFF) return false;
    std::memcpy(&style, t + 12, sizeof style);
    std::memcpy(&count, t + 16, sizeof count);
    return true;
}

// Adds the items of the dialog's initialisation data (control, message, length, text).
void FillFromInitData(HWND dialog, WORD id) {
    HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(240));
    if (!found) return;
    const DWORD size = SizeofResource(library, found);
    const BYTE* d = static_cast<const BYTE*>(LockResource(LoadResource(library, found)));
    DWORD at = 0;
    // Two bytes are enough to go on, because the list may end in a bare zero control number; the
    // full 8-byte record header is required only after that test.
    while (d && at + 2 <= size) {
        WORD control = 0, message = 0;
        DWORD length = 0;
        // Records follow each other without padding, so a field may lie at an odd offset and is
        // copied rather than read through a cast pointer.
        std::memcpy(&control, d + at, 2);
        if (control == 0 || at + 8 > size) break;
        std::memcpy(&message, d + at + 2, 2);
        std::memcpy(&length, d + at + 4, 4);
        at += 8;
        // The length includes the closing zero, which must be there because the text is sent in
        // place as a C string. "abc" has length 4, so its record takes 8 + 4 = 12 bytes. A
        // malformed record ends the filling; items already added stay.
        if (length == 0 || at + length > size || d[at + length - 1] != 0) break;
        SendDlgItemMessageA(dialog, control, message, 0,
                            reinterpret_cast<LPARAM>(reinterpret_cast<const char*>(d + at)));
        at += length;
    }
}

// Closing only posts the quit message that ends the loop in Show; the dialog is not destroyed
// here. TRUE for WM_INITDIALOG lets the dialog manager set the first focus.
INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND Frame(const char* title) {
    // A class name can be registered only once in a process, while Check may ask for a frame for
    // many pages.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA c{};
        c.lpfnWndProc = FrameProc;
        c.hInstance = GetModuleHandleA(nullptr);
        // A system colour stands in for a brush only as its index plus one.
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        c.lpszClassName = "AirTextFrame";
        RegisterClassA(&c);
        registered = true;
    }
    return CreateWindowA("AirTextFrame", title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 20, 20,
                         600, 500, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

struct Created {
    HWND frame = nullptr;  // the frame a page is shown in, or null
    HWND dialog = nullptr;
};

// A null dialog in the result means creation failed. The windows belong to the caller.
Created Create(WORD id, DWORD style) {
    Created c;
    // A child dialog cannot exist without a parent, so the frame has to be made first.
    if (style & WS_CHILD) c.frame = Frame("page");
    c.dialog = CreateDialogParamA(library, MAKEINTRESOURCEA(id), c.frame, DialogProc, 0);
    if (c.dialog) FillFromInitData(c.dialog, id);
    if (c.frame && c.dialog) {
        RECT r;
        GetWindowRect(c.dialog, &r);
        // Works from the client area outwards: for a 300 by 200 page the rectangle grows past 0,0
        // and 300,200 on its sides, so the frame's size is taken as differences, not as right and
        // bottom.
        RECT outer{0, 0, r.right - r.left, r.bottom - r.top};
        AdjustWindowRect(&outer, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, FALSE);
        SetWindowPos(c.frame, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        char caption[128] = {};
        GetWindowTextA(c.dialog, caption, sizeof caption);
        SetWindowTextA(c.frame, caption);
        // The frame now carries the title. The style change shows only once SWP_FRAMECHANGED has
        // the border recalculated, in the call that also moves the page to the frame's client
        // origin.
        SetWindowLongA(c.dialog, GWL_STYLE, (GetWindowLongA(c.dialog, GWL_STYLE) & ~WS_CAPTION));
        SetWindowPos(c.dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        // A page template may carry WS_DISABLED, which would keep input from its controls.
        EnableWindow(c.dialog, TRUE);
    }
    return c;
}

struct Census {
    int controls = 0;
    std::vector<std::string> findings;
};

// Called for every descendant of the dialog, not just its direct children; TRUE keeps the
// enumeration going.
BOOL CALLBACK Visit(HWND control, LPARAM param) {
    auto& census = *reinterpret_cast<Census*>(param);
    ++census.controls;
    char cls[64] = {}, text[256] = {};
    GetClassNameA(control, cls, sizeof cls);
    GetWindowTextA(control, text, sizeof text);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    // Only left, centred and right-aligned statics hold text to measure; icons, frames and the
    // other static types have higher type values.
    const bool isStatic = lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT;
    const bool isButton = lstrcmpiA(cls, "Button") == 0 && (style & 0xF) != BS_GROUPBOX;
    // The style bit is tested because IsWindowVisible would also be false for a control whose
    // parent is hidden, as the frame is during a check.
    if (!*text || !(style & WS_VISIBLE) || (!isStatic && !isButton)) return TRUE;
    // The text as it is drawn: mnemonic markers take no room.
    std::string shown;
    for (const char* p = text; *p; ++p) {
        // "&Save" becomes "Save"; in "A && B" the first marker is kept and the second dropped,
        // giving "A & B".
        if (*p == '&' && p[1] != '&') continue;
        shown += *p;
    }
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    // A fresh device context has the system font, so the control's own must be selected or the
    // widths would be wrong.
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    int room = client.right;
    const UINT type = style & 0xF;
    if (isButton && (type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON || type == BS_CHECKBOX ||
                     type == BS_RADIOBUTTON)) {
        room -= GetSystemMetrics(SM_CXMENUCHECK) + 4;  // the box and the gap before the text
    } else if (isButton) {
        room -= 6;  // the button's edges
    }
    // A single line widens the rectangle to the text's width: a 100 px push button leaves 94, so
    // text of 97 px is reported. Wrapped text keeps the width and grows downwards, widening only
    // for a word that is longer than the line.
    RECT need{0, 0, room, 0};
    const bool wraps = isStatic && (style & SS_TYPEMASK) <= SS_RIGHT;
    DrawTextA(dc, shown.c_str(), -1, &need, DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    const int id = GetDlgCtrlID(control);
    char line[512];
    if (need.right > room) {
        std::snprintf(line, sizeof line, "control %d \"%s\": needs %d px, has %d", id,
                      shown.c_str(), static_cast<int>(need.right), room);
        census.findings.push_back(line);
    } else if (need.bottom > client.bottom) {
        std::snprintf(line, sizeof line, "control %d \"%s\": needs %d px of height, has %d", id,
                      shown.c_str(), static_cast<int>(need.bottom),
                      static_cast<int>(client.bottom));
        census.findings.push_back(line);
    }
    return TRUE;
}

// Collects numeric names of any resource type. String names are skipped, since the rest of the
// program addresses resources by number.
BOOL CALLBACK EachResource(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    if (!IS_INTRESOURCE(name)) return TRUE;
    auto& ids = *reinterpret_cast<std::vector<WORD>*>(param);
    ids.push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
}

// A failure is counted and the check goes on, so one run reports every faulty resource. Text that
// does not fit is only noted and does not change the result.
int Check() {
    std::vector<WORD> ids;
    EnumResourceNamesA(library, MAKEINTRESOURCEA(5), EachResource,
                       reinterpret_cast<LONG_PTR>(&ids));
    if (ids.empty()) {
        std::printf("FAIL the library holds no dialogs\n");
        return 1;
    }
    int failed = 0;
    for (WORD id : ids) {
        DWORD style = 0;
        WORD count = 0;
        if (!TemplateHeader(id, style, count)) {
            std::printf("FAIL dialog %u: not an extended template\n", id);
            ++failed;
            continue;
        }
        const Created c = Create(id, style);
        if (!c.dialog) {
            std::printf("FAIL dialog %u: the dialog manager refused it (error %lu)\n", id,
                        GetLastError());
            ++failed;
            continue;
        }
        Census census;
        EnumChildWindows(c.dialog, Visit, reinterpret_cast<LPARAM>(&census));
        // A combo box counts its own edit field (and Wine its list) among the children.
        int made = 0;
        // Template controls are direct children of the dialog, so this sibling walk gives the
        // number to compare with the template's count.
        for (HWND w = GetWindow(c.dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) ++made;
        if (made != count) {
            std::printf("FAIL dialog %u: %d of %u controls made\n", id, made, count);
            ++failed;
        } else {
            std::printf("ok   dialog %u: %u controls\n", id, count);
        }
        for (const auto& f : census.findings) std::printf("note dialog %u: %s\n", id, f.c_str());
        // The order the Tab key visits the controls in, as the dialog manager walks it.
        std::string order;
        HWND first = GetNextDlgTabItem(c.dialog, nullptr, FALSE);
        // The walk wraps round, so it ends on meeting the first control again; with no tab stop at
        // all the first handle is null and the list stays empty.
        for (HWND w = first; w;) {
            order += " " + std::to_string(GetDlgCtrlID(w));
            w = GetNextDlgTabItem(c.dialog, w, FALSE);
            if (w == first) break;
        }
        std::printf("tab  dialog %u:%s\n", id, order.c_str());
        // The dialog goes first, because destroying the frame would take its child along and leave
        // this handle stale.
        DestroyWindow(c.dialog);
        if (c.frame) DestroyWindow(c.frame);
    }
    // Icons and menus as the window manager loads them.
    std::vector<WORD> icons, menus;
    EnumResourceNamesA(library, MAKEINTRESOURCEA(14), EachResource,
                       reinterpret_cast<LONG_PTR>(&icons));
    EnumResourceNamesA(library, MAKEINTRESOURCEA(4), EachResource,
                       reinterpret_cast<LONG_PTR>(&menus));
    for (WORD id : icons) {
        HICON icon =
            static_cast<HICON>(LoadImageA(library, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, 0));
        // Zeroed so that after a failed load the size prints as 0x0 and the clean-up below finds
        // null handles.
        ICONINFO info{};
        BITMAP colour{};
        // GetIconInfo makes new bitmaps that the caller must delete. An icon without a colour
        // bitmap fails at GetObjectA.
        const bool ok = icon && GetIconInfo(icon, &info) &&
                        GetObjectA(info.hbmColor, sizeof colour, &colour) == sizeof colour;
        std::printf("%s icon %u: %ldx%ld\n", ok ? "ok  " : "FAIL", id, colour.bmWidth,
                    colour.bmHeight);
        failed += !ok;
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (icon) DestroyIcon(icon);
    }
    for (WORD id : menus) {
        HMENU menu = LoadMenuA(library, MAKEINTRESOURCEA(id));
        // A menu that does not load counts as -1, so one test covers both missing and empty menus.
        const int count = menu ? GetMenuItemCount(menu) : -1;
        std::printf("%s menu %u: %d submenus\n", count > 0 ? "ok  " : "FAIL", id, count);
        failed += count <= 0;
        if (menu) DestroyMenu(menu);
    }
    // With nothing to enumerate the loops above would report no failure.
    if (icons.empty() || menus.empty()) {
        std::printf("FAIL the library holds no icons or no menus\n");
        ++failed;
    }
    return failed ? 1 : 0;
}

int Show(WORD id) {
    DWORD style = 0;
    WORD count = 0;
    if (!TemplateHeader(id, style, count)) return 1;
    const Created c = Create(id, style);
    if (!c.dialog) return 1;
    if (c.frame) ShowWindow(c.frame, SW_SHOW);
    ShowWindow(c.dialog, SW_SHOW);
    // Bounded: the picture is taken meanwhile.
    SetTimer(nullptr, 0, 20000, nullptr);
    MSG msg;
    // Both WM_QUIT (0) and an error (-1) end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        // IsDialogMessageA handles Tab, arrows and mnemonics and dispatches what it takes, so such
        // a message must not be dispatched again.
        if (!IsDialogMessageA(c.dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: airtext_wine DLL check | airtext_wine DLL show ID\n");
        return 2;
    }
    // Registers the common control classes before any template that names one is created.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    library = LoadLibraryA(argv[1]);
    if (!library) {
        std::printf("FAIL cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    using Resources = HMODULE (*)();
    // The export takes no arguments, so either calling convention makes the same call.
    auto get = reinterpret_cast<Resources>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "AirTextResources")));
    // The handle returned must be the very module loaded here, as callers look up resources
    // through it.
    if (!get || get() != library) {
        std::printf("FAIL AirTextResources does not give the library's module\n");
        return 1;
    }
    if (std::strcmp(argv[2], "check") == 0) return Check();
    if (std::strcmp(argv[2], "show") == 0 && argc == 4)
        return Show(static_cast<WORD>(std::atoi(argv[3])));
    // An unknown command, or show without exactly one ID, gives 2, apart from the 1 of a failed
    // check.
    return 2;
}
