/*
 * Remembers the help file and mode that a caller registers, and separately looks up the help text
 * of a control. CSHInitialize writes one shared State, InitialisedHelpFile and InitialisedMode
 * read it, and Unload resets it. HelpText does not touch that state, so it answers before any
 * initialisation and after Unload too.
 */
#include "platform/airhint/airhint.h"

#include <map>

#include "platform/airtext/resource_ids.h"

namespace airhint {

namespace {

// helpFile has no value until a call succeeds, and that tells an uninitialised library from an
// initialised one. The mode cannot, because its starting value 0 may also be passed in.
struct State {
    std::optional<std::string> helpFile;
    int mode = 0;
};

// The instance is built on first use, so it is ready for a caller that runs during the start-up of
// other static objects.
State& Loaded() {
    static State state;
    return state;
}

}  // namespace

extern "C" int CSHInitialize(const char* helpFile, int mode) {
    // A refused call returns before either field is written, so an earlier file and mode stay in
    // force.
    if (!helpFile || !*helpFile) return 0;
    // The text is copied into a string, so the caller's buffer need not outlive the call.
    Loaded().helpFile = helpFile;
    Loaded().mode = mode;
    return 1;
}

std::optional<std::string> InitialisedHelpFile() {
    return Loaded().helpFile;
}
int InitialisedMode() {
    return Loaded().mode;
}
void Unload() {
    Loaded() = State{};
}

std::optional<std::string> HelpText(int controlId) {
    using namespace airtext;
    // Built once, on the first call, and then only read. A control id needs one entry here, since
    // a second entry with the same id would be ignored.
    static const std::map<int, std::string> texts = {
        {IDC_PROFILE,
         "The name the settings on these pages are saved under. Pick a saved "
         "profile to load it; type a new name to save the settings as a new one."},
        {IDC_SSID,
         "The name of the wireless network to join. ANY joins the best network in "
         "range."},
        {IDC_NETWORK_TYPE,
         "Access point: join a network through an access point. Ad hoc: "
         "talk to other computers directly."},
        {IDC_CHANNEL, "The radio channel an ad hoc network starts on."},
        {IDC_RATE, "The transmit rate. Automatic picks the fastest rate the link carries."},
        {IDC_POWER_SAVE, "How much the adapter sleeps between frames to save power."},
        {IDC_STATION_NAME, "This computer's name, as other stations see it."},
        {IDC_DEFAULTS, "Puts back the settings the adapter came with and turns encryption off."},
        {IDC_RELOAD, "Reads the adapter's saved settings again, dropping changes not applied."},
        {IDC_WEP_MODE,
         "Off, or WEP with 64-bit or 128-bit keys. Every station of the network "
         "uses the same keys."},
        {IDC_DEFAULT_KEY, "The key this computer encrypts with."},
        {IDC_USE_PASS_PHRASE, "Makes the four keys from a pass phrase."},
        {IDC_PASS_PHRASE,
         "A phrase the keys are made from; the same phrase gives the same keys "
         "on every computer."},
        {IDC_USE_KEYS, "Lets you type the four keys."},
        {IDC_KEYS_AS_TEXT, "Keys typed as 5 or 13 characters."},
        {IDC_KEYS_AS_HEX, "Keys typed as 10 or 26 hexadecimal digits (0 to 9, A to F)."},
        {IDC_KEY1, "Key 1."},
        {IDC_KEY2, "Key 2."},
        {IDC_KEY3, "Key 3."},
        {IDC_KEY4, "Key 4."},
        {IDC_STATE, "Whether the adapter is connected to a network."},
        {IDC_QUALITY_BAR, "How clean the link to the access point is."},
        {IDC_SIGNAL_BAR, "How strong the access point's signal is."},
        {IDC_RECONNECT, "Drops the link and joins the network again."},
        {IDC_RADIO_SWITCH, "Switches the adapter's radio off or on."},
        {IDC_SURVEY_LIST, "The networks the last scan found. Pick one and press Join."},
        {IDC_SCAN, "Looks for networks in range."},
        {IDC_IO_BASE, "The PC Card's I/O base address, in hexadecimal."},
        {IDC_INTERRUPT, "The PC Card's interrupt."},
    };
    auto it = texts.find(controlId);
    if (it == texts.end()) return std::nullopt;
    return it->second;
}

}  // namespace airhint
