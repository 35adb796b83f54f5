// The shell's notification area on the headless desktop: icons that programs add, change and
// delete (Shell_NotifyIcon), with their tooltips, recorded so that tests and pictures read them,
// and the person's mouse on an icon, which reaches the owner window as its callback message.
// Icon handles name icon resources loaded from a resource module.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/resources.h"
#else

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/mfc/resources.h"
#include "platform/mfc/winuser.h"

using HICON = std::uint32_t;

struct POINT {
    int x = 0;
    int y = 0;
};

// Shell_NotifyIcon messages and the fields a record carries.
constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

// Mouse messages a callback carries in its second parameter.
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;

// The window of a notification icon record, held as its 32-bit handle number, as 32-bit Windows
// lays the record out; programs set it from their window handle.
struct NotifyIconWindow {
    std::uint32_t handle = 0;
    NotifyIconWindow() = default;
    NotifyIconWindow(std::uint32_t number) : handle(number) {}  // NOLINT: a handle number
    NotifyIconWindow(HWND window);                              // NOLINT: as a handle converts
    operator std::uint32_t() const { return handle; }           // NOLINT
};

// The notification icon record as 32-bit Windows lays it out: window and icon are handles.
struct NOTIFYICONDATAA {
    DWORD cbSize = 0;
    NotifyIconWindow hWnd;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = 0;
    char szTip[64] = {};
};
static_assert(sizeof(NOTIFYICONDATAA) == 88);

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);
// Loads icon `id` of `module`; 0 when the module lacks it.
HICON LoadIcon(const ResourceModule* module, int id);
BOOL DestroyIcon(HICON icon);
BOOL GetCursorPos(POINT* point);

namespace mfc {

class Desktop;

class NotificationArea {
  public:
    struct Icon {
        std::uint32_t owner = 0;
        UINT id = 0;
        UINT callbackMessage = 0;
        HICON icon = 0;
        std::string tip;
    };
    enum class Button { Left, Right };

    explicit NotificationArea(Desktop& desktop) : desktop_(desktop) {}

    BOOL Notify(DWORD message, const NOTIFYICONDATAA& data);
    const std::vector<Icon>& Icons() const { return icons_; }
    // The icon `id` of window `owner`, or null.
    const Icon* Find(std::uint32_t owner, UINT id) const;
    // The resource an icon handle names, or null.
    const IconResource* Resource(HICON icon) const;
    // A window that goes takes its icons along, as the shell drops them once it notices.
    void ForgetOwner(std::uint32_t owner);
    HICON AddIconHandle(const IconResource* resource);
    bool RemoveIconHandle(HICON icon);
    // Called after every change an icon takes (added, changed, deleted).
    void SetChangeHook(std::function<void(const Icon&, DWORD message)> hook) {
        hook_ = std::move(hook);
    }

    // The person's mouse. A press and a release are separate so that a long press can be held
    // while time passes; a click and a double click are the window manager's whole sequences.
    // Each returns false when there is no such icon. Messages posted meanwhile are delivered.
    bool Press(const Icon& icon, Button button);
    bool Release(const Icon& icon, Button button);
    bool Click(const Icon& icon, Button button);
    bool DoubleClick(const Icon& icon, Button button);

    POINT Cursor() const { return cursor_; }
    void MoveCursor(POINT point) { cursor_ = point; }

  private:
    bool Send(const Icon& icon, UINT mouseMessage);

    Desktop& desktop_;
    std::vector<Icon> icons_;
    std::map<HICON, const IconResource*> handles_;
    HICON nextHandle_ = 0x20000;
    POINT cursor_{760, 590};
    std::function<void(const Icon&, DWORD)> hook_;
};

}  // namespace mfc

#endif  // _WIN32
