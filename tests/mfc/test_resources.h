// A small resource module for framework tests: dialogs, strings, an icon and a menu given by
// the test, installed as the framework's resources for the fixture's lifetime.
#pragma once

#include <map>

#include "platform/machine/machine.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/resources.h"

namespace mfc_test {

class TestResources : public ResourceModule {
  public:
    void Add(DialogTemplate dialog) { dialogs_[dialog.id] = std::move(dialog); }
    void AddString(UINT id, std::string text) { strings_[id] = std::move(text); }
    void AddMenu(MenuResource menu) { menus_[menu.id] = std::move(menu); }

    const DialogTemplate* FindDialog(int id) const override {
        auto it = dialogs_.find(id);
        return it == dialogs_.end() ? nullptr : &it->second;
    }
    std::optional<std::string> FindString(UINT id) const override {
        auto it = strings_.find(id);
        if (it == strings_.end()) return std::nullopt;
        return it->second;
    }
    const IconResource* FindIcon(int) const override { return nullptr; }
    const MenuResource* FindMenu(int id) const override {
        auto it = menus_.find(id);
        return it == menus_.end() ? nullptr : &it->second;
    }

  private:
    std::map<int, DialogTemplate> dialogs_;
    std::map<UINT, std::string> strings_;
    std::map<int, MenuResource> menus_;
};

inline ControlTemplate Control(ControlKind kind, int id, std::string text, int x, int y, int cx,
                               int cy, std::uint32_t style = 0) {
    ControlTemplate control;
    control.kind = kind;
    control.id = id;
    control.text = std::move(text);
    control.x = x;
    control.y = y;
    control.cx = cx;
    control.cy = cy;
    control.style = style;
    return control;
}

// A machine, its desktop and the test's resources.
struct DesktopFixture {
    vm::Machine machine;
    mfc::Desktop desktop{machine.scheduler()};
    TestResources resources;
    DesktopFixture() { AfxSetResourceHandle(&resources); }
    ~DesktopFixture() { AfxSetResourceHandle(nullptr); }
};

}  // namespace mfc_test
