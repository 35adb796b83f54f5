// The edit tracking the configuration and encryption pages share: Reload and the sheet's Apply
// follow the page's unapplied edits, and the page's own filling of its controls is no edit.
#include "NetCfg/profile_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "NetCfg/config_sheet.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;

class ProfilePageTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        WriteText(kAdapterKey, "ProfileName", "Office");
        WriteText(kAdapterKey, "SSID", "velor-lab");
    }
};

TEST_F(ProfilePageTest, ReloadAndTheSheetsApplyFollowThePagesEdits) {
    struct Case {
        const char* keyword;
        std::function<CProfilePage&(CConfigProperites&)> page;
        std::function<void(mfc::Person&)> edit;
    } cases[] = {
        {"CONFIGURE", [](CConfigProperites& s) -> CProfilePage& { return s.ConfigPage(); },
         [](mfc::Person& p) { p.Retype(IDC_SSID, "velor-other"); }},
        {"WEP", [](CConfigProperites& s) -> CProfilePage& { return s.WepPage(); },
         [](mfc::Person& p) { p.Select(IDC_WEP_MODE, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        CConfigProperites sheet(adapter, 0);
        sheet.AddPages(c.keyword);
        ASSERT_TRUE(sheet.Create());
        mfc::Person person(sheet);
        CProfilePage& page = c.page(sheet);
        // Opened: the controls were filled, nothing was edited.
        EXPECT_FALSE(person.Enabled(IDC_RELOAD));
        EXPECT_FALSE(sheet.IsApplyEnabled());
        EXPECT_FALSE(page.IsModified());

        c.edit(person);
        EXPECT_TRUE(person.Enabled(IDC_RELOAD));
        EXPECT_TRUE(sheet.IsApplyEnabled());
        EXPECT_TRUE(page.IsModified());

        ASSERT_TRUE(person.PressApply());
        EXPECT_FALSE(person.Enabled(IDC_RELOAD));
        EXPECT_FALSE(page.IsModified());

        // Loading the key again drops the edit, and the sheet has nothing to apply.
        c.edit(person);
        ASSERT_TRUE(sheet.IsApplyEnabled());
        page.LoadSettings(kAdapterKey);
        EXPECT_FALSE(person.Enabled(IDC_RELOAD));
        EXPECT_FALSE(sheet.IsApplyEnabled());
    }
}

// Pages the person never opened have no controls to read: their apply takes what they loaded.
TEST_F(ProfilePageTest, APageNeverShownAppliesWhatItLoaded) {
    CConfigProperites sheet(adapter, 0);
    sheet.AddPages("STATUS");
    ASSERT_TRUE(sheet.Create());
    EXPECT_TRUE(sheet.ConfigPage().Apply());
    EXPECT_TRUE(sheet.WepPage().Apply());
}

}  // namespace
