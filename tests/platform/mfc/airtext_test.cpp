// The resource library holds every resource the applets load, with the controls each template
// needs, portrait forms that fit portrait screens, and texts for every string.
#include "platform/airtext/airtext.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/airhint/airhint.h"
#include "platform/mfc/dialog.h"

namespace {

using namespace airtext;

// A set drops repeated identifiers, so duplicates have to be counted separately from the dialog's
// own list.
std::set<int> ControlIds(const DialogTemplate& dialog) {
    std::set<int> ids;
    for (const auto& control : dialog.controls) ids.insert(control.id);
    return ids;
}

// Returns the first match as a pointer into the dialog's own list, or null when no control has the
// identifier.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
    for (const auto& control : dialog.controls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

// Each dialog in `templates` must hold every identifier in `controls`. The forms of one page share
// a row, so a control added to the landscape form alone fails for the portrait one.
struct TemplateCase {
    std::vector<int> templates;
    std::vector<int> controls;
};

TEST(AirText, EveryTemplateHasTheControlsTheAppletsUse) {
    const TemplateCase cases[] = {
        {{IDD_CONFIG, IDD_CONFIG_PORTRAIT},
         {IDC_PROFILE, IDC_SSID, IDC_NETWORK_TYPE, IDC_CHANNEL, IDC_CHANNEL_SPIN, IDC_CHANNEL_LABEL,
          IDC_RATE, IDC_POWER_SAVE, IDC_SSID_ECHO, IDC_STATION_NAME, IDC_DEFAULTS, IDC_RELOAD,
          IDC_APPLY}},
        {{IDD_WEP, IDD_WEP_NARROW},
         {IDC_WEP_MODE, IDC_DEFAULT_KEY, IDC_DEFAULT_KEY_LABEL, IDC_USE_PASS_PHRASE, IDC_USE_KEYS,
          IDC_KEYS_AS_TEXT, IDC_KEYS_AS_HEX, IDC_PASS_PHRASE, IDC_PASS_PHRASE_LABEL, IDC_KEY1,
          IDC_KEY2, IDC_KEY3, IDC_KEY4, IDC_KEY1_LABEL, IDC_KEY2_LABEL, IDC_KEY3_LABEL,
          IDC_KEY4_LABEL, IDC_RELOAD, IDC_APPLY}},
        {{IDD_LINK, IDD_LINK_PORTRAIT},
         {IDC_STATE, IDC_CHANNEL, IDC_SENT, IDC_RECEIVED, IDC_RATE, IDC_QUALITY_TEXT,
          IDC_SIGNAL_TEXT, IDC_QUALITY_BAR, IDC_SIGNAL_BAR, IDC_RECONNECT, IDC_RADIO_SWITCH}},
        {{IDD_TEST, IDD_TEST_PORTRAIT}, {IDC_SURVEY_LIST, IDC_SCAN, IDC_APPLY}},
        {{IDD_ABOUT, IDD_ABOUT_NARROW},
         {IDC_MAKER, IDC_APPLET_DATE, IDC_APPLET_VERSION, IDC_NOTICE, IDC_PRODUCT,
          IDC_DRIVER_VERSION, IDC_DRIVER_DATE, IDC_FIRMWARE_VERSION, IDC_STATION_ADDRESS,
          IDC_PICTURE}},
        {{IDD_PCMCIA}, {IDC_IO_BASE, IDC_INTERRUPT}},
        {{IDD_ABOUT_BOX},
         {IDC_ABOUT_BOX_TITLE, IDC_ABOUT_BOX_VERSION, IDC_ABOUT_BOX_NOTICE, IDC_ABOUT_BOX_MAKER}},
        {{IDD_TRAY_WINDOW}, {}},
        {{IDD_REMOVE_ICON}, {IDC_REMOVE_STARTUP, IDOK, IDCANCEL}},
        {{IDD_ADHOC_NETWORK, IDD_OTHER_NETWORK}, {IDC_NETWORK_NAME, IDC_KEY1, IDOK, IDCANCEL}},
        {{IDD_ADD_PROFILE, IDD_RENAME_PROFILE, IDD_DELETE_PROFILE},
         {IDC_PROFILE_NAME, IDOK, IDCANCEL}},
    };
    const ResourceModule& module = Module();
    for (const auto& c : cases) {
        for (int id : c.templates) {
            SCOPED_TRACE(id);
            const DialogTemplate* dialog = module.FindDialog(id);
            // Stops the test here, since the template is dereferenced next.
            ASSERT_NE(dialog, nullptr);
            const auto ids = ControlIds(*dialog);
            for (int control : c.controls) EXPECT_TRUE(ids.count(control)) << control;
            // No identifier is used twice in one template, except for plain labels.
            std::multiset<int> all;
            // The multiset keeps repeats, so an identifier used twice counts 2 below where the set
            // would hide it.
            for (const auto& control : dialog->controls) {
                if (control.id != IDC_STATIC) all.insert(control.id);
            }
            for (int control : ids) {
                if (control != IDC_STATIC) {
                    EXPECT_EQ(all.count(control), 1u) << control;
                }
            }
        }
    }
    // An identifier with no template gives null, not some default dialog.
    EXPECT_EQ(module.FindDialog(272), nullptr);
}

TEST(AirText, ControlsHaveTheKindsThePagesDriveThemAs) {
    const ResourceModule& module = Module();
    const DialogTemplate& config = *module.FindDialog(IDD_CONFIG);
    EXPECT_EQ(FindControl(config, IDC_PROFILE)->kind, ControlKind::ComboBox);
    EXPECT_EQ(FindControl(config, IDC_SSID)->kind, ControlKind::ComboBox);
    EXPECT_EQ(FindControl(config, IDC_RATE)->kind, ControlKind::DropList);
    EXPECT_EQ(FindControl(config, IDC_CHANNEL)->kind, ControlKind::Edit);
    // The button is in the template but starts hidden, so its presence in the list above does not
    // mean it shows.
    EXPECT_TRUE(FindControl(config, IDC_APPLY)->style & kStyleHidden);
    const DialogTemplate& wep = *module.FindDialog(IDD_WEP);
    const ControlTemplate* defaultKey = FindControl(wep, IDC_DEFAULT_KEY);
    // The choices come with the template itself, one for each of the four key fields.
    EXPECT_EQ(defaultKey->items.size(), 4u);
    // The two radio pairs are separate groups.
    EXPECT_TRUE(FindControl(wep, IDC_USE_PASS_PHRASE)->style & kStyleGroup);
    // The group style marks where a group begins. The second button of a pair must lack it to
    // belong with the first; with it, both buttons of the pair could be on at once.
    EXPECT_FALSE(FindControl(wep, IDC_USE_KEYS)->style & kStyleGroup);
    EXPECT_TRUE(FindControl(wep, IDC_KEYS_AS_TEXT)->style & kStyleGroup);
    EXPECT_FALSE(FindControl(wep, IDC_KEYS_AS_HEX)->style & kStyleGroup);
    EXPECT_EQ(FindControl(*module.FindDialog(IDD_TEST), IDC_SURVEY_LIST)->kind,
              ControlKind::ListView);
    EXPECT_EQ(FindControl(*module.FindDialog(IDD_LINK), IDC_QUALITY_BAR)->kind,
              ControlKind::Progress);
    EXPECT_EQ(FindControl(*module.FindDialog(IDD_ABOUT), IDC_PICTURE)->icon, IDI_APPLICATION_ICON);
}

TEST(AirText, PortraitFormsAreNarrowerThanTheyAreTallAndNarrowOnesFitSmallScreens) {
    const ResourceModule& module = Module();
    for (int id : {IDD_CONFIG_PORTRAIT, IDD_WEP_NARROW, IDD_ABOUT_NARROW, IDD_LINK_PORTRAIT,
                   IDD_TEST_PORTRAIT}) {
        SCOPED_TRACE(id);
        const DialogTemplate& dialog = *module.FindDialog(id);
        // Both sizes are in dialog units, whose horizontal and vertical steps differ in pixels, so
        // this compares the template's own numbers and not the shape on the screen.
        EXPECT_LT(dialog.cx, dialog.cy);
    }
    // Narrow portrait screens are under 300 pixels wide; the page with the sheet's frame
    // around it fits them.
    for (int id : {IDD_WEP_NARROW, IDD_ABOUT_NARROW, IDD_PCMCIA}) {
        // The 10 units for the frame are added before the conversion, so they grow with the dialog
        // font just as the page does.
        EXPECT_LT(mfc::DialogUnitsToPixelsX(module.FindDialog(id)->cx + 10), 240);
    }
}

TEST(AirText, EveryStringTheAppletsLoadHasText) {
    // The identifiers are not one unbroken run: 16391, for one, must have no text. Each range or
    // list below adds only identifiers that are expected to have some.
    std::vector<unsigned> ids = {16384, 16385, 16386, 16387, 16388, 16389, 16390, 16392, 16393,
                                 16394, 16399, 16402, 16434, 16441, 16444, 16445, 16452};
    for (unsigned id = 16403; id <= 16408; ++id) ids.push_back(id);
    for (unsigned id : {16411u, 16412u, 16413u, 16415u, 16416u, 16417u, 16419u, 16420u, 16421u}) {
        ids.push_back(id);
    }
    for (unsigned id = 16422; id <= 16433; ++id) ids.push_back(id);
    for (unsigned id = 16435; id <= 16438; ++id) ids.push_back(id);
    for (unsigned id = 16446; id <= 16455; ++id) {
        // 16452 is already in the first list, so it is skipped here rather than checked twice.
        if (id != 16452) ids.push_back(id);
    }
    for (unsigned id : ids) {
        const auto text = Module().FindString(id);
        // Must stop the test on a missing string, because the next line dereferences it.
        ASSERT_TRUE(text.has_value()) << id;
        EXPECT_FALSE(text->empty()) << id;
    }
    // The tooltips take the percentage; the key messages take their lengths.
    for (unsigned id : {16384u, 16385u, 16386u, 16387u, 16388u, 16452u}) {
        // This looks at the raw format, where "%d%%" is a number followed by a percent sign: 80 is
        // shown as "80%". A text without it would drop the percentage.
        EXPECT_NE(Module().FindString(id)->find("%d%%"), std::string::npos) << id;
    }
    for (unsigned id : {16435u, 16436u}) {
        EXPECT_NE(Module().FindString(id)->find("%d"), std::string::npos) << id;
    }
    // The applet's name fits the control panel's 31 characters once the maker is put first.
    EXPECT_LE(Module().FindString(16389)->size() + 7, 31u);
    EXPECT_LE(Module().FindString(16390)->size(), 63u);
    // A missing string is an empty optional, which differs from a string that is there but has no
    // characters.
    EXPECT_FALSE(Module().FindString(16391).has_value());
}

TEST(AirText, IconsAndTheTrayMenu) {
    const ResourceModule& module = Module();
    const IconResource* application = module.FindIcon(IDI_APPLICATION_ICON);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->width, 32);
    // Unlike the 32-pixel application icon, these must all be 16 by 16.
    for (int id : {136, 137, 512, 513, 514, 515, 516, 517, 518, 519}) {
        const IconResource* icon = module.FindIcon(id);
        ASSERT_NE(icon, nullptr) << id;
        EXPECT_EQ(icon->width, 16);
        EXPECT_EQ(icon->height, 16);
        // One element for each pixel: 16 * 16 = 256.
        EXPECT_EQ(icon->argb.size(), 256u);
    }
    // Each pressed icon differs from its normal one.
    EXPECT_NE(module.FindIcon(512)->argb, module.FindIcon(516)->argb);
    EXPECT_NE(module.FindIcon(137)->argb, module.FindIcon(136)->argb);

    const MenuResource* menu = module.FindMenu(IDR_TRAY_MENU);
    ASSERT_NE(menu, nullptr);
    // Stops the test unless there are three popups, since the second is taken by index below.
    ASSERT_EQ(menu->items.size(), 3u);
    for (const auto& popup : menu->items) {
        EXPECT_TRUE(popup.flags & MF_POPUP);
        std::set<UINT> commands;
        for (const auto& item : popup.popup) commands.insert(item.id);
        // These commands must be in each of the three popups, so a command added to one alone is
        // not enough.
        for (UINT id :
             {0x8000u, 0x8001u, 0x8004u, 0x8005u, 0x8006u, 0x800Au, 0x800Bu, 0x800Eu, 0x8010u}) {
            EXPECT_TRUE(commands.count(id)) << std::hex << id;
        }
    }
    std::set<UINT> expert;
    for (const auto& item : menu->items[1].popup) expert.insert(item.id);
    // Only the second popup is checked for these further commands; nothing here says that the
    // others lack them.
    for (UINT id : {0x8002u, 0x8003u, 0x8007u, 0x8008u, 0x8009u}) EXPECT_TRUE(expert.count(id));
}

}  // namespace

namespace {

// The help library keeps its file between calls, so the test unloads it first to start from a
// known state, and again once it has checked what was taken.
TEST(AirHint, InitialisationTakesTheHelpFileAndControlsHaveHelp) {
    airhint::Unload();
    EXPECT_FALSE(airhint::InitialisedHelpFile().has_value());
    // A null or an empty name is refused with 0 and leaves no help file behind; a real name gives
    // 1 and is kept together with its mode.
    EXPECT_EQ(airhint::CSHInitialize(nullptr, 1), 0);
    EXPECT_EQ(airhint::CSHInitialize("", 1), 0);
    EXPECT_FALSE(airhint::InitialisedHelpFile().has_value());
    EXPECT_EQ(airhint::CSHInitialize("AIRPANEL.hlp", 1), 1);
    EXPECT_EQ(airhint::InitialisedHelpFile(), "AIRPANEL.hlp");
    EXPECT_EQ(airhint::InitialisedMode(), 1);
    airhint::Unload();
    EXPECT_FALSE(airhint::InitialisedHelpFile().has_value());
    // Help texts are asked for after the unload, so they must be found without an initialised help
    // file.
    for (int id : {airtext::IDC_PROFILE, airtext::IDC_SSID, airtext::IDC_WEP_MODE,
                   airtext::IDC_KEY4, airtext::IDC_RADIO_SWITCH, airtext::IDC_INTERRUPT}) {
        EXPECT_TRUE(airhint::HelpText(id).has_value()) << id;
    }
    // Plain labels share this identifier, so no single help text could belong to it.
    EXPECT_FALSE(airhint::HelpText(IDC_STATIC).has_value());
}

}  // namespace
