// The applet's sheet: its caption, the about item on its system menu, the saves when it ends,
// the pages moving a profile together; and the pages' road to the driver.
#include "NetCfg/config_sheet.h"

#include "NetCfg/adapter_channel.h"
#include "NetCfg/profile_store.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;
using netcfg::ProfileKeyPath;

// The resource library with string 16392 replaced.
class CaptionResources : public ResourceModule {
  public:
    explicit CaptionResources(std::string caption) : caption_(std::move(caption)) {}
    const DialogTemplate* FindDialog(int id) const override {
        return airtext::Module().FindDialog(id);
    }
    std::optional<std::string> FindString(UINT id) const override {
        // Replaces a single string; an empty caption is still returned as a found string, which
        // the first caption case relies on.
        if (id == IDS_SHEET_CAPTION) return caption_;
        return airtext::Module().FindString(id);
    }
    const IconResource* FindIcon(int id) const override { return airtext::Module().FindIcon(id); }
    const MenuResource* FindMenu(int id) const override { return airtext::Module().FindMenu(id); }

  private:
    std::string caption_;
};

// Opens sheets for an adapter chosen by the PC Card filter. Open hands the sheet to the test
// instead of keeping it, so that a test can have two open at once and compare them.
class ConfigSheetTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        // The sheet is built from this adapter description, so the filter has to be set before
        // Open.
        adapter.filter = "PC Card";
        WriteText(kAdapterKey, "ProfileName", "Office");
        WriteText(kAdapterKey, "SSID", "velor-lab");
    }
    std::unique_ptr<CConfigProperites> Open(const char* keyword = "") {
        auto sheet = std::make_unique<CConfigProperites>(adapter, 0);
        sheet->AddPages(keyword);
        EXPECT_TRUE(sheet->Create());
        return sheet;
    }
};

TEST_F(ConfigSheetTest, CaptionsCarryTheMakersNameAndFitTheirBuffer) {
    // Runs before the loop puts replacement strings in place, so both sides read the program's own
    // applet name.
    EXPECT_EQ(MakerCaption(IDS_APPLET_NAME), "Tessavo" + AfxLoadString(IDS_APPLET_NAME));
    // The maker's name is put in front of a text that is empty or begins with a space; other texts
    // stay as they are. The result is cut to 127 characters with the name counted in: 7 letters,
    // the space and 119 of the 200 c's.
    const struct {
        std::string text;
        std::string caption;
    } cases[] = {
        {"", "Tessavo"},
        {"Settings", "Settings"},
        {std::string(200, 'c'), std::string(127, 'c')},
        {" " + std::string(200, 'c'), ("Tessavo " + std::string(200, 'c')).substr(0, 127)},
    };
    for (const auto& c : cases) {
        CaptionResources resources(c.text);
        AfxSetResourceHandle(&resources);
        EXPECT_EQ(MakerCaption(IDS_SHEET_CAPTION), c.caption) << c.text;
    }
}

// On NT a PC Card's sheet has the PC Card page, which must not widen a narrow portrait sheet.
TEST_F(ConfigSheetTest, ThePcCardPageKeepsAPortraitSheetNarrow) {
    // The screen has to be narrow before the sheets are made, because their width is compared as
    // created.
    desktop.SetScreenSize(240, 320);
    const auto pcCard = Open();
    // The page counts prove that one sheet has the extra page and the other does not; without
    // that, equal widths would show nothing.
    ASSERT_EQ(pcCard->GetPageCount(), 6);
    adapter.description = "[0001] Tessavo Wireless LAN PCI Card";
    const auto pci = Open();
    ASSERT_EQ(pci->GetPageCount(), 5);
    EXPECT_EQ(pcCard->m_hWnd->rect.Width(), pci->m_hWnd->rect.Width());
}

TEST_F(ConfigSheetTest, TheSheetOpensWithTheProfileInItsCaptionAndTheAboutItemInItsMenu) {
    const auto sheet = Open();
    EXPECT_EQ(sheet->GetWindowText(), "Office - " + AfxLoadString(IDS_SHEET_CAPTION));
    CMenu* menu = sheet->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = menu->GetMenuItemCount();
    ASSERT_GE(count, 2);
    // The about item is the last entry with a separator before it, so the two are found by
    // counting back from the end. That is why at least two entries are asserted first.
    EXPECT_EQ(menu->Items()[count - 2].flags & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(menu->GetMenuItemID(count - 1), IDM_ABOUT_PANEL);
    EXPECT_EQ(menu->GetMenuString(IDM_ABOUT_PANEL, MF_BYCOMMAND), "&About AIRPANEL...");
}

TEST_F(ConfigSheetTest, OkWithoutTheConfigurationPageShownWritesTheProfileButNotTheList) {
    WriteText(netcfg::kProfilesRoot, "0", "Home");
    const auto sheet = Open("WEP");
    mfc::Person person(*sheet);
    ASSERT_TRUE(person.PressOk());
    // OK has already ended the sheet, so Run comes back without further input, and its closing
    // saves are done when the registry is read.
    sheet->Run();
    EXPECT_EQ(Text(ProfileKeyPath("Office"), "SSID"), "velor-lab");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "0"), "Home");
    EXPECT_EQ(Text(netcfg::kProfilesRoot, "1"), "<missing>");
}

TEST_F(ConfigSheetTest, OkWithoutTheEncryptionPageShownWritesItsPartOfTheProfile) {
    // The adapter's key holds this mode but the profile does not yet, so finding it there shows
    // that the unseen encryption page saved its part.
    WriteNumber(kAdapterKey, "WepReq", 2);
    const auto sheet = Open("CONFIGURE");
    mfc::Person person(*sheet);
    ASSERT_TRUE(person.PressOk());
    sheet->Run();
    EXPECT_EQ(Number(ProfileKeyPath("Office"), "WepReq"), 2u);
}

// The values under the profiles' root itself, by name.
std::vector<std::string> RootValues() {
    // Lists the values of the root key but not its subkeys. Saved profiles are subkeys and do not
    // appear, so an empty list means no list entries and no stray settings. A root that cannot be
    // opened gives an empty list too.
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, netcfg::kProfilesRoot, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char name[260];
        // RegEnumValueA takes the buffer size here and returns the name's length without the
        // terminator, so it must be set again on each pass.
        DWORD chars = sizeof name;
        if (RegEnumValueA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return names;
}

TEST_F(ConfigSheetTest, AFreshInstallSavesBothPartsToTheDefaultProfileAndNothingIntoTheRoot) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapterKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Without a stored name the page falls back to Default, and both parts must agree on that name
    // instead of using an empty one.
    RegDeleteValueA(key, "ProfileName");
    RegCloseKey(key);
    const auto sheet = Open("WEP");
    mfc::Person person(*sheet);
    ASSERT_TRUE(person.Select(IDC_WEP_MODE, 1));
    // Hexadecimal is chosen before typing, so that the ten digits are taken as a five-byte key.
    ASSERT_TRUE(person.Click(IDC_KEYS_AS_HEX));
    ASSERT_TRUE(person.Type(IDC_KEY1, "0102030405"));
    ASSERT_TRUE(person.PressOk());
    sheet->Run();
    EXPECT_EQ(RootValues(), std::vector<std::string>{});
    EXPECT_EQ(Number(ProfileKeyPath("Default"), "WepReq"), 2u);
    EXPECT_EQ(Text(ProfileKeyPath("Default"), "SSID"), "velor-lab");
    EXPECT_EQ(Text(kAdapterKey, "ProfileName"), "Default");
    // Nor when a caller hands the encryption page the root as a profile.
    sheet->WepPage().LoadSettings(ProfileKeyPath(""));
    sheet->WepPage().SaveSettings(true);
    EXPECT_EQ(RootValues(), std::vector<std::string>{});
}

TEST_F(ConfigSheetTest, ApplyOnTheEncryptionPageSavesTheNetworkPartOfTheProfileToo) {
    const auto sheet = Open("WEP");
    mfc::Person person(*sheet);
    ASSERT_TRUE(person.Select(IDC_WEP_MODE, 1));
    ASSERT_TRUE(person.Click(IDC_KEYS_AS_HEX));
    ASSERT_TRUE(person.Type(IDC_KEY1, "0102030405"));
    // There is no Run here, so both parts must have been written by Apply itself, although just
    // the encryption page was changed.
    ASSERT_TRUE(person.PressApply());
    EXPECT_EQ(Number(ProfileKeyPath("Office"), "WepReq"), 2u);
    EXPECT_EQ(Text(ProfileKeyPath("Office"), "SSID"), "velor-lab");
}

TEST_F(ConfigSheetTest, TheDriverRoadOpensOnlyAnAdapterThatPassesTheFilterAndClosesIt) {
    // Counted before the first channel exists and compared after both have gone out of scope, so
    // each must close in its destructor whatever it opened.
    const std::size_t handles = system.OpenHandles();
    {
        netcfg::AdapterChannel channel("USB");
        EXPECT_FALSE(channel.IsOpen());
        std::uint8_t mask[2] = {};
        // A channel that did not open refuses the request itself; the empty list checked below
        // shows that nothing reached the driver.
        EXPECT_FALSE(channel.Request(applet_codes::OID_AIR_GET_CHANNEL_MASK, mask, sizeof mask));
    }
    EXPECT_TRUE(Driver().sent.empty());
    {
        netcfg::AdapterChannel channel("PC Card");
        ASSERT_TRUE(channel.IsOpen());
        std::uint8_t mask[2] = {};
        EXPECT_TRUE(channel.Request(applet_codes::OID_AIR_GET_CHANNEL_MASK, mask, sizeof mask));
        EXPECT_EQ(mask[0], 0xFF);
        // The refusal is set while the channel is open, so the false result comes from the driver
        // and not from a failed opening.
        Driver().failing.insert(applet_codes::OID_AIR_GET_CHANNEL_MASK);
        EXPECT_FALSE(channel.Request(applet_codes::OID_AIR_GET_CHANNEL_MASK, mask, sizeof mask));
    }
    EXPECT_EQ(system.OpenHandles(), handles);
}

}  // namespace
