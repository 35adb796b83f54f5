// The window manager's vocabulary the dialog framework speaks: integer types, messages,
// notification codes, command and message box identifiers, with their Windows values.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/winuser.h"
#else

#include <cstdint>

using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;
using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using WORD = std::uint16_t;

#ifndef TRUE
// BOOL is a plain int, so a result counts as true when it is not FALSE; comparing it with TRUE
// would miss other non-zero values.
#define TRUE 1
#define FALSE 0
#endif

// Keeps bits 0 to 15. In a WM_COMMAND this half is the control or command identifier: 0x03000001
// gives 1.
constexpr WORD LOWORD(WPARAM value) {
    return static_cast<WORD>(value & 0xFFFF);
}
// The mask after the shift drops anything above bit 31 where WPARAM has 64 bits. For 0x03000001
// the result is 0x0300, which is EN_CHANGE.
constexpr WORD HIWORD(WPARAM value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
// Both halves are cut to 16 bits so that a wide value cannot spill into the other half. An
// identifier of -1 therefore travels as 0xFFFF, and LOWORD gives back 65535, not -1.
constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// Messages.
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
// Registered messages get their numbers at run time, from this value up, so a message map entry
// refers to one through a pointer instead of a constant.
constexpr UINT kFirstRegisteredMessage = 0xC000;

// Control notifications, sent to the parent in WM_COMMAND (high word) or WM_NOTIFY.
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT EN_MAXTEXT = 0x0501;
// Codes repeat between control kinds (LBN_SELCHANGE is 1 as well), so a code means something only
// together with the identifier of its sender.
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_SETFOCUS = 3;
constexpr UINT CBN_KILLFOCUS = 4;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT LBN_SELCHANGE = 1;
// The negative codes wrap to large unsigned values, -2 to 0xFFFFFFFE. They need the full width of
// NMHDR::code and would not survive the 16-bit high word of a WM_COMMAND.
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
constexpr UINT LVN_COLUMNCLICK = static_cast<UINT>(-108);

// A combo or list box's answer for no such item.
constexpr int CB_ERR = -1;
constexpr int LB_ERR = -1;

// Command identifiers.
constexpr int IDC_STATIC = -1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDHELP = 9;
constexpr int ID_APPLY_NOW = 0x3021;

// Message boxes.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
// Isolates the button set: 0x0124 & 0x000F is 4, MB_YESNO, while MB_DEFMASK takes 0x0100,
// MB_DEFBUTTON2, from the same value.
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
// Equals MB_ICONERROR and MB_ICONQUESTION combined, so icons must be compared as a whole field,
// not tested bit by bit.
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_DEFMASK = 0x0F00;

// WM_ACTIVATE.
constexpr WPARAM WA_ACTIVE = 1;

// ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// Button check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// System metrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// Menus.
constexpr UINT MF_BYCOMMAND = 0x0000;
// Zero, like MF_STRING and MF_BYCOMMAND: it cannot be tested with &, and holds when the opposing
// bits are absent.
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// Virtual keys a person presses in a dialog.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;

// List view.
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

namespace mfc {
struct Window;
}
// A window handle names the window manager's record of the window.
using HWND = mfc::Window*;
// SendMessage to this handle goes to every top-level window.
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(std::uintptr_t{0xFFFF});

// A message as the message loop takes it from the queue.
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A notification header of WM_NOTIFY.
class CWnd;
struct NMHDR {
    CWnd* hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
// The list view's item notification.
struct NMLISTVIEW {
    // Must stay the first member, because dispatch reads the lParam of a WM_NOTIFY as a pointer to
    // NMHDR.
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
};
constexpr UINT LVIS_FOCUSED = 0x1;
constexpr UINT LVIS_SELECTED = 0x2;

#endif  // _WIN32
