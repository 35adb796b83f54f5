// The string table.
#include "platform/airtext/resource_tables.h"

namespace airtext {

// Texts with %d are printf-style formats that need one int, and their %% prints a single percent
// sign: IDS_TIP_GOOD with 70 gives "Wireless: good link (70%)". In button and option texts an
// ampersand makes the next letter the access key, so "Radio &Off" is displayed as Radio Off with O
// as its key.
const std::map<unsigned, std::string>& StringTable() {
    // Built on the first call and shared by later ones; C++ guarantees that concurrent first calls
    // build it just once. Ids have to be unique, because a map keeps one entry per key and drops
    // the other without an error. A seventh rate at IDS_RATE_FIRST + 6, which is 16431, would
    // clash that way with IDS_WEP_MODE_FIRST + 0.
    static const std::map<unsigned, std::string> table = {
        {IDS_TIP_NONE, "Wireless: no link (%d%%)"},
        {IDS_TIP_POOR, "Wireless: poor link (%d%%)"},
        {IDS_TIP_GOOD, "Wireless: good link (%d%%)"},
        {IDS_TIP_FAIR, "Wireless: fair link (%d%%)"},
        {IDS_TIP_EXCELLENT, "Wireless: excellent link (%d%%)"},
        // Begins with a space: the applet puts the maker's name in front of it.
        {IDS_APPLET_NAME, " Wireless"},
        {IDS_APPLET_INFO, "Sets up the Velor wireless network adapter."},
        {IDS_SHEET_CAPTION, "Velor Wireless Settings"},
        {IDS_DRIVER_ERROR, "The adapter's driver refused the request."},
        {IDS_ADAPTER_UNKNOWN, "The wireless adapter does not answer."},
        {IDS_NO_ADAPTER, "No Velor wireless adapter is installed on this computer."},
        {IDS_LEVEL_NONE, "None"},
        {IDS_LEVEL_POOR, "Poor"},
        {IDS_LEVEL_GOOD, "Good"},
        {IDS_LEVEL_FAIR, "Fair"},
        {IDS_LEVEL_EXCELLENT, "Excellent"},
        {IDS_LEVEL_NOT_AVAILABLE, "Not available"},
        {IDS_STATE_OUT_OF_RANGE, "Access point out of range"},
        {IDS_STATE_AD_HOC, "Ad hoc network running"},
        {IDS_STATE_DISCONNECTED, "Disconnected"},
        {IDS_UNKNOWN, "Unknown"},
        {IDS_STATE_ASSOCIATED, "Connected"},
        {IDS_STATE_STOPPED, "Stopped"},
        {IDS_STATE_SEARCHING, "Searching for a network"},
        {IDS_STATE_STARTING, "Not connected"},
        {IDS_STATE_NO_ADAPTER, "No wireless adapter found"},
        {IDS_NETWORK_TYPE_FIRST + 0, "Ad hoc"},
        {IDS_NETWORK_TYPE_FIRST + 1, "Access point"},
        {IDS_NETWORK_TYPE_FIRST + 2, "Ad hoc (demo)"},
        {IDS_RATE_FIRST + 0, "1 Mbit/s"},
        {IDS_RATE_FIRST + 1, "2 Mbit/s"},
        {IDS_RATE_FIRST + 2, "1 or 2 Mbit/s"},
        {IDS_RATE_FIRST + 3, "5.5 Mbit/s"},
        {IDS_RATE_FIRST + 4, "11 Mbit/s"},
        {IDS_RATE_FIRST + 5, "Automatic"},
        {IDS_WEP_MODE_FIRST + 0, "Off"},
        {IDS_WEP_MODE_FIRST + 1, "64-bit WEP"},
        {IDS_WEP_MODE_FIRST + 2, "128-bit WEP"},
        {IDS_KEY_TOO_SHORT, "The key has %d characters."},
        {IDS_KEY_EXPECTED_LENGTH, "Enter exactly %d characters."},
        {IDS_KEY_NOT_HEX, "The key holds characters that are not hexadecimal digits."},
        {IDS_KEY_HEX_HINT, "Use only 0 to 9 and A to F."},
        {IDS_RADIO_OFF_STATE, "Radio switched off"},
        {IDS_RADIO_ON_BUTTON, "Radio &Off"},
        {IDS_RADIO_OFF_BUTTON, "Radio &On"},
        {IDS_KEYS_TEXT_5, "&5 characters"},
        {IDS_KEYS_HEX_5, "&10 hex digits"},
        {IDS_KEYS_TEXT_13, "&13 characters"},
        {IDS_KEYS_HEX_13, "&26 hex digits"},
        {IDS_KEYS_TEXT_OFF, "&Characters"},
        {IDS_KEYS_HEX_OFF, "&Hex digits"},
        {IDS_TIP_NOT_PROTECTED, "Wireless: connected, no protected traffic yet (%d%%)"},
        {IDS_POWER_SAVE_FIRST + 0, "Off"},
        {IDS_POWER_SAVE_FIRST + 1, "Normal"},
        {IDS_POWER_SAVE_FIRST + 2, "Maximum"},
    };
    // The reference stays valid until static objects are destroyed at exit, so callers need no
    // copy. The ids have gaps, 16391 for one; look them up with find and handle end(), as a const
    // map has no operator[].
    return table;
}

}  // namespace airtext
