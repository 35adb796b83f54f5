// The configuration page: loading the network settings, the channel mask, the exchange with its
// warnings, apply (registry, driver push, profile list), profile switching and the defaults.
#include "NetCfg/config_page.h"

#include "NetCfg/config_sheet.h"
#include "NetCfg/profile_store.h"
#include "platform/mfc/ddx.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;
using netcfg::ProfileKeyPath;

// Seeds the adapter's key with a known infrastructure setup (profile Office, SSID velor-lab,
// channel 6, NetworkType 1) and opens the sheet on it. Tests change these values or the driver's
// answers before Open when the page is to see them while it fills its fields.
class ConfigPageTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        WriteText(kAdapterKey, "ProfileName", "Office");
        WriteText(kAdapterKey, "SSID", "velor-lab");
        WriteNumber(kAdapterKey, "DSChannel", 6);
        WriteNumber(kAdapterKey, "NetworkType", 1);
    }
    // Opens the sheet on the configuration page.
    CConfigProperites& Open(const char* keyword = "CONFIGURE") {
        // A test may call Open more than once; the new sheet replaces the old one, and the person
        // is then rebuilt on it. After sheet.reset() the person must not be used until the next
        // Open.
        sheet = std::make_unique<CConfigProperites>(adapter, 0);
        // The keyword picks the page shown first. CONFIGURE shows the configuration page, while
        // WEP leaves it unshown, which changes what OK saves.
        sheet->AddPages(keyword);
        EXPECT_TRUE(sheet->Create());
        person = std::make_unique<mfc::Person>(*sheet);
        // Drops whatever opening the sheet sent, so that a test's list of requests starts with its
        // own actions.
        Driver().sent.clear();
        return *sheet;
    }

    // Declared before the person, which is built on a reference to the sheet. Members are
    // destroyed in reverse order, so the person goes first.
    std::unique_ptr<CConfigProperites> sheet;
    std::unique_ptr<mfc::Person> person;
};

TEST_F(ConfigPageTest, ChannelMaskSetsTheChoosableChannels) {
    struct Case {
        std::vector<std::uint8_t> answer;
        bool fail;
        DWORD stored;
        unsigned lowest, highest, loaded;
    };
    // The answer is a 16-bit mask, low byte first, with bit 0 for channel 1. {0xFF, 0x07} is
    // 0x07FF, bits 0 to 10, hence channels 1 to 11; {0xFF, 0x1F} adds bits 11 and 12, so a stored
    // 14 comes down to 13.
    const Case cases[] = {
        {{0xFF, 0x07}, false, 6, 1, 11, 6},
        {{0xFF, 0x07}, true, 6, 1, 1, 1},  // refused with the adapter open: channel 1 only
        {{0xFF, 0x1F}, false, 14, 1, 13, 13},
        {{0xFE, 0x07}, false, 1, 2, 11, 2},  // channels 2..11: a stored 1 loads as 2
        {{0x00, 0x00}, false, 6, 1, 1, 1},   // nothing allowed counts as channel 1
        {{0x00, 0x80}, false, 6, 1, 1, 1},   // bit 15 is not a channel
    };
    for (const Case& c : cases) {
        Driver().answers[applet_codes::OID_AIR_GET_CHANNEL_MASK] = c.answer;
        if (c.fail) Driver().failing.insert(applet_codes::OID_AIR_GET_CHANNEL_MASK);
        WriteNumber(kAdapterKey, "DSChannel", c.stored);
        WriteNumber(kAdapterKey, "NetworkType", 0);
        Open();
        CConfigPage& page = sheet->ConfigPage();
        EXPECT_EQ(page.LowestChannel(), c.lowest) << c.stored;
        EXPECT_EQ(page.HighestChannel(), c.highest) << c.stored;
        // Open has already filled the page from this key. Loading it again must bring the stored
        // channel into the allowed range in the visible field too.
        page.LoadSettings(kAdapterKey);
        EXPECT_EQ(person->Text(IDC_CHANNEL), std::to_string(c.loaded)) << c.stored;
        int lower = 0, upper = 0;
        // The spin button gets the same limits as the page, so its arrows cannot leave the range.
        static_cast<CSpinButtonCtrl*>(page.GetDlgItem(IDC_CHANNEL_SPIN))->GetRange32(lower, upper);
        EXPECT_EQ(lower, static_cast<int>(c.lowest));
        EXPECT_EQ(upper, static_cast<int>(c.highest));
        // Closes this case's sheet before the driver's behaviour changes, so that the next case
        // asks for the mask with a new one.
        sheet.reset();
        Driver().failing.clear();
    }

    // Without the adapter the mask stays at channels 1..11.
    host.Halt(started);
    Open();
    // The last answer set in the loop was 0x8000, which gives a highest channel of 1. An 11 here
    // therefore cannot have come from the driver.
    EXPECT_EQ(sheet->ConfigPage().HighestChannel(), 11u);
}

TEST_F(ConfigPageTest, TypedChannelsMoveToTheNearestAllowedOneInTheDirectionOfTheChange) {
    Driver().answers[applet_codes::OID_AIR_GET_CHANNEL_MASK] = {0x55, 0x05};  // 1,3,5,7,9,11
    WriteNumber(kAdapterKey, "NetworkType", 0);
    WriteNumber(kAdapterKey, "DSChannel", 5);
    Open();
    // The order of the pairs matters, because each starts from the channel the one before left.
    // From 5, typing 6 goes up to 7; from 7, typing 4 goes down to 3; 14 lies above the mask and
    // ends at its top, 11; from 11, typing 8 goes down to 7. The 10 typed after 11 is expected
    // back at 11, not at 9.
    const std::pair<const char*, const char*> typed[] = {
        {"6", "7"}, {"4", "3"}, {"14", "11"}, {"10", "11"}, {"8", "7"}};
    for (const auto& [text, shown] : typed) {
        person->Retype(IDC_CHANNEL, text);
        EXPECT_EQ(person->Text(IDC_CHANNEL), shown) << text;
    }
    // Infrastructure: the channel is the access point's, its controls are off.
    person->Select(IDC_NETWORK_TYPE, 1);
    EXPECT_FALSE(person->Enabled(IDC_CHANNEL));
    EXPECT_FALSE(person->Enabled(IDC_CHANNEL_SPIN));
    EXPECT_FALSE(person->Enabled(IDC_CHANNEL_LABEL));
}

// Changes each network field once, applies, and follows the values to the three places they must
// reach: the driver, the adapter's key and the profile's own key. The profile list and the caption
// are checked after that.
TEST_F(ConfigPageTest, ApplyWritesTheAdapterKeyPushesToTheDriverAndSavesTheProfile) {
    WriteText(netcfg::kProfilesRoot, "0", "Lab");
    WriteText(netcfg::kProfilesRoot, "1", "HOME");
    Open();
    // Filling the fields while opening must not count as an edit, so this has to be checked before
    // the first change.
    EXPECT_FALSE(sheet->IsApplyEnabled());
    person->Retype(IDC_PROFILE, "Cafe");
    person->Retype(IDC_SSID, "velor-wep");
    person->Select(IDC_NETWORK_TYPE, 0);
    person->Retype(IDC_CHANNEL, "3");
    // The list index is not the stored value. Index 4 is the rate value 8, both in the registry
    // and in the mask sent to the driver.
    person->Select(IDC_RATE, 4);
    // The stored power-save mode is the index plus one, so index 2 is saved and sent as 3.
    person->Select(IDC_POWER_SAVE, 2);
    EXPECT_TRUE(sheet->IsApplyEnabled());
    // Time is read from the machine's scheduler, not from the real clock. The push has to let at
    // least 3000 ms pass on it before Apply returns.
    const std::uint64_t before = machine.scheduler().Now();
    ASSERT_TRUE(person->PressApply());
    EXPECT_GE(machine.scheduler().Now() - before, 3000 * vm::kMillisecond);

    // TakeSent also empties the list, so the second apply further down sees just its own requests.
    const std::vector<SentRequest> sent = TakeSent();
    // The order is part of the contract: mode and rates, then the channel, power-save and SSID
    // items, and the reconnect last. This is an ASSERT because the checks below index into the
    // list.
    ASSERT_EQ(Codes(sent),
              (std::vector<std::uint32_t>{
                  applet_codes::OID_AIR_SET_NETWORK_MODE, applet_codes::OID_AIR_SET_RATE_MASK,
                  applet_codes::OID_AIR_SET_MIB, applet_codes::OID_AIR_SET_MIB,
                  applet_codes::OID_AIR_SET_MIB, applet_codes::OID_AIR_RECONNECT,
                  // the encryption page follows with its own push
                  applet_codes::OID_AIR_SET_ENCRYPTION, applet_codes::OID_AIR_SET_MIB,
                  applet_codes::OID_AIR_SET_MIB, applet_codes::OID_AIR_RECONNECT}));
    EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0}));
    // The rate mask is two bytes, low byte first, and holds the same 8 that is saved as TxRate.
    EXPECT_EQ(sent[1].bytes, (std::vector<std::uint8_t>{8, 0}));
    // An item request starts with the four-byte item number; the length is at offset 8 and the
    // data begins at offset 12. This one is the channel, sent for ad hoc. A number has 1 as its
    // length but still takes four bytes, here 3.
    EXPECT_EQ(sent[2].bytes, (std::vector<std::uint8_t>{0x01, 0x01, 0x05, 0x04, 0, 0, 0, 0, 1, 0, 0,
                                                        0, 3, 0, 0, 0}));
    // The power-save item, 0x01010108 read low byte first. Its value is 3 as well, so the item
    // number is what tells it from the channel request.
    EXPECT_EQ(sent[3].bytes, (std::vector<std::uint8_t>{0x08, 0x01, 0x01, 0x01, 0, 0, 0, 0, 1, 0, 0,
                                                        0, 3, 0, 0, 0}));
    // The SSID item has a fixed size: 12 bytes of header and 32 of text. The length at offset 8 is
    // that of the name, 9 for velor-wep, and the remaining 23 bytes must be zero.
    ASSERT_EQ(sent[4].bytes.size(), 44u);
    EXPECT_EQ(MibItem(sent[4]), 0x01010109u);
    EXPECT_EQ(sent[4].bytes[8], 9);
    EXPECT_EQ(std::string(sent[4].bytes.begin() + 12, sent[4].bytes.end()),
              std::string("velor-wep") + std::string(23, '\0'));
    EXPECT_EQ(sent[5].bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // The adapter's key and the profile's key must hold the same set. StationName is written with
    // it although it was not typed on the page.
    for (const std::string& key : {std::string(kAdapterKey), ProfileKeyPath("Cafe")}) {
        EXPECT_EQ(Text(key, "ProfileName"), "Cafe") << key;
        EXPECT_EQ(Text(key, "SSID"), "velor-wep") << key;
        EXPECT_EQ(Number(key, "DSChannel"), 3u) << key;
        EXPECT_EQ(Number(key, "TxRate"), 8u) << key;
        EXPECT_EQ(Number(key, "PSMode"), 3u) << key;
        EXPECT_EQ(Number(key, "NetworkType"), 0u) << key;
        EXPECT_EQ(Text(key, "StationName"), "LAB-PC") << key;
    }
    // The applied profile goes to the front and the others move down in their old order. The
    // numbering stays without gaps, so the missing 3 marks the end of the list.
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "0"), "Cafe");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "1"), "Lab");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "2"), "HOME");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "3"), "<missing>");
    EXPECT_EQ(person->Items(IDC_PROFILE), (std::vector<std::string>{"Cafe", "Lab", "HOME"}));
    EXPECT_FALSE(sheet->IsApplyEnabled());
    EXPECT_EQ(sheet->ConfigPage().CaptionText(), "Cafe - " + AfxLoadString(IDS_SHEET_CAPTION));

    // Infrastructure sends no channel (and the unchanged encryption page nothing); with no
    // change Apply is off and OK sends nothing.
    person->Select(IDC_NETWORK_TYPE, 1);
    // Just the network type was changed, yet the rates, the power-save mode and the SSID go out
    // again: the push sends the whole network part, less the channel.
    ASSERT_TRUE(person->PressApply());
    EXPECT_EQ(Codes(TakeSent()),
              (std::vector<std::uint32_t>{
                  applet_codes::OID_AIR_SET_NETWORK_MODE, applet_codes::OID_AIR_SET_RATE_MASK,
                  applet_codes::OID_AIR_SET_MIB, applet_codes::OID_AIR_SET_MIB,
                  applet_codes::OID_AIR_RECONNECT}));
    // PressApply returns false when the button is off. A true result says that it was pressed, not
    // that the settings were accepted.
    EXPECT_FALSE(person->PressApply());
    ASSERT_TRUE(person->PressOk());
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_TRUE(desktop.MessageBoxes().empty());
}

TEST_F(ConfigPageTest, ARefusedRequestIsReportedOncePerSheetAndStopsThePush) {
    // Refuses the request code, and so each item sent under it. In infrastructure the first of
    // these is the power-save item.
    Driver().failing.insert(applet_codes::OID_AIR_SET_MIB);
    Open();
    person->Retype(IDC_SSID, "other");
    // Clears the last error so that no value from an earlier call is left when the driver refuses.
    SetLastError(0);
    ASSERT_TRUE(person->PressApply());
    const std::vector<SentRequest> sent = TakeSent();
    // Infrastructure: mode, rates, then the refused power-save item; nothing after it, and the
    // encryption page's refused default key does not show a second message.
    EXPECT_EQ(Codes(sent)[2], applet_codes::OID_AIR_SET_MIB);
    EXPECT_EQ(MibItem(sent[2]), 0x01010108u);
    ASSERT_GE(desktop.MessageBoxes().size(), 1u);
    // Searching with rfind from position 0 tests for a prefix. The message must begin with the
    // driver error and status 34; whatever follows is left open.
    EXPECT_EQ(
        desktop.MessageBoxes()[0].text.rfind(AfxLoadString(IDS_DRIVER_ERROR) + "\n\nStatus 34.", 0),
        0u);
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "other");  // the registry keeps what was written
    desktop.ClearMessageBoxes();
    person->Retype(IDC_SSID, "again");
    ASSERT_TRUE(person->PressApply());
    // The driver still refuses the item, but this sheet has already reported it. Other messages
    // are allowed, so the texts are searched instead of expecting none.
    for (const std::string& text : MessageTexts())
        EXPECT_EQ(text.find("Status 34"), std::string::npos);
}

// Each refused step of the push shows its own number (34, the power-save item, above).
TEST_F(ConfigPageTest, ARefusedStepOfThePushShowsItsNumber) {
    WriteNumber(kAdapterKey, "NetworkType", 0);  // ad hoc: the channel item is sent too
    // The channel and power-save items share one request code. Refusing it stops at the item sent
    // first, so ad hoc shows 33 where infrastructure shows 34.
    const struct {
        std::uint32_t refused;
        const char* status;
    } cases[] = {{netcfg::OID_AIR_SET_NETWORK_MODE, "Status 31."},
                 {netcfg::OID_AIR_SET_RATE_MASK, "Status 32."},
                 {netcfg::OID_AIR_SET_MIB, "Status 33."},
                 {netcfg::OID_AIR_RECONNECT, "Status 36."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The assignment replaces the whole set, so the step refused in the case before works
        // again and the push gets as far as the next one.
        Driver().failing = {c.refused};
        desktop.ClearMessageBoxes();
        // Each case needs a new sheet, because a sheet reports a refused request just once.
        Open();
        // From the second case on the registry already holds this SSID, since a refused push does
        // not undo what was written. Retyping it still has to turn Apply on.
        person->Retype(IDC_SSID, "other");
        ASSERT_TRUE(person->PressApply());
        ASSERT_GE(desktop.MessageBoxes().size(), 1u);
        EXPECT_NE(desktop.MessageBoxes()[0].text.find(c.status), std::string::npos)
            << desktop.MessageBoxes()[0].text;
        sheet.reset();
    }
}

TEST_F(ConfigPageTest, RefusedFieldsKeepThePageAndWriteNothing) {
    Open();
    // The field takes no more than 32 characters; a longer text set in it is refused.
    person->Paste(IDC_SSID, std::string(33, 's'));
    EXPECT_EQ(person->Text(IDC_SSID), std::string(32, 's'));
    // Setting the text from code goes past the limit that cut the paste to 32, so the page's own
    // length check has to catch the 40 characters when Apply reads the fields.
    sheet->ConfigPage().GetDlgItem(IDC_SSID)->SetWindowText(std::string(40, 's'));
    EXPECT_TRUE(person->PressApply());
    ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
    EXPECT_EQ(desktop.MessageBoxes()[0].text, mfc::TooManyCharactersWarning(32));
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-lab");
    desktop.ClearMessageBoxes();

    person->Retype(IDC_SSID, "ok");
    WriteNumber(kAdapterKey, "NetworkType", 0);
    // Reloads the page as ad hoc, since the channel field is off in infrastructure and could not
    // take the paste.
    sheet->ConfigPage().LoadSettings(kAdapterKey);
    person->Select(IDC_NETWORK_TYPE, 0);
    desktop.ClearMessageBoxes();
    person->Paste(IDC_CHANNEL, "x");  // pasting goes past the field's digit filter
    ASSERT_FALSE(desktop.MessageBoxes().empty());
    EXPECT_EQ(desktop.MessageBoxes()[0].text, mfc::UnsignedNumberWarning());
    // Leaving the page runs the same check as applying, so a field that cannot be read keeps the
    // page active.
    EXPECT_FALSE(person->SwitchToPage(2));
    EXPECT_EQ(sheet->GetActivePage(), &sheet->ConfigPage());
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-lab");
}

TEST_F(ConfigPageTest, AnEmptyProfileNameIsRefused) {
    WriteText(netcfg::kProfilesRoot, "0", "Office");
    WriteText(netcfg::kProfilesRoot, "1", "Home");
    Open();
    // Taken before the name is emptied, to show later that the caption keeps the last usable name.
    const std::string caption = sheet->GetWindowText();
    person->Retype(IDC_PROFILE, "");
    person->Retype(IDC_SSID, "velor-other");
    EXPECT_TRUE(desktop.MessageBoxes().empty());  // editing goes on undisturbed
    EXPECT_FALSE(person->SwitchToPage(2));
    EXPECT_TRUE(person->PressApply());
    // One message comes from the attempt to change pages and one from Apply; emptying the field
    // adds none.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(2, AfxLoadString(IDS_PROFILE_NAME_EMPTY)));
    EXPECT_EQ(sheet->GetActivePage(), &sheet->ConfigPage());
    EXPECT_EQ(desktop.Focus(), sheet->ConfigPage().GetDlgItem(IDC_PROFILE)->m_hWnd);
    EXPECT_EQ(sheet->GetWindowText(), caption);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-lab");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "0"), "Office");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "1"), "Home");
    // With an empty name the profile's path is the profiles' root itself, so a save that went
    // through would leave an SSID value among the list entries.
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "SSID"), "<missing>");
    desktop.ClearMessageBoxes();
    // Calls the page directly, without the sheet's button, so the name check must also sit in the
    // page's own apply.
    EXPECT_FALSE(sheet->ConfigPage().Apply());  // the page's own apply refuses it too
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{AfxLoadString(IDS_PROFILE_NAME_EMPTY)});
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-lab");
    // A name again: the caption follows it and Apply saves.
    person->Retype(IDC_PROFILE, "Lab");
    EXPECT_TRUE(person->PressApply());
    EXPECT_EQ(sheet->GetWindowText(), "Lab - " + AfxLoadString(IDS_SHEET_CAPTION));
    // The SSID typed while the name was empty has not been lost; it is saved with the new name.
    EXPECT_EQ(Text(ProfileKeyPath("Lab"), "SSID"), "velor-other");

    // A stored empty name is no name either: the page keeps "Default".
    sheet.reset();
    WriteText(kAdapterKey, "ProfileName", "");
    Open();
    EXPECT_EQ(sheet->ConfigPage().ProfileName(), "Default");
}

TEST_F(ConfigPageTest, PickingAProfileLoadsBothPagesAsPendingChanges) {
    WriteText(netcfg::kProfilesRoot, "0", "Office");
    WriteText(netcfg::kProfilesRoot, "1", "Home");
    const std::string home = ProfileKeyPath("Home");
    WriteText(home, "ProfileName", "Home");
    WriteText(home, "SSID", "home-net");
    WriteNumber(home, "WepReq", 2);
    // The 20 digits are split ten by ten, five bytes to a key, which gives the two keys checked
    // below.
    WriteText(home, "DefaultKeys", "0102030405AABBCCDDEE");  // plain hexadecimal, two keys
    Open();
    EXPECT_EQ(person->Items(IDC_PROFILE), (std::vector<std::string>{"Office", "Home"}));
    ASSERT_TRUE(person->Select(IDC_PROFILE, 1));
    EXPECT_EQ(person->Text(IDC_SSID), "home-net");
    EXPECT_TRUE(sheet->IsApplyEnabled());
    // The encryption page has not been shown, but it must be marked as changed too, so that one
    // Apply saves both halves of the profile.
    EXPECT_TRUE(sheet->WepPage().IsModified());
    EXPECT_EQ(sheet->WepPage().Keys()[0], "0102030405");
    EXPECT_EQ(sheet->WepPage().Keys()[1], "AABBCCDDEE");
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-lab");  // nothing reaches the adapter yet

    ASSERT_TRUE(person->PressApply());
    const std::vector<std::uint32_t> codes = Codes(TakeSent());
    // Checks the two ends of the push: the network part starts it and a reconnect closes it.
    EXPECT_EQ(codes.front(), applet_codes::OID_AIR_SET_NETWORK_MODE);
    EXPECT_EQ(codes.back(), applet_codes::OID_AIR_RECONNECT);
    EXPECT_EQ(Text(kAdapterKey, "ProfileName"), "Home");
    EXPECT_EQ(Number(kAdapterKey, "WepReq"), 2u);
    // Applying a profile that is already listed moves it to the front and adds no second entry.
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "0"), "Home");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "1"), "Office");

    // Typing an existing name in another letter case takes that profile's spelling.
    person->Retype(IDC_PROFILE, "OFFICE");
    // Moving the focus away ends the edit, and with it the typed name is matched against the list.
    person->Focus(IDC_SSID);
    EXPECT_EQ(sheet->ConfigPage().ProfileName(), "Office");
}

TEST_F(ConfigPageTest, DefaultsWriteTheFactorySettingsAndTurnEncryptionOff) {
    WriteNumber(kAdapterKey, "WepReq", 6);
    Open();
    // The button writes at once; Apply is not pressed anywhere in this test.
    ASSERT_TRUE(person->Click(IDC_DEFAULTS));
    // The encryption page saves to the profile it holds (the one loaded at opening).
    for (const std::string& key : {std::string(kAdapterKey), ProfileKeyPath("Office")}) {
        EXPECT_EQ(Number(key, "WepReq"), 0u) << key;
        EXPECT_EQ(Text(key, "EsarHpsSap"), "") << key;
    }
    // The network part goes to the profile named Default, since the button resets the name as
    // well. The encryption part above stays with Office.
    for (const std::string& key : {std::string(kAdapterKey), ProfileKeyPath("Default")}) {
        EXPECT_EQ(Text(key, "ProfileName"), "Default") << key;
        EXPECT_EQ(Text(key, "SSID"), "ANY") << key;
        EXPECT_EQ(Number(key, "DSChannel"), 11u) << key;
        EXPECT_EQ(Number(key, "TxRate"), 15u) << key;
        EXPECT_EQ(Number(key, "PSMode"), 1u) << key;
        EXPECT_EQ(Number(key, "NetworkType"), 1u) << key;
    }
    EXPECT_EQ(sheet->WepPage().ModeChoice(), 0);
}

TEST_F(ConfigPageTest, StoredValuesOutOfRangeAreReadByTheRules) {
    struct Case {
        const char* name;
        DWORD stored;
        int rate, power, type;
    };
    // Makes the third network type available, so that the type cases can select index 2.
    WriteNumber(kAdapterKey, "AdhocDemoMode", 1);
    // A rate with no entry of its own, such as 5, selects index 5, the same as 15. The power-save
    // mode is limited to 1 to 3 and shown less one, so 9 becomes index 2. A network type above the
    // range becomes the last one, so 7 also selects index 2.
    const Case cases[] = {
        {"TxRate", 5, 5, 0, 1},      {"TxRate", 4, 3, 0, 1},          {"PSMode", 0, 5, 0, 1},
        {"PSMode", 9, 5, 2, 1},      {"PSMode", 0xFFFFFFFF, 5, 0, 1},  // negative: below 1
        {"NetworkType", 2, 5, 0, 2}, {"NetworkType", 7, 5, 0, 2},
    };
    for (const Case& c : cases) {
        // Good values go in first and the case's value after them, so that one setting at a time
        // is out of range.
        WriteNumber(kAdapterKey, "TxRate", 15);
        WriteNumber(kAdapterKey, "PSMode", 1);
        WriteNumber(kAdapterKey, "NetworkType", 1);
        WriteNumber(kAdapterKey, c.name, c.stored);
        Open();
        EXPECT_EQ(person->Selection(IDC_RATE), c.rate) << c.name << " " << c.stored;
        EXPECT_EQ(person->Selection(IDC_POWER_SAVE), c.power) << c.name << " " << c.stored;
        EXPECT_EQ(person->Selection(IDC_NETWORK_TYPE), c.type) << c.name << " " << c.stored;
        sheet.reset();
    }
    // Missing and mistyped values keep the page's own.
    WriteText(kAdapterKey, "DSChannel", "eleven");
    WriteText(kAdapterKey, "SSID", "");
    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapterKey, 0, KEY_ALL_ACCESS, &key);
    RegDeleteValueA(key, "TxRate");
    const BYTE binary[4] = {1, 2, 3, 4};
    // A name stored as binary is of the wrong type and must not be taken as text, so the page
    // shows Default.
    RegSetValueExA(key, "ProfileName", 0, REG_BINARY, binary, sizeof binary);
    RegCloseKey(key);
    Open();
    EXPECT_EQ(person->Text(IDC_CHANNEL), "11");
    EXPECT_EQ(person->Selection(IDC_RATE), 5);
    EXPECT_EQ(person->Text(IDC_PROFILE), "Default");
}

TEST_F(ConfigPageTest, TheThirdNetworkTypeShowsInDemoModeOrWhenItIsTheChoice) {
    Open();
    EXPECT_EQ(person->Items(IDC_NETWORK_TYPE).size(), 2u);
    sheet.reset();
    // Type 3 is above the range and reads as index 2. That choice must bring up the third entry
    // even with demo mode off, or the selection would have nothing to point to.
    WriteNumber(kAdapterKey, "NetworkType", 3);
    Open();
    EXPECT_EQ(person->Items(IDC_NETWORK_TYPE).size(), 3u);
    EXPECT_EQ(person->Selection(IDC_NETWORK_TYPE), 2);
}

TEST_F(ConfigPageTest, OkWithoutShowingThePageWritesTheProfileButNotTheList) {
    WriteText(netcfg::kProfilesRoot, "0", "Lab");
    Open("WEP");
    ASSERT_TRUE(person->PressOk());
    // Calls both forms of the save directly. Neither may put Office into the list, because the
    // configuration page was not shown.
    sheet->ConfigPage().SaveSettings(false);
    sheet->ConfigPage().SaveSettings(true);
    EXPECT_EQ(Text(ProfileKeyPath("Office"), "SSID"), "velor-lab");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "0"), "Lab");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "1"), "<missing>");
}

}  // namespace
