// Menus: loaded from a menu resource or built by hand, with checked and grayed items and popup
// submenus.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/menu.h"
#else

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/resources.h"

class CWnd;

// TrackPopupMenu flags.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_RETURNCMD = 0x0100;

class CMenu {
  public:
    struct Item {
        UINT id = 0;
        std::string text;
        UINT flags = MF_STRING;
        std::unique_ptr<CMenu> popup;
    };

    BOOL CreatePopupMenu();
    // Loads menu resource `id` from the resource module.
    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    bool IsLoaded() const { return loaded_; }

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, std::string_view text = {});
    int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
    UINT GetMenuItemID(int position) const;
    std::string GetMenuString(UINT item, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    // The previous state, or (UINT)-1 when there is no such item.
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT CheckMenuItem(UINT item, UINT check);
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags);
    UINT GetMenuState(UINT item, UINT flags) const;
    const std::vector<Item>& Items() const { return items_; }
    // The items as a menu resource holds them (text, command, state, submenus).
    std::vector<MenuItemResource> Snapshot() const;

    // Shows the menu at (x, y) until the person chooses a command or dismisses it; the choice is
    // the desktop's next scripted one, taken only when it is an enabled command of this menu.
    // With TPM_RETURNCMD the command (0 for none) is returned; otherwise it is posted to `owner`
    // as WM_COMMAND and the call returns TRUE once the menu was shown.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

  private:
    Item* Find(UINT item, UINT flags);
    const Item* Find(UINT item, UINT flags) const;
    void Build(const std::vector<MenuItemResource>& items);

    bool loaded_ = false;
    std::vector<Item> items_;
};

#endif  // _WIN32
