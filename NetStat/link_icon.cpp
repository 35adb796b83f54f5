/*
 * Maps the state of the link to an icon pair and a tooltip string, and builds the tooltip's text.
 * ChooseLinkIcon goes from the strongest condition to the weakest; the tip it returns can be
 * handed to TooltipText, which fills in the percentage through FormatNumber.
 */
#include "NetStat/link_icon.h"

#include "NetCfg/link_levels.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/resources.h"

namespace netstat {

using namespace airtext;

LinkIcon ChooseLinkIcon(bool radioOn, DWORD encryptedReceive, DWORD linkState, int quality) {
    if (!radioOn) return {IDI_TRAY_RADIO_OFF, IDI_TRAY_RADIO_OFF_PRESSED, IDS_RADIO_OFF_STATE};
    // Tested before the quality, so a connected link with a zero receive value gets the
    // unprotected icon even at quality 15.
    if (encryptedReceive == 0 && linkState == 1)
        return {IDI_TRAY_UNPROTECTED, IDI_TRAY_UNPROTECTED_PRESSED, IDS_TIP_NOT_PROTECTED};
    // By band, lowest first.
    constexpr LinkIcon kByBand[] = {
        {IDI_TRAY_WEAK, IDI_TRAY_WEAK_PRESSED, IDS_TIP_NONE},
        {IDI_TRAY_WEAK, IDI_TRAY_WEAK_PRESSED, IDS_TIP_POOR},
        {IDI_TRAY_MEDIUM, IDI_TRAY_MEDIUM_PRESSED, IDS_TIP_FAIR},
        {IDI_TRAY_STRONG, IDI_TRAY_STRONG_PRESSED, IDS_TIP_GOOD},
        {IDI_TRAY_STRONG, IDI_TRAY_STRONG_PRESSED, IDS_TIP_EXCELLENT},
    };
    // The band is the row index, so BandOf's values have to run from 0 to 4 in the order of these
    // rows.
    return kByBand[static_cast<std::size_t>(netcfg::BandOf(quality))];
}

std::string FormatNumber(const std::string& pattern, int value) {
    std::string text;
    bool placed = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The extra step skips the pair's second character. With 40, "%d%% of %d" becomes "40% of
        // %d": the second "%d" is copied as plain text.
        if (pattern.compare(i, 2, "%%") == 0) {
            text += '%';
            ++i;
        } else if (!placed && pattern.compare(i, 2, "%d") == 0) {
            text += std::to_string(value);
            placed = true;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

std::string TooltipText(UINT tip, int quality) {
    char buffer[256];
    std::string text;
    if (LoadString(AfxGetResourceHandle(), tip, buffer, sizeof buffer) > 0) {
        text = quality >= 0 ? FormatNumber(buffer, netcfg::LevelPercent(quality))
                            : std::string(buffer);
    } else {
        text = "Tessavo Wireless Status";
    }
    return text.substr(0, 63);
}

}  // namespace netstat
