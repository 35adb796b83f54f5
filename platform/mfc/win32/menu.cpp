#include "platform/mfc/win32/menu.h"

#include "platform/mfc/win32/wnd.h"

CMenu::~CMenu() {
    DestroyMenu();
}

BOOL CMenu::CreatePopupMenu() {
    DestroyMenu();
    m_hMenu = ::CreatePopupMenu();
    owned_ = m_hMenu != nullptr;
    return owned_ ? TRUE : FALSE;
}

BOOL CMenu::LoadMenu(UINT id) {
    DestroyMenu();
    m_hMenu = ::LoadMenuA(mfc::ResourceInstance(), MAKEINTRESOURCEA(id));
    owned_ = m_hMenu != nullptr;
    return owned_ ? TRUE : FALSE;
}

BOOL CMenu::DestroyMenu() {
    submenus_.clear();
    if (m_hMenu == nullptr) return FALSE;
    const BOOL done = owned_ ? ::DestroyMenu(m_hMenu) : TRUE;
    m_hMenu = nullptr;
    owned_ = false;
    return done;
}

void CMenu::AttachBorrowed(HMENU menu) {
    DestroyMenu();
    m_hMenu = menu;
    owned_ = false;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, std::string_view text) {
    if (m_hMenu == nullptr) return FALSE;
    const std::string copy(text);
    return ::AppendMenuA(m_hMenu, flags, id, (flags & MF_SEPARATOR) ? nullptr : copy.c_str());
}

int CMenu::GetMenuItemCount() const {
    return m_hMenu != nullptr ? ::GetMenuItemCount(m_hMenu) : -1;
}

UINT CMenu::GetMenuItemID(int position) const {
    return m_hMenu != nullptr ? ::GetMenuItemID(m_hMenu, position) : static_cast<UINT>(-1);
}

std::string CMenu::GetMenuString(UINT item, UINT flags) const {
    if (m_hMenu == nullptr) return {};
    char text[256] = {};
    const int length = ::GetMenuStringA(m_hMenu, item, text, sizeof text, flags);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

CMenu* CMenu::GetSubMenu(int position) const {
    if (m_hMenu == nullptr) return nullptr;
    HMENU sub = ::GetSubMenu(m_hMenu, position);
    if (sub == nullptr) return nullptr;
    for (const auto& known : submenus_) {
        if (known->m_hMenu == sub) return known.get();
    }
    // A submenu goes with its menu: its object only borrows it.
    auto object = std::make_unique<CMenu>();
    object->AttachBorrowed(sub);
    submenus_.push_back(std::move(object));
    return submenus_.back().get();
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    return m_hMenu != nullptr ? static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable))
                              : static_cast<UINT>(-1);
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
    return m_hMenu != nullptr ? static_cast<UINT>(::CheckMenuItem(m_hMenu, item, check))
                              : static_cast<UINT>(-1);
}

BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
    return m_hMenu != nullptr ? ::CheckMenuRadioItem(m_hMenu, first, last, item, flags) : FALSE;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    return m_hMenu != nullptr ? ::GetMenuState(m_hMenu, item, flags) : static_cast<UINT>(-1);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
    if (m_hMenu == nullptr || owner == nullptr || owner->m_hWnd == nullptr) return FALSE;
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner->m_hWnd, nullptr);
}
