// The whole system on the lab machine: the tour's person installs the adapter, works the tray and
// the panel, and the pictures and the timeline show it; steps that cannot be done (no window, a
// missing or disabled control, no tray icon, a card pulled out) are noted and the run goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "NetCfg/registry_helpers.h"
#include "lab/lab_applets.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"

namespace {

// Scratch files go to the build folder, wherever the test is run from; a second run of the whole
// program beside the test runner's (the check that it leaves nothing behind) names its own, so
// the two never write the same file.
std::string Scratch(const std::string& name) {
    const char* own = std::getenv("VELOR_TOUR_SCRATCH");
    const std::string folder = own != nullptr ? own : VELOR_SCRATCH_DIR;
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

struct LabRun {
    std::string timeline;
    std::string registry;
};

LabRun RunPerson(const std::string& scenario, double seconds, const std::string& pictures = "") {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    LabRun run;
    {
        lab::Session session(out);
        lab::Options options;
        options.scenario = scenario;
        options.seconds = seconds;
        std::string error;
        EXPECT_TRUE(session.Load(options, error)) << error;
        EXPECT_TRUE(lab::RunWithPerson(session, pictures, error)) << error;
        const std::string saved = Scratch("tour-registry.reg");
        EXPECT_TRUE(lab::SaveRegistryFile(session, saved, error)) << error;
        std::ifstream in(saved);
        run.registry.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::fclose(out);
    run.timeline.assign(text, size);
    std::free(text);
    EXPECT_EQ(run.timeline.find("host fault"), std::string::npos) << run.timeline;
    return run;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The time (seconds) of the first timeline line holding `what` after `from`, or -1.
double TimeOf(const std::string& timeline, const std::string& what, std::size_t from = 0) {
    const std::size_t at = timeline.find(what, from);
    if (at == std::string::npos) return -1;
    const std::size_t start = timeline.rfind('\n', at);
    return std::atof(timeline.c_str() + (start == std::string::npos ? 0 : start + 1));
}

TEST(Tour, TheStoryAndItsPictures) {
    const std::string pictures = Scratch("tour-pictures");
    std::filesystem::remove_all(pictures);
    const LabRun run =
        RunPerson(std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/tour.toml", -1, pictures);
    const std::string& t = run.timeline;
    // Installed: the sheet accepted, the tray started with its start-up entry.
    EXPECT_NE(t.find("install"), std::string::npos) << t;
    EXPECT_NE(t.find("the control panel applet returned STATUS_SUCCESSFUL"), std::string::npos);
    EXPECT_NE(t.find("icon added"), std::string::npos) << t;
    EXPECT_NE(run.registry.find("\"AIRTRAY.EXE\"=\"AIRTRAY.EXE START\""), std::string::npos);
    // The panel from the double click; the person's steps all found their controls.
    EXPECT_EQ(t.find("is not in"), std::string::npos) << t;
    EXPECT_EQ(t.find("no window is open"), std::string::npos) << t;
    EXPECT_EQ(t.find("disabled or hidden"), std::string::npos) << t;
    // Joined from the site survey: a scan, the WEP network's row, Join; the network's name is
    // never typed. The card associates with the WEP network only after the join, once the key is
    // in, and the adapter's key holds the network.
    // The timeline names what the person sees: tabs, captions, items, resource names.
    const std::size_t survey = t.find("person       page \"Site Survey\" (3)");
    const std::size_t scan = t.find("person       click \"Scan\" (IDC_SCAN)", survey);
    const std::size_t row = t.find("person       click_row 1 of IDC_SURVEY_LIST", scan);
    const std::size_t join = t.find("person       click \"Join\" (IDC_APPLY)", row);
    ASSERT_NE(survey, std::string::npos) << t;
    ASSERT_NE(scan, std::string::npos) << t;
    ASSERT_NE(row, std::string::npos) << t;
    ASSERT_NE(join, std::string::npos) << t;
    EXPECT_NE(t.find("person       select item 1 (\"64-bit WEP\") of IDC_WEP_MODE", join),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("person       click \"10 hex digits\" (IDC_KEYS_AS_HEX)", join),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("person       type \"0102030405\" into IDC_KEY1", join), std::string::npos)
        << t;
    EXPECT_NE(t.find("person       tray_double_click (left button)"), std::string::npos) << t;
    EXPECT_NE(t.find("person       tray_click (left button), menu: status"), std::string::npos)
        << t;
    EXPECT_EQ(t.find("into IDC_SSID"), std::string::npos) << t;
    const std::size_t associated = t.find("ap velor-wep 02:56:4c:00:00:01 associated");
    ASSERT_NE(associated, std::string::npos) << t;
    EXPECT_GT(associated, join) << t;
    EXPECT_LT(t.find("looking for \"velor-wep\""), associated) << t;
    EXPECT_GT(t.find("looking for \"velor-wep\""), join) << t;
    EXPECT_NE(run.registry.find("\"SSID\"=\"velor-wep\""), std::string::npos) << run.registry;
    // Joined, the WEP network carries traffic: the icon moves from "no protected traffic yet" to
    // the link's own once protected frames come in, before the access point leaves.
    const std::size_t unprotected = t.find(
        "tray         icon \"no protected traffic yet\" (137), tooltip \"Wireless: "
        "connected, no protected traffic yet");
    ASSERT_NE(unprotected, std::string::npos) << t;
    EXPECT_NE(t.find("airpci#1     ping 10.78.0.1: echo reply 2"), std::string::npos) << t;
    const double protectedIcon =
        TimeOf(t, "tray         icon \"medium\" (513), tooltip \"Wireless: fair link", unprotected);
    EXPECT_GE(protectedIcon, 17.0) << t;
    EXPECT_LT(protectedIcon, 20.0) << t;
    // The access point gone (no link) and back: the protected link's icon again.
    const double lost = TimeOf(t, "\"Wireless: no link (0%)\"", t.find("out of range"));
    EXPECT_GE(lost, 20.0) << t;
    EXPECT_LE(lost, 32.0) << t;
    const double back = TimeOf(t, "tooltip \"Wireless: fair link", t.find("in range"));
    EXPECT_GE(back, 32.0) << t;
    EXPECT_LE(back, 36.0) << t;
    // The status page from the menu, by its text, and the tray ended with the run.
    EXPECT_NE(t.find("menu shown; chosen: \"Status...\" (command 32773)"), std::string::npos) << t;
    EXPECT_NE(t.find("icon removed"), std::string::npos);

    // Pictures: every step, every icon change, the menu.
    std::size_t shots = 0, trays = 0, menus = 0, sheets = 0, surveyRows = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
        const std::string name = entry.path().filename().string();
        ++shots;
        surveyRows += name.find("-click-row-") != std::string::npos &&
                              name.find("wireless-settings") != std::string::npos
                          ? 1
                          : 0;
        trays += name.size() > 9 && name.compare(name.size() - 9, 9, "-tray.png") == 0 ? 1 : 0;
        menus += name.find("-menu") != std::string::npos ? 1 : 0;
        sheets += name.find("wireless") != std::string::npos ? 1 : 0;
        EXPECT_GT(entry.file_size(), 300u) << name;
    }
    EXPECT_GE(trays, Count(t, "icon") - 1) << t;
    EXPECT_EQ(menus, 1u);
    EXPECT_EQ(surveyRows, 1u);
    EXPECT_GE(sheets, 8u);
    EXPECT_GE(shots, trays + menus + sheets);
}

TEST(Tour, StepsThatCannotBeDoneAreNotedAndTheRunGoesOn) {
    const std::string scenario = Scratch("bad-steps.toml");
    std::ofstream(scenario) << R"(
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
security = "none"

[[adapter]]
name = "airpci#1"
bus = "pci"
address = "02:56:4c:00:00:02"
firmware = "station"
[adapter.parameters]
SSID = "velor-lab"

[[step]]
at_ms = 100
do = "tray_click"
[[step]]
at_ms = 200
do = "type"
control = "IDC_SSID"
text = "nowhere"
[[step]]
at_ms = 250
do = "select"
control = "IDC_WEP_MODE"
item = 1
[[step]]
at_ms = 260
do = "page"
page = 1
[[step]]
at_ms = 300
do = "logon"
[[step]]
at_ms = 400
do = "install"
[[step]]
at_ms = 3000
do = "panel"
keyword = "WEP"
[[step]]
at_ms = 3500
do = "type"
control = 4321
text = "x"
[[step]]
at_ms = 3550
do = "select"
control = "IDC_WEP_MODE"
item = 0
[[step]]
at_ms = 3560
do = "select"
control = "IDC_WEP_MODE"
item = 3
[[step]]
at_ms = 3600
do = "type"
control = "IDC_PASS_PHRASE"
text = "a pass phrase"
[[step]]
at_ms = 3640
do = "page"
page = 0
[[step]]
at_ms = 3650
do = "page"
page = 3
[[step]]
at_ms = 3660
do = "click_row"
control = "IDC_SURVEY_LIST"
item = 0
[[step]]
at_ms = 3700
do = "apply"
[[step]]
at_ms = 3800
do = "ok"
[[step]]
at_ms = 4000
do = "tray_click"
menu = "configure"
[[step]]
at_ms = 4100
do = "cancel"

[[event]]
at_ms = 5000
action = "pull_card"
radio = "airpci#1"

[[step]]
at_ms = 5500
do = "tray_double_click"
[[step]]
at_ms = 6000
do = "cancel"
[[step]]
at_ms = 7000
do = "tray_click"
menu = "radio_off"
[[step]]
at_ms = 12000
do = "tray_click"
[[step]]
at_ms = 12500
do = "stop_tray"
)";
    const LabRun run = RunPerson(scenario, 14);
    const std::string& t = run.timeline;
    EXPECT_NE(t.find("there is no tray icon to click"), std::string::npos) << t;
    EXPECT_NE(t.find("no window is open for \"type\""), std::string::npos) << t;
    EXPECT_NE(t.find("no start-up entry for the tray program"), std::string::npos) << t;
    EXPECT_NE(t.find("control 4321 is not in"), std::string::npos) << t;
    EXPECT_NE(t.find("IDC_PASS_PHRASE is disabled or hidden"), std::string::npos) << t;
    // Items by their text; one the list does not have is named as missing.
    EXPECT_NE(t.find("person       select item 0 (\"Off\") of IDC_WEP_MODE"), std::string::npos)
        << t;
    EXPECT_NE(t.find("person       select item 3 of IDC_WEP_MODE\n"), std::string::npos) << t;
    EXPECT_NE(t.find("person       item 3 is not in IDC_WEP_MODE"), std::string::npos) << t;
    EXPECT_EQ(t.find("item 0 is not in"), std::string::npos) << t;
    EXPECT_NE(t.find("person       select item 1 of IDC_WEP_MODE\n"), std::string::npos) << t;
    EXPECT_NE(t.find("no window is open for \"select\""), std::string::npos) << t;
    EXPECT_NE(t.find("person       page (1)\n"), std::string::npos) << t;
    EXPECT_NE(t.find("no window is open for \"page\""), std::string::npos) << t;
    EXPECT_NE(t.find("person       page \"Link Status\" (0)"), std::string::npos) << t;
    // The menu choice waits for the next menu shown, and is named by its text.
    EXPECT_NE(t.find("tray         menu shown; chosen: \"Configure...\" (command 32768)"),
              std::string::npos)
        << t;
    // Nothing scanned yet: the survey has no row to click.
    EXPECT_NE(t.find("row 0 is not in IDC_SURVEY_LIST"), std::string::npos) << t;
    // The pulled card: its icon goes after four failed polls; a later click finds none.
    EXPECT_NE(t.find("icon removed"), std::string::npos) << t;
    EXPECT_GE(Count(t, "there is no tray icon to click"), 2u) << t;
    EXPECT_NE(t.find("end of run"), std::string::npos);
}

TEST(Tour, MenusAndCaptionsAreNamedAsThePersonReadsThem) {
    for (const auto& [caption, read] : std::initializer_list<std::pair<const char*, const char*>>{
             {"&Scan", "Scan"}, {"Sca&n", "Scan"}, {"A && B", "A & B"}, {"end&", "end&"}})
        EXPECT_EQ(lab::ReadableCaption(caption), read) << caption;

    const std::string scenario = Scratch("menus.toml");
    std::ofstream(scenario) << R"(
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
security = "none"

[[adapter]]
name = "airpci#1"
bus = "pci"
address = "02:56:4c:00:00:02"
firmware = "station"
[adapter.parameters]
SSID = "velor-lab"

[[step]]
at_ms = 400
do = "install"
[[step]]
at_ms = 3000
do = "tray_click"
[[step]]
at_ms = 4000
do = "tray_click"
menu = "about"
[[step]]
at_ms = 5000
do = "ok"
)";
    const std::string t = RunPerson(scenario, 6).timeline;
    EXPECT_NE(t.find("tray         menu shown; dismissed"), std::string::npos) << t;
    EXPECT_NE(t.find("tray         menu shown; chosen: \"About...\" (command 32774)"),
              std::string::npos)
        << t;
}

TEST(Tour, StepsThatMeanNothingAreRefusedWithTheirLine) {
    struct Case {
        const char* step;
        const char* error;
        int line;  // the step's, or the line of the value at fault
    };
    const Case cases[] = {
        {"do = \"wave\"", "unknown action 'wave'", 5},
        {"do = \"click\"", "a 'click' step needs 'control'", 5},
        {"do = \"click_row\"\ncontrol = \"IDC_SURVEY_LIST\"", "needs 'item', the row's index", 5},
        {"do = \"click_row\"\ncontrol = 1090\nitem = -1", "needs 'item', the row's index", 5},
        {"do = \"click_row\"\nitem = 1", "a 'click_row' step needs 'control'", 5},
        {"do = \"select\"\ncontrol = \"IDC_WEP_MODE\"", "needs 'item' (an index) or 'text'", 5},
        {"do = \"type\"\ncontrol = \"IDC_NOWHERE\"", "a control's name (IDC_SSID) or number", 8},
        {"do = \"page\"", "needs 'page'", 5},
        {"do = \"tray_click\"\nmenu = \"dance\"", "unknown tray menu command 'dance'", 8},
        {"do = \"tray_click\"\nbutton = \"middle\"", "must be \"left\" or \"right\"", 8},
        {"do = \"ok\"\nwhen = 3", "unknown key 'when'", 8},
    };
    for (const Case& c : cases) {
        const std::string scenario = Scratch("bad-step.toml");
        std::ofstream(scenario) << "[[adapter]]\nname = \"airpci#1\"\nbus = \"pci\"\n\n"
                                   "[[step]]\nat_ms = 100\n"
                                << c.step << "\n";
        lab::Session session(stdout);
        lab::Options options;
        options.scenario = scenario;
        std::string error;
        EXPECT_FALSE(session.Load(options, error)) << c.step;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.step << ": " << error;
        EXPECT_NE(error.find(":" + std::to_string(c.line) + ":"), std::string::npos)
            << c.step << ": " << error;
    }
}

}  // namespace
