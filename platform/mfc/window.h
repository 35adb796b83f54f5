// The window manager's own record of a window (what a window handle refers to): its class,
// place, text, state and the data of the control it is. Framework objects (CWnd and its
// descendants) attach to one; a product class that subclasses a control replaces the attached
// object, so messages reach the product's handlers before the control's own behaviour.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/wnd.h"
#else

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/resources.h"
#include "platform/mfc/winuser.h"

class CWnd;

namespace mfc {

enum class WindowClass { Dialog, PropertySheet, Tab, Control };

// The length an edit field takes when no limit, or a limit of 0, is set.
constexpr std::size_t kDefaultTextLimit = 30000;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Intersects(const Rect& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    bool Contains(const Rect& other) const {
        return left <= other.left && top <= other.top && other.right <= right &&
               other.bottom <= bottom;
    }
};

struct ListColumn {
    std::string heading;
    int format = LVCFMT_LEFT;
    int width = 0;
};

struct Window {
    std::uint32_t handle = 0;
    WindowClass windowClass = WindowClass::Control;
    ControlKind kind = ControlKind::Static;
    int id = IDC_STATIC;
    std::string text;
    Rect rect;  // pixels, relative to the parent's client area
    std::uint32_t style = 0;
    bool enabled = true;
    bool visible = true;
    Window* parent = nullptr;
    std::vector<std::unique_ptr<Window> > children;
    CWnd* wrapper = nullptr;             // the object messages go to
    std::unique_ptr<CWnd> ownedWrapper;  // the framework's own object for a plain control

    // Edit and combo box edit field.
    std::size_t limit = kDefaultTextLimit;
    std::size_t selStart = 0, selEnd = 0;
    bool modified = false;
    char passwordChar = 0;
    // Combo box, list box.
    std::vector<std::string> items;
    int curSel = -1;
    // Check box and radio button.
    int check = BST_UNCHECKED;
    // Spin and progress.
    int low = 0, high = 100, pos = 0;
    // List view.
    std::vector<ListColumn> columns;
    std::vector<std::vector<std::string> > rows;
    int selectedRow = -1;
    DWORD extendedStyle = 0;
    // Icon control.
    int icon = 0;
    // The window's own big and small icons (icon handles).
    std::uint32_t bigIcon = 0, smallIcon = 0;
    // Dialog: ended by EndDialog, with its result.
    bool ended = false;
    int result = 0;
    int templateId = 0;

    bool IsEnabledAndVisible() const { return enabled && visible; }
    // Removes a combo or list box item, keeping the selection on the same item (none when the
    // selected one goes); false when there is no such item.
    bool RemoveItem(std::size_t index) {
        if (index >= items.size()) return false;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
        const int removed = static_cast<int>(index);
        if (curSel == removed) {
            curSel = -1;
        } else if (curSel > removed) {
            --curSel;
        }
        return true;
    }
    // The child with identifier `childId` at any depth below this window, or null.
    Window* FindChild(int childId);
};

}  // namespace mfc

#endif  // _WIN32
