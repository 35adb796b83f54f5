/*
 * Gathers the dialogs, icons and menus from their builder functions into maps by id and serves
 * lookups from them, while strings come straight from StringTable. Module builds the one instance
 * on first use, and AirTextResources hands out its address.
 */
#include "platform/airtext/airtext.h"

#include <map>

#include "platform/airtext/resource_tables.h"

namespace airtext {

namespace {

class AirTextModule : public ResourceModule {
  public:
    AirTextModule() {
        // Panel and tray dialogs share one id space: a tray dialog with a panel dialog's id would
        // replace it.
        for (auto& dialog : PanelDialogs()) dialogs_[dialog.id] = dialog;
        for (auto& dialog : TrayDialogs()) dialogs_[dialog.id] = dialog;
        for (auto& icon : Icons()) icons_[icon.id] = icon;
        for (auto& menu : Menus()) menus_[menu.id] = menu;
    }

    const DialogTemplate* FindDialog(int id) const override { return Find(dialogs_, id); }
    std::optional<std::string> FindString(UINT id) const override {
        const auto& table = StringTable();
        auto it = table.find(id);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
    const IconResource* FindIcon(int id) const override { return Find(icons_, id); }
    const MenuResource* FindMenu(int id) const override { return Find(menus_, id); }

  private:
    template <typename T>
    static const T* Find(const std::map<int, T>& table, int id) {
        // The maps do not change after construction, so the pointer stays good for as long as the
        // module lives.
        auto it = table.find(id);
        return it == table.end() ? nullptr : &it->second;
    }

    std::map<int, DialogTemplate> dialogs_;
    std::map<int, IconResource> icons_;
    std::map<int, MenuResource> menus_;
};

}  // namespace

const ResourceModule& Module() {
    static const AirTextModule module;
    return module;
}

extern "C" const ResourceModule* AirTextResources() {
    return &Module();
}

}  // namespace airtext
