// What the pages know of the adapter the sheet was opened for, and small helpers they share.
#pragma once

#include <string>
#include <string_view>

namespace netcfg {

struct PanelAdapter {
    // Passed to airgate whenever a page opens the adapter: the first adapter whose description
    // contains it (any adapter when empty).
    std::string filter;
    // The adapter's parameter key below HKEY_LOCAL_MACHINE.
    std::string adapterKey;
    std::string description;
};

bool EqualNoCase(std::string_view a, std::string_view b);
// The computer's name, or "VELOR-STATION" when it cannot be read.
std::string ComputerName();
// Every page's driver error: "<text>\n\nStatus <status>.<last error>".
std::string DriverErrorText(int status);

}  // namespace netcfg
