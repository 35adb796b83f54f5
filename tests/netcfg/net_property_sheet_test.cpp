// The applet's sheet layer: page templates by screen shape, the page operations in place of the
// platform's notifications, help requests, the sheet's place and keys.
#include "NetCfg/net_property_sheet.h"

#include <gtest/gtest.h>

#include "NetCfg/page_templates.h"
#include "platform/airtext/airtext.h"
#include "platform/machine/machine.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/person.h"

namespace {

// Builds property sheets on a simulated desktop and checks how pages and sheet act on each other.
// The fixture points the resource handle at the text library for the life of a test and clears it
// afterwards. A test makes its pages, adds them to a sheet and calls Create; then a mfc::Person
// presses buttons and keys on the live sheet. RecordingPage writes operations that reach it into a
// vector owned by the test, so the order of calls can be compared as a list.
class SheetLayerTest : public ::testing::Test {
  protected:
    SheetLayerTest() { AfxSetResourceHandle(&airtext::Module()); }
    ~SheetLayerTest() override { AfxSetResourceHandle(nullptr); }

    vm::Machine machine;
    mfc::Desktop desktop{machine.scheduler()};
};

TEST_F(SheetLayerTest, PageTemplatesFollowTheScreenShape) {
    struct Case {
        int width, height;
        std::vector<UINT> expected;  // config, WEP, about, link, test, PC Card
    };
    // Portrait means taller than wide, and narrow counts only in portrait. At 300x400 the config,
    // link and test pages change to 268, 271 and 281 while WEP and about keep 265 and 266; at
    // 240x320 those two change to 269 and 270 as well. The PC Card page is 273 in all six cases.
    const Case cases[] = {
        {800, 600, {264, 265, 266, 267, 280, 273}},
        {600, 600, {264, 265, 266, 267, 280, 273}},  // square is not portrait
        {600, 800, {268, 265, 266, 271, 281, 273}},
        {300, 400, {268, 265, 266, 271, 281, 273}},  // 300 wide is not narrow
        {240, 320, {268, 269, 270, 271, 281, 273}},
        {299, 200, {264, 265, 266, 267, 280, 273}},  // narrow but landscape
    };
    for (const Case& c : cases) {
        // The template functions take no arguments and go by the desktop's current screen, so the
        // size must be set before they are called.
        desktop.SetScreenSize(c.width, c.height);
        const std::vector<UINT> chosen = {ConfigPageTemplate(), WepPageTemplate(),
                                          AboutPageTemplate(),  LinkPageTemplate(),
                                          TestPageTemplate(),   PcmciaPageTemplate()};
        EXPECT_EQ(chosen, c.expected) << c.width << "x" << c.height;
    }
}

class RecordingPage : public CNetPropertyPage {
  public:
    RecordingPage(UINT templateId, std::vector<std::string>& log, bool withHelp = false)
        : CNetPropertyPage(templateId, withHelp), log_(log) {}
    BOOL apply = TRUE;
    BOOL leave = TRUE;
    BOOL cancel = TRUE;
    // While false, ApplyPage runs the base version, which ends in OnOK and logs ok. When true, the
    // apply and leave flags decide the answers. The cancel flag counts in both cases.
    bool overrideOperations = false;

    BOOL ApplyPage() override {
        return overrideOperations ? (log_.push_back("apply"), apply)
                                  : CNetPropertyPage::ApplyPage();
    }
    BOOL DeactivatePage() override {
        log_.push_back("deactivate");
        return overrideOperations ? leave : CNetPropertyPage::DeactivatePage();
    }
    BOOL QueryCancelPage() override { return cancel; }

  protected:
    void OnOK() override { log_.push_back("ok"); }
    void OnCancel() override { log_.push_back("cancel"); }

  private:
    std::vector<std::string>& log_;
};

TEST_F(SheetLayerTest, PlatformNotificationsReachThePageOperations) {
    std::vector<std::string> log;
    RecordingPage link(LinkPageTemplate(), log);
    RecordingPage config(ConfigPageTemplate(), log);
    CNetPropertySheet sheet("Settings");
    sheet.AddPage(&link);
    sheet.AddPage(&config);
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);
    // The base apply is the page's OK action; the base reset its cancel action.
    person.PressOk();
    EXPECT_EQ(log, (std::vector<std::string>{"deactivate", "ok"}));
    EXPECT_TRUE(sheet.m_hWnd->ended);

    log.clear();
    CNetPropertySheet second("Settings");
    RecordingPage a(LinkPageTemplate(), log);
    RecordingPage b(ConfigPageTemplate(), log);
    second.AddPage(&a);
    second.AddPage(&b);
    ASSERT_TRUE(second.Create());
    mfc::Person other(second);
    a.overrideOperations = true;
    a.leave = FALSE;
    EXPECT_FALSE(other.SwitchToPage(1));
    a.leave = TRUE;
    EXPECT_TRUE(other.SwitchToPage(1));
    a.apply = FALSE;
    // Page b is active here and agrees to be left, but a was shown earlier and is asked to apply
    // too. Its refusal keeps the sheet open and brings it from index 1 back to 0.
    other.PressOk();
    EXPECT_FALSE(second.m_hWnd->ended);
    EXPECT_EQ(second.GetActiveIndex(), 0);
    a.cancel = FALSE;
    other.PressCancel();
    EXPECT_FALSE(second.m_hWnd->ended);
    a.cancel = TRUE;
    log.clear();
    other.PressCancel();
    EXPECT_TRUE(second.m_hWnd->ended);
    // Both pages have been shown by now, so the reset reaches each of them and cancel is logged
    // twice.
    EXPECT_EQ(log, (std::vector<std::string>{"cancel", "cancel"}));
}

std::vector<UINT> g_helpRequests;
void RecordHelp(CNetPropertySheet&, UINT pageTemplate) {
    g_helpRequests.push_back(pageTemplate);
}

TEST_F(SheetLayerTest, HelpButtonAndHelpRequestsGoToTheHelpHandler) {
    std::vector<std::string> log;
    RecordingPage plain(LinkPageTemplate(), log);
    CNetPropertySheet withoutHelp("Settings");
    withoutHelp.AddPage(&plain);
    ASSERT_TRUE(withoutHelp.Create());
    EXPECT_EQ(withoutHelp.m_hWnd->FindChild(IDHELP), nullptr);

    RecordingPage helped(ConfigPageTemplate(), log, true);
    CNetPropertySheet sheet("Settings");
    sheet.AddPage(&helped);
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);
    g_helpRequests.clear();
    EXPECT_TRUE(person.Click(IDHELP));  // no handler yet: nothing happens
    EXPECT_TRUE(g_helpRequests.empty());
    sheet.SetHelpHandler(RecordHelp);
    person.Click(IDHELP);
    EXPECT_EQ(helped.SendMessage(WM_HELP), TRUE);  // the request is taken
    // One 264 comes from the click and one from WM_HELP. The click made before SetHelpHandler was
    // not kept for later.
    EXPECT_EQ(g_helpRequests, (std::vector<UINT>{264, 264}));
}

// RecordingPage replaces QueryCancelPage, so a plain CNetPropertyPage is used to reach the base
// answer, which must permit the cancel.
TEST_F(SheetLayerTest, APageWithTheBaseOperationsLetsTheSheetBeCancelled) {
    CNetPropertyPage page(LinkPageTemplate());
    CNetPropertySheet sheet("Settings");
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    mfc::Person(sheet).PressCancel();
    EXPECT_TRUE(sheet.m_hWnd->ended);
    EXPECT_EQ(sheet.m_hWnd->result, IDCANCEL);
}

TEST_F(SheetLayerTest, TheSheetIsCentredAndItsKeysSwitchPages) {
    desktop.SetScreenSize(1024, 768);
    std::vector<std::string> log;
    RecordingPage link(LinkPageTemplate(), log);
    RecordingPage config(ConfigPageTemplate(), log);
    CNetPropertySheet sheet("Settings");
    sheet.AddPage(&link);
    sheet.AddPage(&config);
    ASSERT_TRUE(sheet.Create());
    const mfc::Rect& place = sheet.m_hWnd->rect;
    EXPECT_EQ(place.left, (1024 - place.Width()) / 2);
    EXPECT_EQ(place.top, (768 - place.Height()) / 2);
    mfc::Person person(sheet);
    person.PressKey(VK_TAB, true);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // VK_NEXT is the Page Down key. Pressed on the last page, it lands on index 0 and does not
    // stay at 1.
    person.PressKey(VK_NEXT, true);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // Changes reported by a page enable Apply.
    config.ReportChanges(true);
    // The config page is at index 1 while index 0 is shown, so a page need not be the active one
    // to switch Apply on or off.
    EXPECT_TRUE(sheet.IsApplyEnabled());
    config.ReportChanges(false);
    EXPECT_FALSE(sheet.IsApplyEnabled());
}

}  // namespace
