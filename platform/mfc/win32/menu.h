// CMenu on Windows: a menu handle, loaded from the resource module or built by hand; its popup
// submenus get framework objects of their own, kept with the menu.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/win32/resources.h"

class CWnd;

class CMenu {
  public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL CreatePopupMenu();
    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    bool IsLoaded() const { return m_hMenu != nullptr; }
    // Takes `menu` without owning it (a window's system menu).
    void AttachBorrowed(HMENU menu);

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, std::string_view text = {});
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    std::string GetMenuString(UINT item, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT CheckMenuItem(UINT item, UINT check);
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags);
    UINT GetMenuState(UINT item, UINT flags) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

    HMENU m_hMenu = nullptr;

  private:
    bool owned_ = false;
    mutable std::vector<std::unique_ptr<CMenu>> submenus_;
};
