// The tray program's window, its small dialogs and its menu.
#include "platform/airtext/form.h"
#include "platform/airtext/resource_tables.h"

namespace airtext {

namespace {

constexpr int kWidth = 240;
constexpr int kLabelWidth = 70;

// Serves both network dialogs; the caller's id is what lets code tell which one is open, since the
// control ids are equal.
DialogTemplate NetworkDialog(int id, const char* caption) {
    Form form(id, caption, kWidth, kLabelWidth);
    form.Field(IDC_STATIC, "&Network name:", ControlKind::Edit, IDC_NETWORK_NAME);
    // The label asks for 26 hex digits, which make 13 bytes. The label is only text: nothing here
    // limits what the edit box accepts.
    form.Field(IDC_STATIC, "&Key (26 digits):", ControlKind::Edit, IDC_KEY1);
    form.Skip(4);
    // 1 and 2 are the Windows values of IDOK and IDCANCEL, which the standard dialog handling ties
    // to Enter and Escape.
    form.Buttons({{1, "OK"}, {2, "Cancel"}});
    return form.Finish();
}

// Adding, renaming and deleting all need just a profile name, so one layout serves the three and
// the caption names the action.
DialogTemplate ProfileDialog(int id, const char* caption) {
    Form form(id, caption, kWidth, kLabelWidth);
    form.Field(IDC_STATIC, "&Profile name:", ControlKind::Edit, IDC_PROFILE_NAME);
    form.Skip(4);
    form.Buttons({{1, "OK"}, {2, "Cancel"}});
    return form.Finish();
}

DialogTemplate RemoveIconDialog() {
    // The label width is 0 because this dialog has no labelled field, only running text and a
    // check box.
    Form form(IDD_REMOVE_ICON, "Remove Status Icon", kWidth, 0);
    form.Text(IDC_STATIC,
              "The wireless status icon leaves the notification area. The control panel keeps "
              "every setting.",
              3);
    form.Choice(ControlKind::CheckBox, IDC_REMOVE_STARTUP,
                "&Do not show the icon when Windows starts");
    form.Skip(4);
    form.Buttons({{1, "OK"}, {2, "Cancel"}});
    return form.Finish();
}

// The window gets no controls at all, which is why Finish is given an explicit 40 here while the
// other dialogs call it without an argument.
DialogTemplate TrayWindow() {
    Form form(IDD_TRAY_WINDOW, "Velor Wireless Status", 120, 0);
    return form.Finish(40);
}

MenuItemResource Command(unsigned id, const char* text) {
    return {id, text, MF_STRING, {}};
}
MenuItemResource Separator() {
    return {0, "", MF_SEPARATOR, {}};
}

// Menus() inserts into this list by position: the first four entries must stay the commands that
// open settings, status and survey, with the separator at index 4.
std::vector<MenuItemResource> BasicCommands() {
    return {Command(ID_TRAY_STATUS, "&Status..."),
            Command(ID_TRAY_CONFIGURE, "&Configure..."),
            Command(ID_TRAY_ENCRYPTION, "&Encryption..."),
            Command(ID_TRAY_TEST, "Site S&urvey..."),
            Separator(),
            Command(ID_TRAY_RADIO_ON, "Radio O&n"),
            Command(ID_TRAY_RADIO_OFF, "Radio O&ff"),
            Separator(),
            Command(ID_TRAY_ABOUT, "&About..."),
            Command(ID_TRAY_REMOVE_ICON, "&Remove Icon..."),
            Command(ID_TRAY_EXIT, "E&xit")};
}

// The access letters D, O, P, M and L do not occur among those of BasicCommands, so the merged
// menus have no ambiguous key. Keep it so when adding a command.
std::vector<MenuItemResource> NetworkCommands() {
    return {Command(ID_TRAY_ADHOC_NETWORK, "A&d Hoc Network..."),
            Command(ID_TRAY_OTHER_NETWORK, "&Other Network..."),
            Separator(),
            Command(ID_TRAY_ADD_PROFILE, "Add &Profile..."),
            Command(ID_TRAY_RENAME_PROFILE, "Rena&me Profile..."),
            Command(ID_TRAY_DELETE_PROFILE, "De&lete Profile...")};
}

}  // namespace

std::vector<DialogTemplate> TrayDialogs() {
    return {TrayWindow(),
            RemoveIconDialog(),
            NetworkDialog(IDD_ADHOC_NETWORK, "Ad Hoc Network"),
            NetworkDialog(IDD_OTHER_NETWORK, "Other Network"),
            ProfileDialog(IDD_ADD_PROFILE, "Add Profile"),
            ProfileDialog(IDD_RENAME_PROFILE, "Rename Profile"),
            ProfileDialog(IDD_DELETE_PROFILE, "Delete Profile")};
}

std::vector<MenuResource> Menus() {
    // Submenu 0 is the everyday menu; 1 and 2 add the network and profile commands, for the
    // left and the right button.
    std::vector<MenuItemResource> everyday = BasicCommands();
    std::vector<MenuItemResource> left = BasicCommands();
    std::vector<MenuItemResource> network = NetworkCommands();
    // The new separator goes in at index 4, behind the four opening commands, and pushes the old
    // one to index 5.
    left.insert(left.begin() + 4, Separator());
    // The six network entries land at 5 to 10, between the two separators, giving 18 items in all.
    // begin() is taken afresh because the insertion before may have moved the storage.
    left.insert(left.begin() + 5, network.begin(), network.end());
    std::vector<MenuItemResource> right = NetworkCommands();
    right.push_back(Separator());
    std::vector<MenuItemResource> basic = BasicCommands();
    right.insert(right.end(), basic.begin(), basic.end());
    MenuResource menu{IDR_TRAY_MENU, {}};
    // The popups have id 0, so they can only be told apart by position; their order here is what
    // the submenu numbers mean.
    menu.items.push_back({0, "Everyday", MF_POPUP, everyday});
    menu.items.push_back({0, "Left", MF_POPUP, left});
    menu.items.push_back({0, "Right", MF_POPUP, right});
    return {menu};
}

}  // namespace airtext
