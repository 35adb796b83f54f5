// A person at the desktop: finds controls by identifier in a window (a dialog or a sheet and
// its shown page) and works them as through the mouse and keyboard. Actions on a control that
// is disabled or hidden do nothing and return false, as they would for a person.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/property_sheet.h"

namespace mfc {

class Person {
  public:
    explicit Person(CWnd& window) : window_(window) {}

    // The control `id`: in the window itself, or on the sheet's shown page.
    Window* Find(int id) const;
    bool Exists(int id) const { return Find(id) != nullptr; }
    std::string Text(int id) const;
    bool Enabled(int id) const;
    bool Visible(int id) const;
    int Checked(int id) const;
    int Selection(int id) const;
    std::vector<std::string> Items(int id) const;

    // Clicks into a control, moving the focus to it.
    bool Focus(int id);
    // Types at the caret, character by character.
    bool Type(int id, std::string_view text);
    // Selects all of the field's text and types over it.
    bool Retype(int id, std::string_view text);
    // Pastes `text` over the selection in one change.
    bool Paste(int id, std::string_view text);
    bool Backspace(int id, int times = 1);
    bool Click(int id);
    // Picks item `index` of a combo box or list box.
    bool Select(int id, int index);
    bool SelectText(int id, std::string_view item);
    bool ClickRow(int id, int row);
    // Clicks the heading of column `column` of a list view.
    bool ClickColumn(int id, int column);
    bool SpinUp(int id);
    bool SpinDown(int id);
    // Moves the focus to the next control that takes it, as the Tab key does.
    bool Tab();

    // Presses and releases `key` with Ctrl and Shift held as given. The window gets the first
    // look (PreTranslateMessage); otherwise Tab moves the focus, Enter presses the default
    // button and Escape cancels.
    bool PressKey(UINT key, bool ctrl = false, bool shift = false);

    // On a sheet: the tab of page `index`, and the sheet's buttons.
    bool SwitchToPage(int index);
    bool PressOk() { return ClickSheetButton(IDOK); }
    bool PressCancel() { return ClickSheetButton(IDCANCEL); }
    bool PressApply() { return ClickSheetButton(ID_APPLY_NOW); }
    // Chooses command `id` from the window's system menu.
    bool ChooseSystemCommand(UINT id);

  private:
    bool Usable(const Window* control) const;
    bool ClickSheetButton(int id);
    bool Spin(int id, int delta);
    Window* Root() const { return window_.m_hWnd; }

    CWnd& window_;
};

}  // namespace mfc
