// The tray icon's choice: which of the five icon pairs and which tooltip string show the link,
// and the tooltip's text with the quality as a percentage.
#pragma once

#include <string>

#include "platform/mfc/winuser.h"

namespace netstat {

struct LinkIcon {
    int normal = 0;   // icon resource
    int pressed = 0;  // the same, while a mouse button is held on it
    UINT tip = 0;     // string resource
};

// The first row that holds: radio off; connected with encryption required and nothing protected
// received yet; then by the quality's band (0..15, negative for unknown).
LinkIcon ChooseLinkIcon(bool radioOn, DWORD encryptedReceive, DWORD linkState, int quality);
// `pattern` with its first "%d" replaced by `value` and "%%" by "%"; nothing else in it is
// taken as a format.
std::string FormatNumber(const std::string& pattern, int value);
// The tooltip: string `tip` formatted with the percentage (unformatted for a negative quality),
// "Tessavo Wireless Status" when the string is missing, cut to 63 characters.
std::string TooltipText(UINT tip, int quality);

}  // namespace netstat
