/*
 * Keeps a menu as a tree in which an item may own a submenu, itself a CMenu. LoadMenu fills the
 * tree from a resource through Build, and Snapshot copies it back into resource form. The methods
 * that read or change an item's state locate it with Find, as does TrackPopupMenu, which takes the
 * person's choice from the desktop. A menu must be created or loaded before items can be appended
 * or it can be shown.
 */
#include "platform/mfc/menu.h"

#include "platform/mfc/desktop.h"
#include "platform/mfc/wnd.h"

BOOL CMenu::CreatePopupMenu() {
    items_.clear();
    loaded_ = true;
    return TRUE;
}

// Adds to the items already present, so LoadMenu clears the list first.
void CMenu::Build(const std::vector<MenuItemResource>& items) {
    for (const MenuItemResource& resource : items) {
        Item item{resource.id, resource.text, resource.flags, nullptr};
        if (resource.flags & MF_POPUP) {
            item.popup = std::make_unique<CMenu>();
            // Submenus are marked as loaded too; otherwise AppendMenu would refuse to extend them.
            item.popup->loaded_ = true;
            item.popup->Build(resource.popup);
        }
        items_.push_back(std::move(item));
    }
}

BOOL CMenu::LoadMenu(UINT id) {
    const ResourceModule* module = AfxGetResourceHandle();
    const MenuResource* menu = module ? module->FindMenu(static_cast<int>(id)) : nullptr;
    // The resource is looked up before anything is cleared, so a failed load keeps the old items.
    if (!menu) return FALSE;
    items_.clear();
    loaded_ = true;
    Build(menu->items);
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    if (!loaded_) return FALSE;
    items_.clear();
    loaded_ = false;
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, std::string_view text) {
    if (!loaded_) return FALSE;
    items_.push_back({static_cast<UINT>(id), std::string(text), flags, nullptr});
    return TRUE;
}

// Gives -1 for an item that opens a submenu as well as for a position out of range.
UINT CMenu::GetMenuItemID(int position) const {
    if (position < 0 || position >= GetMenuItemCount()) return static_cast<UINT>(-1);
    const Item& item = items_[static_cast<std::size_t>(position)];
    return item.popup ? static_cast<UINT>(-1) : item.id;
}

std::string CMenu::GetMenuString(UINT item, UINT flags) const {
    const Item* found = Find(item, flags);
    return found ? found->text : std::string();
}

CMenu* CMenu::GetSubMenu(int position) const {
    if (position < 0 || position >= GetMenuItemCount()) return nullptr;
    return items_[static_cast<std::size_t>(position)].popup.get();
}

// By position, only this menu's own items are considered. By command, the search goes depth first
// through the submenus and the first match wins; separators and the items that open submenus never
// match. The pointer is valid only until the item list changes.
const CMenu::Item* CMenu::Find(UINT item, UINT flags) const {
    if (flags & MF_BYPOSITION) {
        return item < items_.size() ? &items_[item] : nullptr;
    }
    for (const Item& entry : items_) {
        if (!entry.popup && !(entry.flags & MF_SEPARATOR) && entry.id == item) return &entry;
        if (entry.popup) {
            if (const Item* inner = entry.popup->Find(item, flags)) return inner;
        }
    }
    return nullptr;
}

CMenu::Item* CMenu::Find(UINT item, UINT flags) {
    return const_cast<Item*>(static_cast<const CMenu*>(this)->Find(item, flags));
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    // `enable` carries both the way to look the item up and its new state. MF_ENABLED is zero, so
    // passing neither MF_GRAYED nor MF_DISABLED enables the item.
    Item* found = Find(item, enable);
    if (!found) return static_cast<UINT>(-1);
    const UINT old = found->flags & (MF_GRAYED | MF_DISABLED);
    found->flags =
        (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
    Item* found = Find(item, check);
    if (!found) return static_cast<UINT>(-1);
    const UINT old = found->flags & MF_CHECKED;
    found->flags = (found->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

// Checks `item` and unchecks the others from `first` to `last`, both included: for 10 to 12 with
// item 11, 10 and 12 lose their mark. Identifiers without an item are skipped, and FALSE means
// none was found.
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
    bool any = false;
    for (UINT id = first; id <= last; ++id) {
        if (Item* found = Find(id, flags)) {
            found->flags = id == item ? (found->flags | MF_CHECKED) : (found->flags & ~MF_CHECKED);
            any = true;
        }
    }
    return any ? TRUE : FALSE;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    const Item* found = Find(item, flags);
    return found ? found->flags : static_cast<UINT>(-1);
}

std::vector<MenuItemResource> CMenu::Snapshot() const {
    std::vector<MenuItemResource> items;
    for (const Item& item : items_) {
        MenuItemResource copy{item.id, item.text, item.flags, {}};
        if (item.popup) copy.popup = item.popup->Snapshot();
        items.push_back(std::move(copy));
    }
    return items;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
    if (!loaded_ || owner == nullptr || owner->m_hWnd == nullptr) return FALSE;
    auto& desktop = mfc::Desktop::Current();
    const UINT wanted = desktop.NextMenuChoice();
    UINT chosen = 0;
    if (wanted != 0) {
        // Searching by command reaches submenus too, so a choice nested at any depth can be taken.
        const Item* item = Find(wanted, MF_BYCOMMAND);
        // A grayed or disabled item does not take the click; the menu closes without a command.
        if (item != nullptr && (item->flags & (MF_GRAYED | MF_DISABLED)) == 0) chosen = wanted;
    }
    // The showing is recorded whatever the outcome, with 0 for no command. The snapshot keeps the
    // items as they were now, unaffected by later changes to the menu.
    desktop.RecordMenu({Snapshot(), POINT{x, y}, chosen});
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // The command is posted, not sent, so its handler does not run inside this call. The zero high
    // word makes it match ON_COMMAND rows.
    if (chosen != 0) owner->PostMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}
