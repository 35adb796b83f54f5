// The resource library's tables as a resource script for windres: dialog templates (DIALOGEX,
// with the combo and list items they open with as DLGINIT data), the string table, icons and
// menus. The script and the files it names (icons, DLGINIT data) are returned by file name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/mfc/resources.h"

namespace airtext_rc {

// The resource type dialog initialisation data has, as the dialog framework looks it up.
constexpr int kDlgInitType = 240;

struct ResourceTables {
    std::map<unsigned, std::string> strings;
    std::vector<DialogTemplate> pages;    // property pages: child dialogs titled by their caption
    std::vector<DialogTemplate> dialogs;  // top-level dialogs
    std::vector<IconResource> icons;
    std::vector<MenuResource> menus;
};

struct OutputFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The script is the first file ("airtext.rc"). Throws std::invalid_argument for a text the
// script cannot carry (outside printable ASCII, tab and line feed).
std::vector<OutputFile> ResourceScript(const ResourceTables& tables);

}  // namespace airtext_rc
