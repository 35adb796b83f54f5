/*
 * Acts on a window the way a user would: an action looks a control up by id, checks that it can be
 * used, changes it or sends it a message, and pumps the desktop so that posted messages are
 * handled before it returns. Clicks and selections are written to the window record before the
 * parent is notified, so its handler reads the new state. Handlers can destroy windows or change
 * lists, which is why some steps keep handles and copies. The query methods skip the usability
 * check and give a neutral value when the control is missing.
 */
#include "platform/mfc/person.h"

#include "platform/mfc/desktop.h"
#include "platform/mfc/edit_field.h"

namespace mfc {

namespace {
// Drop lists are left out: their text follows the selection and cannot be typed.
bool IsTextField(const Window* control) {
    return control->kind == ControlKind::Edit || control->kind == ControlKind::ComboBox;
}

// Every control below `root` in dialog order, shown pages only.
void CollectControls(Window* root, std::vector<Window*>& out) {
    // Child windows that are not controls, such as a sheet's pages, are entered while visible, so
    // the controls of a page that is not shown are not found. A hidden control is still listed;
    // callers that act on it check Usable.
    for (auto& child : root->children) {
        if (child->windowClass == WindowClass::Control) {
            out.push_back(child.get());
        } else if (child->visible) {
            CollectControls(child.get(), out);
        }
    }
}
}  // namespace

Window* Person::Find(int id) const {
    Window* root = Root();
    if (!root) return nullptr;
    std::vector<Window*> controls;
    CollectControls(root, controls);
    // If two listed controls share an id, the first in child order wins.
    for (Window* control : controls) {
        if (control->id == id) return control;
    }
    return nullptr;
}

bool Person::Usable(const Window* control) const {
    if (!control || !Root() || Root()->ended) return false;
    // The whole parent chain is checked, since an enabled control on a disabled or hidden page or
    // window cannot be worked either.
    for (const Window* window = control; window; window = window->parent) {
        if (!window->IsEnabledAndVisible()) return false;
    }
    return true;
}

std::string Person::Text(int id) const {
    const Window* control = Find(id);
    return control ? control->text : std::string();
}
bool Person::Enabled(int id) const {
    const Window* control = Find(id);
    // Reads the control's own flag; unlike Usable, it does not look at the parents, so it can be
    // true where an action is refused.
    return control && control->enabled;
}
bool Person::Visible(int id) const {
    const Window* control = Find(id);
    return control && control->visible;
}
int Person::Checked(int id) const {
    const Window* control = Find(id);
    return control ? control->check : BST_UNCHECKED;
}
int Person::Selection(int id) const {
    const Window* control = Find(id);
    if (!control) return -1;
    // A list view keeps its selection as a row in a separate field; the other kinds use the item
    // index.
    return control->kind == ControlKind::ListView ? control->selectedRow : control->curSel;
}
std::vector<std::string> Person::Items(int id) const {
    const Window* control = Find(id);
    return control ? control->items : std::vector<std::string>();
}

bool Person::Focus(int id) {
    Window* control = Find(id);
    if (!Usable(control) || !CanTakeFocus(*control)) return false;
    Desktop::Current().SetFocus(control);
    // Delivers what the focus change posted before the caller goes on.
    Desktop::Current().Pump();
    return true;
}

bool Person::Type(int id, std::string_view text) {
    if (!Focus(id)) return false;
    Window* control = Find(id);
    if (!IsTextField(control)) return false;
    // The handle is kept because a handler for one character may destroy the control; looking it
    // up before each further character stops the typing with false instead of using a dead window.
    const std::uint32_t handle = control->handle;
    for (char ch : text) {
        if (!Desktop::Current().FromHandle(handle)) return false;
        // The cast keeps bytes above 127 positive; where char is signed, 0xE9 would otherwise
        // widen to a huge WPARAM.
        SendMessageTo(control, WM_CHAR, static_cast<unsigned char>(ch), 1);
    }
    Desktop::Current().Pump();
    return true;
}

bool Person::Retype(int id, std::string_view text) {
    if (!Focus(id)) return false;
    Window* control = Find(id);
    if (!IsTextField(control)) return false;
    // Selects from the start to the end of the text, so that what follows replaces all of it.
    control->selStart = 0;
    control->selEnd = control->text.size();
    // Typing nothing would send no message and leave the old text in place, so an empty
    // replacement is sent as one backspace on the selection.
    if (text.empty()) return Backspace(id);
    return Type(id, text);
}

bool Person::Paste(int id, std::string_view text) {
    if (!Focus(id)) return false;
    Window* control = Find(id);
    if (!IsTextField(control) || (control->style & kStyleReadOnly)) return false;
    // A paste goes through the control's own handling, not its character filter.
    if (ReplaceSelection(*control, text)) {
        // The parent hears once for the whole paste, and just when ReplaceSelection reports a
        // change. Edits and combo boxes use different notification codes.
        NotifyParent(control, control->kind == ControlKind::Edit ? EN_CHANGE : CBN_EDITCHANGE);
    }
    Desktop::Current().Pump();
    return true;
}

bool Person::Backspace(int id, int times) {
    if (!Focus(id)) return false;
    Window* control = Find(id);
    for (int i = 0; i < times; ++i) SendMessageTo(control, WM_CHAR, VK_BACK, 1);
    Desktop::Current().Pump();
    return true;
}

bool Person::Click(int id) {
    Window* control = Find(id);
    if (!Usable(control)) return false;
    switch (control->kind) {
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            break;
        default:
            // Kinds without a click action of their own simply take the focus, so the result is
            // then that of Focus.
            return Focus(id);
    }
    Desktop::Current().SetFocus(control);
    if (control->kind == ControlKind::CheckBox) {
        // A checked box is cleared; any other state becomes checked. This comes before the
        // notification so that the handler sees the new state.
        control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    } else if (control->kind == ControlKind::RadioButton) {
        // The whole group is cleared first, the clicked button included, and then that one is set,
        // which leaves one button checked.
        for (Window* member : RadioGroupOf(control)) member->check = BST_UNCHECKED;
        control->check = BST_CHECKED;
    }
    NotifyParent(control, BN_CLICKED);
    Desktop::Current().Pump();
    return true;
}

bool Person::Select(int id, int index) {
    Window* control = Find(id);
    if (!Usable(control)) return false;
    const bool isCombo =
        control->kind == ControlKind::ComboBox || control->kind == ControlKind::DropList;
    if (!isCombo && control->kind != ControlKind::ListBox) return false;
    if (index < 0 || index >= static_cast<int>(control->items.size())) return false;
    Desktop::Current().SetFocus(control);
    const std::uint32_t handle = control->handle;
    control->curSel = index;
    // Copied because the parent's handler may change the item list before the text is used below.
    const std::string item = control->items[static_cast<std::size_t>(index)];
    // A drop-down list shows the choice at once; an editable combo box's field takes the
    // item's text only after the parent has seen the selection change.
    if (control->kind == ControlKind::DropList) control->text = item;
    NotifyParent(control, isCombo ? CBN_SELCHANGE : LBN_SELCHANGE);
    // The handler may have closed the window or picked another item; the field takes the text just
    // when the combo box still exists and the choice still stands.
    if (control->kind == ControlKind::ComboBox && Desktop::Current().FromHandle(handle) &&
        control->curSel == index) {
        control->text = item;
        control->selStart = 0;
        control->selEnd = item.size();
    }
    Desktop::Current().Pump();
    return true;
}

bool Person::SelectText(int id, std::string_view item) {
    Window* control = Find(id);
    if (!control) return false;
    for (std::size_t i = 0; i < control->items.size(); ++i) {
        // The first item that matches exactly, case included, is chosen; Select then does the
        // usability check and the notification.
        if (control->items[i] == item) return Select(id, static_cast<int>(i));
    }
    return false;
}

bool Person::ClickRow(int id, int row) {
    Window* control = Find(id);
    if (!Usable(control) || control->kind != ControlKind::ListView) return false;
    if (row < 0 || row >= static_cast<int>(control->rows.size())) return false;
    Desktop::Current().SetFocus(control);
    const int old = control->selectedRow;
    control->selectedRow = row;
    NMLISTVIEW changed;
    changed.hdr = {CWndFromHandle(control), static_cast<UINT_PTR>(control->id), LVN_ITEMCHANGED};
    changed.iItem = row;
    changed.uNewState = LVIS_SELECTED | LVIS_FOCUSED;
    // Clicking the row that is already selected reports equal old and new states, so a handler can
    // tell it from a real change, where the old state is 0.
    changed.uOldState = old == row ? changed.uNewState : 0;
    // A click sends two notifications, first the item change and then the click itself. The record
    // is a local variable, so a handler must not keep the pointer after it returns.
    SendMessageTo(control->parent, WM_NOTIFY, static_cast<WPARAM>(control->id),
                  reinterpret_cast<LPARAM>(&changed));
    if (!Desktop::Current().FromHandle(control->handle)) return true;
    NMLISTVIEW click = changed;
    click.hdr.code = NM_CLICK;
    SendMessageTo(control->parent, WM_NOTIFY, static_cast<WPARAM>(control->id),
                  reinterpret_cast<LPARAM>(&click));
    Desktop::Current().Pump();
    return true;
}

bool Person::ClickColumn(int id, int column) {
    Window* control = Find(id);
    if (!Usable(control) || control->kind != ControlKind::ListView) return false;
    if (column < 0 || column >= static_cast<int>(control->columns.size())) return false;
    NMLISTVIEW click;
    click.hdr = {CWndFromHandle(control), static_cast<UINT_PTR>(control->id), LVN_COLUMNCLICK};
    // For a heading click the column travels in iSubItem. Neither the focus nor the row selection
    // changes.
    click.iSubItem = column;
    SendMessageTo(control->parent, WM_NOTIFY, static_cast<WPARAM>(control->id),
                  reinterpret_cast<LPARAM>(&click));
    Desktop::Current().Pump();
    return true;
}

bool Person::Spin(int id, int delta) {
    Window* control = Find(id);
    if (!Usable(control) || control->kind != ControlKind::Spin) return false;
    auto* spin = static_cast<CSpinButtonCtrl*>(CWndFromHandle(control));
    // A range given upper bound first runs the arrows the other way.
    const int step = control->low <= control->high ? delta : -delta;
    // SetPos32 clamps, so a step past an end stays there. For low 0, high 10 and position 10,
    // SpinUp leaves 10; for low 10, high 0 and position 4, it gives 3.
    spin->SetPos32(control->pos + step);
    // The position is read back after the clamp, so the buddy shows the value in force, not the
    // one asked for.
    if (CWnd* buddy = spin->GetBuddy()) buddy->SetWindowText(std::to_string(control->pos));
    Desktop::Current().Pump();
    return true;
}

bool Person::SpinUp(int id) {
    return Spin(id, 1);
}
bool Person::SpinDown(int id) {
    return Spin(id, -1);
}

bool Person::Tab() {
    Window* root = Root();
    if (!root || root->ended) return false;
    std::vector<Window*> controls;
    CollectControls(root, controls);
    std::vector<Window*> stops;
    for (Window* control : controls) {
        if (CanTakeFocus(*control) && Usable(control)) stops.push_back(control);
    }
    if (stops.empty()) return false;
    Window* focus = Desktop::Current().Focus();
    // If the focus is on none of the stops, or nowhere, the first stop is taken. Otherwise the
    // next one is, wrapping round: with three stops, index 2 leads to (2 + 1) % 3 = 0.
    std::size_t next = 0;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (stops[i] == focus) next = (i + 1) % stops.size();
    }
    FocusAsDialogManager(stops[next]);
    Desktop::Current().Pump();
    return true;
}

bool Person::PressKey(UINT key, bool ctrl, bool shift) {
    Window* root = Root();
    if (!root || root->ended) return false;
    Desktop& desktop = Desktop::Current();
    // The modifier states are set before the message is offered, because handlers such as
    // CPropertySheet::IsDialogMessage read them through GetKeyState.
    desktop.SetKeyDown(VK_CONTROL, ctrl);
    desktop.SetKeyDown(VK_SHIFT, shift);
    MSG msg{desktop.Focus() ? desktop.Focus() : root, WM_KEYDOWN, key, 1};
    bool handled = window_.PreTranslateMessage(&msg) != FALSE;
    if (!handled) {
        // Tab with Ctrl held is left out here, as it belongs to page switching; if the window did
        // not take it, it goes to the target as an ordinary key.
        if (key == VK_TAB && !ctrl) {
            handled = Tab();
        } else if (key == VK_RETURN || key == VK_ESCAPE) {
            // Enter presses the default button (OK), Escape the Cancel button.
            Window* button = root->FindChild(key == VK_RETURN ? IDOK : IDCANCEL);
            if (Usable(button)) NotifyParent(button, BN_CLICKED);
            // Enter and Escape count as handled even when the button is missing or cannot be used;
            // the key is not passed on.
            handled = true;
        } else if (msg.hwnd) {
            SendMessageTo(msg.hwnd, WM_KEYDOWN, key, 1);
            handled = true;
        }
    }
    // The modifiers are let go before the pump, so handlers of posted messages see both keys up.
    desktop.SetKeyDown(VK_CONTROL, false);
    desktop.SetKeyDown(VK_SHIFT, false);
    desktop.Pump();
    return handled;
}

bool Person::SwitchToPage(int index) {
    Window* root = Root();
    if (!root || root->ended || root->windowClass != WindowClass::PropertySheet) return false;
    // The sheet answers with the result of SetActivePage, so this is false when the index is
    // invalid or the current page refuses to be left.
    const bool switched = window_.SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index)) != 0;
    Desktop::Current().Pump();
    return switched;
}

bool Person::ClickSheetButton(int id) {
    Window* root = Root();
    if (!root || root->ended) return false;
    Window* button = root->FindChild(id);
    // A disabled button is refused here, so Apply does nothing until a page has reported a change.
    if (!Usable(button)) return false;
    NotifyParent(button, BN_CLICKED);
    Desktop::Current().Pump();
    return true;
}

bool Person::ChooseSystemCommand(UINT id) {
    Window* root = Root();
    if (!root || root->ended) return false;
    // The command is sent directly, without checking that the system menu holds such an entry.
    window_.SendMessage(WM_SYSCOMMAND, id);
    Desktop::Current().Pump();
    return true;
}

}  // namespace mfc
