/*
 * Gives the pages a comparison that ignores case, the computer's name with a fallback, and one
 * wording for driver errors.
 */
#include "NetCfg/panel_adapter.h"

#include <algorithm>
#include <cctype>

#include "NetCfg/registry_helpers.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/resources.h"

namespace netcfg {

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ComputerName() {
    std::string name;
    if (!ReadText(HKEY_LOCAL_MACHINE,
                  "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                  name))
        return "VELOR-STATION";
    return name;
}

std::string DriverErrorText(int status) {
    // The dot separates two numbers and is no decimal point: status 3 with last error 5 ends in
    // "Status 3.5".
    return AfxLoadString(airtext::IDS_DRIVER_ERROR) + "\n\nStatus " + std::to_string(status) + "." +
           std::to_string(GetLastError());
}

}  // namespace netcfg
