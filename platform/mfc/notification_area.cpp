#include "platform/mfc/notification_area.h"

#include <algorithm>
#include <cstring>

#include "platform/mfc/desktop.h"
#include "platform/mfc/wnd.h"

namespace mfc {

namespace {
// The tip as the shell keeps it: at most 63 characters, up to its terminator.
std::string TipOf(const NOTIFYICONDATAA& data) {
    // The length is capped at 63, so a field filled to its last byte without a terminator is still
    // read within its 64 bytes.
    const std::size_t length = strnlen(data.szTip, sizeof data.szTip - 1);
    return std::string(data.szTip, length);
}
}  // namespace

const NotificationArea::Icon* NotificationArea::Find(std::uint32_t owner, UINT id) const {
    for (const Icon& icon : icons_) {
        if (icon.owner == owner && icon.id == id) return &icon;
    }
    return nullptr;
}

BOOL NotificationArea::Notify(DWORD message, const NOTIFYICONDATAA& data) {
    // The size must match exactly and the owner must be a live window; otherwise the list stays
    // untouched and the hook is not called.
    if (data.cbSize != sizeof(NOTIFYICONDATAA) || desktop_.FromHandle(data.hWnd) == nullptr)
        return FALSE;
    auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& icon) {
        return icon.owner == data.hWnd && icon.id == data.uID;
    });
    if (message == NIM_DELETE) {
        if (it == icons_.end()) return FALSE;
        // Copied before the erase, because the hook is told about the icon once it has left the
        // list.
        const Icon gone = *it;
        icons_.erase(it);
        if (hook_) hook_(gone, message);
        return TRUE;
    }
    if (message == NIM_ADD) {
        if (it != icons_.end()) return FALSE;
        icons_.push_back({data.hWnd, data.uID, 0, 0, {}});
        // push_back may move the vector's storage, which invalidates the iterator from the search,
        // so it is taken again.
        it = icons_.end() - 1;
    } else if (message != NIM_MODIFY || it == icons_.end()) {
        return FALSE;
    }
    // Flagged fields alone are copied. A modify with just NIF_TIP keeps the old icon and callback
    // message; an add without flags leaves them at 0.
    if (data.uFlags & NIF_MESSAGE) it->callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) it->icon = data.hIcon;
    if (data.uFlags & NIF_TIP) it->tip = TipOf(data);
    if (hook_) hook_(*it, message);
    return TRUE;
}

void NotificationArea::ForgetOwner(std::uint32_t owner) {
    for (auto it = icons_.begin(); it != icons_.end();) {
        if (it->owner != owner) {
            ++it;
            continue;
        }
        const Icon gone = *it;
        it = icons_.erase(it);
        if (hook_) hook_(gone, NIM_DELETE);
    }
}

const IconResource* NotificationArea::Resource(HICON icon) const {
    auto it = handles_.find(icon);
    return it == handles_.end() ? nullptr : it->second;
}

HICON NotificationArea::AddIconHandle(const IconResource* resource) {
    // Handles count up and are not reused after removal, so a stale handle cannot come to name a
    // newer icon.
    const HICON handle = nextHandle_++;
    handles_[handle] = resource;
    return handle;
}

bool NotificationArea::RemoveIconHandle(HICON icon) {
    return handles_.erase(icon) != 0;
}

bool NotificationArea::Send(const Icon& icon, UINT mouseMessage) {
    // The icon may have gone while the person's earlier messages were handled.
    const Icon* current = Find(icon.owner, icon.id);
    if (current == nullptr) return false;
    Window* owner = desktop_.FromHandle(current->owner);
    if (owner == nullptr) return false;
    SendMessageTo(owner, current->callbackMessage, current->id, static_cast<LPARAM>(mouseMessage));
    desktop_.Pump();
    return true;
}

bool NotificationArea::Press(const Icon& icon, Button button) {
    return Send(icon, button == Button::Left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN);
}

bool NotificationArea::Release(const Icon& icon, Button button) {
    return Send(icon, button == Button::Left ? WM_LBUTTONUP : WM_RBUTTONUP);
}

bool NotificationArea::Click(const Icon& icon, Button button) {
    // The caller may pass a reference into the icon list, and handlers run by the press can change
    // that list before the release, so a copy is used.
    const Icon copy = icon;
    return Press(copy, button) && Release(copy, button);
}

bool NotificationArea::DoubleClick(const Icon& icon, Button button) {
    const Icon copy = icon;
    if (!Click(copy, button)) return false;
    // The whole sequence is down, up, double-click, up: the second press is replaced by the
    // double-click message.
    return Send(copy, button == Button::Left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK) &&
           Release(copy, button);
}

}  // namespace mfc

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (data == nullptr) return FALSE;
    return mfc::Desktop::Current().Tray().Notify(message, *data);
}

HICON LoadIcon(const ResourceModule* module, int id) {
    const IconResource* resource = module != nullptr ? module->FindIcon(id) : nullptr;
    if (resource == nullptr) return 0;
    return mfc::Desktop::Current().Tray().AddIconHandle(resource);
}

NotifyIconWindow::NotifyIconWindow(HWND window) : handle(window != nullptr ? window->handle : 0) {}

BOOL DestroyIcon(HICON icon) {
    // Icons go with the desktop that made them.
    if (!mfc::Desktop::HasCurrent()) return FALSE;
    return mfc::Desktop::Current().Tray().RemoveIconHandle(icon) ? TRUE : FALSE;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    *point = mfc::Desktop::Current().Tray().Cursor();
    return TRUE;
}
