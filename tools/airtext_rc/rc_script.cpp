#include "tools/airtext_rc/rc_script.h"

#include <stdexcept>

#include "tools/airtext_rc/ico_file.h"

namespace airtext_rc {

namespace {

// A quoted string of the script: quotes doubled, backslashes and line ends escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u > 0x7E) {
            throw std::invalid_argument("text the resource script cannot carry: " + text);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct ControlForm {
    const char* windowClass;
    std::string style;
};

ControlForm FormOf(const ControlTemplate& c) {
    const auto has = [&](std::uint32_t bit) { return (c.style & bit) != 0; };
    switch (c.kind) {
        case ControlKind::Static:
            return {"Static", has(kStyleCentre)  ? "SS_CENTER"
                              : has(kStyleRight) ? "SS_RIGHT"
                                                 : "SS_LEFT"};
        case ControlKind::Icon:
            return {"Static", "SS_ICON"};
        case ControlKind::GroupBox:
            return {"Button", "BS_GROUPBOX"};
        case ControlKind::PushButton:
            return {"Button",
                    std::string(has(kStyleDefault) ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON") +
                        " | WS_TABSTOP"};
        case ControlKind::CheckBox:
            return {"Button", "BS_AUTOCHECKBOX | WS_TABSTOP"};
        case ControlKind::RadioButton:
            // Only the first of a group is a tab stop; the arrow keys move inside the group.
            return {"Button",
                    std::string("BS_AUTORADIOBUTTON") + (has(kStyleGroup) ? " | WS_TABSTOP" : "")};
        case ControlKind::Edit: {
            std::string style = "ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP";
            if (has(kStylePassword)) style += " | ES_PASSWORD";
            if (has(kStyleNumber)) style += " | ES_NUMBER";
            if (has(kStyleReadOnly)) style += " | ES_READONLY";
            return {"Edit", style};
        }
        case ControlKind::ComboBox:
            return {"ComboBox", "CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP"};
        case ControlKind::DropList:
            return {"ComboBox", "CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP"};
        case ControlKind::ListBox:
            return {"ListBox", "LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP"};
        case ControlKind::ListView:
            return {"SysListView32",
                    "LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP"};
        case ControlKind::Spin:
            // The spin takes the control before it as its buddy, as the template places them.
            return {"msctls_updown32", "UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS"};
        case ControlKind::Progress:
            return {"msctls_progress32", "WS_BORDER"};
    }
    throw std::invalid_argument("control of an unknown kind");
}

// The height a combo box template gives: its field and its dropped list.
constexpr int kDroppedListHeight = 80;

std::string ControlLine(const ControlTemplate& c) {
    const ControlForm form = FormOf(c);
    std::string style = "WS_CHILD | " + form.style;
    if (c.style & kStyleGroup) style += " | WS_GROUP";
    if (c.style & kStyleDisabled) style += " | WS_DISABLED";
    style += (c.style & kStyleHidden) ? " | NOT WS_VISIBLE" : " | WS_VISIBLE";
    const bool combo = c.kind == ControlKind::ComboBox || c.kind == ControlKind::DropList;
    const int cy = combo ? c.cy + kDroppedListHeight : c.cy;
    const std::string text = c.kind == ControlKind::Icon ? std::to_string(c.icon) : Quoted(c.text);
    return "    CONTROL " + text + ", " + std::to_string(c.id) + ", " + Quoted(form.windowClass) +
           ", " + style + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
           std::to_string(c.cx) + ", " + std::to_string(cy) + "\n";
}

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Each item: control identifier, the message that adds it, the length and the text with its
// terminator; a zero identifier ends the list.
std::vector<std::uint8_t> DlgInit(const DialogTemplate& dialog) {
    constexpr unsigned kComboAddString = 0x0143;
    constexpr unsigned kListAddString = 0x0180;
    std::vector<std::uint8_t> out;
    for (const auto& c : dialog.controls) {
        for (const auto& item : c.items) {
            Put16(out, static_cast<unsigned>(c.id));
            Put16(out, c.kind == ControlKind::ListBox ? kListAddString : kComboAddString);
            const auto length = static_cast<std::uint32_t>(item.size() + 1);
            Put16(out, length & 0xFFFF);
            Put16(out, length >> 16);
            out.insert(out.end(), item.begin(), item.end());
            out.push_back(0);
        }
    }
    if (!out.empty()) Put16(out, 0);
    return out;
}

std::string DialogBlock(const DialogTemplate& d, bool page) {
    // Pages are children of the sheet, which shows their captions on the tabs.
    const char* style = page ? "DS_SETFONT | DS_CONTROL | WS_CHILD | WS_DISABLED | WS_CAPTION"
                             : "DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU";
    std::string out = std::to_string(d.id) + " DIALOGEX 0, 0, " + std::to_string(d.cx) + ", " +
                      std::to_string(d.cy) + "\nSTYLE " + style + "\nCAPTION " + Quoted(d.caption) +
                      "\nFONT 8, \"MS Shell Dlg\", 400, 0, 1\nBEGIN\n";
    for (const auto& c : d.controls) out += ControlLine(c);
    return out + "END\n\n";
}

const char* MenuFlags(UINT flags) {
    if (flags & MF_GRAYED) return ", GRAYED";
    if (flags & MF_DISABLED) return ", INACTIVE";
    if (flags & MF_CHECKED) return ", CHECKED";
    return "";
}

void MenuItems(const std::vector<MenuItemResource>& items, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    out += indent + "BEGIN\n";
    for (const auto& item : items) {
        if (item.flags & MF_SEPARATOR) {
            out += indent + "    MENUITEM SEPARATOR\n";
        } else if (item.flags & MF_POPUP) {
            out += indent + "    POPUP " + Quoted(item.text) + "\n";
            MenuItems(item.popup, depth + 1, out);
        } else {
            out += indent + "    MENUITEM " + Quoted(item.text) + ", " + std::to_string(item.id) +
                   MenuFlags(item.flags) + "\n";
        }
    }
    out += indent + "END\n";
}

}  // namespace

std::vector<OutputFile> ResourceScript(const ResourceTables& tables) {
    std::vector<OutputFile> files(1);
    files[0].name = "airtext.rc";
    std::string rc =
        "// Generated from the resource library's tables; edit those, not this file.\n"
        "#include <windows.h>\n#include <commctrl.h>\n\n"
        "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n\n";

    const auto dialogs = [&](const std::vector<DialogTemplate>& list, bool page) {
        for (const auto& d : list) {
            rc += DialogBlock(d, page);
            auto init = DlgInit(d);
            if (init.empty()) continue;
            const std::string name = "dlginit_" + std::to_string(d.id) + ".bin";
            rc += std::to_string(d.id) + " " + std::to_string(kDlgInitType) + " " + Quoted(name) +
                  "\n\n";
            files.push_back({name, std::move(init)});
        }
    };
    dialogs(tables.pages, true);
    dialogs(tables.dialogs, false);

    rc += "STRINGTABLE\nBEGIN\n";
    for (const auto& [id, text] : tables.strings) {
        rc += "    " + std::to_string(id) + ", " + Quoted(text) + "\n";
    }
    rc += "END\n\n";

    for (const auto& icon : tables.icons) {
        const std::string name = "icon_" + std::to_string(icon.id) + ".ico";
        rc += std::to_string(icon.id) + " ICON " + Quoted(name) + "\n";
        files.push_back({name, IcoFile(icon)});
    }
    rc += "\n";

    for (const auto& menu : tables.menus) {
        rc += std::to_string(menu.id) + " MENU\n";
        MenuItems(menu.items, 0, rc);
        rc += "\n";
    }
    files[0].bytes.assign(rc.begin(), rc.end());
    return files;
}

}  // namespace airtext_rc
