// Property sheets: pages created when first shown, the page notifications in the platform's
// order, the Apply button following the pages' changes, OK, Apply and Cancel.
#include <gtest/gtest.h>

#include "platform/mfc/ddx.h"
#include "platform/mfc/person.h"
#include "tests/fixtures/test_resources.h"

namespace {

using mfc_test::Control;

// The fixture computes each page's width from its distance to kFirstPage, so the three ids must
// stay consecutive and ascending.
constexpr int kFirstPage = 400;
constexpr int kSecondPage = 401;
constexpr int kThirdPage = 402;
// All pages use this same control id, so a lookup by the person has to be settled by which page is
// shown.
constexpr int kValue = 4001;

// A page that logs its notifications and exchanges one number.
class LoggingPage : public CPropertyPage {
  public:
    // The log is kept by reference and must outlive the page. Several pages share one log, which
    // is what makes the order between pages visible.
    LoggingPage(UINT templateId, std::vector<std::string>& log, std::string name)
        : CPropertyPage(templateId), log_(log), name_(std::move(name)) {}

    UINT value = 1;
    // Tests set these to FALSE to make the page refuse an apply or a cancel.
    BOOL acceptApply = TRUE;
    BOOL acceptCancel = TRUE;

    BOOL OnSetActive() override {
        // The entry is made before the base class is called, so a "write" caused by the base call
        // comes after "activate" in the log.
        log_.push_back(name_ + " activate");
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        // Here too the entry comes first: the base call reads the fields, which logs "read" after
        // "deactivate".
        log_.push_back(name_ + " deactivate");
        return CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override {
        log_.push_back(name_ + " apply");
        // The attempt is logged even when the page refuses it, so a refused apply still shows in
        // the log.
        return acceptApply;
    }
    void OnReset() override { log_.push_back(name_ + " reset"); }
    BOOL OnQueryCancel() override { return acceptCancel; }

  protected:
    void DoDataExchange(CDataExchange* pDX) override {
        // "read" means from the control into value, "write" the other way. The entry precedes the
        // exchange, so a read that fails on bad text is logged too.
        log_.push_back(name_ + (pDX->m_bSaveAndValidate ? " read" : " write"));
        DDX_Text(pDX, kValue, value);
    }
    // Only what the person types is a change; the page's own writes are not.
    void OnValueChanged() {
        // Setting a control's text also raises the change notification, so without the modify flag
        // each reload of the page would enable Apply.
        if (static_cast<CEdit*>(GetDlgItem(kValue))->GetModify()) SetModified(TRUE);
    }
    void OnHelp() { log_.push_back(name_ + " help"); }
    DECLARE_MESSAGE_MAP()

  private:
    std::vector<std::string>& log_;
    std::string name_;
};

// The map routes the field's change notification and the Help command to the page; without these
// entries neither handler would run.
BEGIN_MESSAGE_MAP(LoggingPage, CPropertyPage)
ON_EN_CHANGE(kValue, &LoggingPage::OnValueChanged)
ON_COMMAND(IDHELP, &LoggingPage::OnHelp)
END_MESSAGE_MAP()

int g_callbackCalls = 0;
int SheetCallback(CWnd* sheet, UINT message, LPARAM) {
    // Other callback messages are ignored, so the counter shows how often the sheet reported that
    // it was initialized.
    if (message == PSCB_INITIALIZED) {
        ++g_callbackCalls;
        // FALSE asks for the window's own copy of the system menu, which may be changed; TRUE
        // would reset it to the default.
        static_cast<CPropertySheet*>(sheet)->GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 2448,
                                                                              "&About...");
    }
    return 0;
}

// Member order matters: the log comes before the pages that refer to it, and the sheet comes last,
// so it is destroyed while its pages still exist. Tests create the sheet themselves, which lets
// them add pages or flags first.
class PropertySheetTest : public ::testing::Test, public mfc_test::DesktopFixture {
  protected:
    PropertySheetTest() {
        // The widths come out as 150, 170 and 190 units, so the last page is the largest and
        // decides the sheet's size.
        for (int id : {kFirstPage, kSecondPage, kThirdPage}) {
            DialogTemplate page{
                id, "Page " + std::to_string(id), 150 + (id - kFirstPage) * 20, 80, {}};
            page.controls = {Control(ControlKind::Edit, kValue, "", 7, 7, 40, 12)};
            resources.Add(page);
        }
        sheet.AddPage(&first);
        sheet.AddPage(&second);
        sheet.AddPage(&third);
    }
    void ClearLog() { log.clear(); }

    std::vector<std::string> log;
    LoggingPage first{kFirstPage, log, "first"};
    LoggingPage second{kSecondPage, log, "second"};
    LoggingPage third{kThirdPage, log, "third"};
    CPropertySheet sheet{"Settings"};
};

using Log = std::vector<std::string>;

TEST_F(PropertySheetTest, PagesAreCreatedWhenFirstShownAndReloadedOnLaterVisits) {
    ASSERT_TRUE(sheet.Create());
    EXPECT_NE(first.m_hWnd, nullptr);
    EXPECT_EQ(second.m_hWnd, nullptr);
    // Creation fills the controls; the first activation leaves them.
    EXPECT_EQ(log, (Log{"first write", "first activate"}));
    ClearLog();
    mfc::Person person(sheet);
    EXPECT_TRUE(person.SwitchToPage(1));
    // The old page is left and read before the new one is created. A first visit writes the fields
    // before "activate", because creation does it.
    EXPECT_EQ(log, (Log{"first deactivate", "first read", "second write", "second activate"}));
    ClearLog();
    person.SwitchToPage(0);
    // On a return visit the window exists already, so the write comes from the activation and
    // follows it in the log.
    EXPECT_EQ(log, (Log{"second deactivate", "second read", "first activate", "first write"}));
    // The page area fits the largest page (190 units) with the sheet's margins round it.
    EXPECT_EQ(sheet.m_hWnd->rect.Width(), mfc::DialogUnitsToPixelsX(200));
    // The tabs name every page and mark the shown one.
    const mfc::Window* tabs = sheet.m_hWnd->FindChild(AFX_IDC_TAB_CONTROL);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->items, (std::vector<std::string>{"Page 400", "Page 401", "Page 402"}));
    EXPECT_EQ(tabs->curSel, 0);
    person.SwitchToPage(2);
    EXPECT_EQ(tabs->curSel, 2);
    person.SwitchToPage(0);
    // Only the shown page's controls are there for the person.
    EXPECT_EQ(person.Find(kValue), first.GetDlgItem(kValue)->m_hWnd);
}

TEST_F(PropertySheetTest, RemovedPagesAndPagesWithoutATemplate) {
    // No template has the id 999. Adding the page and creating the sheet still work, since a
    // page's template is needed only once it is shown.
    LoggingPage missing{999, log, "missing"};
    sheet.AddPage(&missing);
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);
    EXPECT_FALSE(person.SwitchToPage(3));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    person.SwitchToPage(1);
    // The handle is saved now because m_hWnd is null after the removal; looking it up later proves
    // that the window itself is gone.
    const std::uint32_t handle = second.m_hWnd->handle;
    // This removes the page being shown. The third page moves from index 2 to 1 and, not having
    // been shown before, must be created on the spot.
    sheet.RemovePage(1);
    EXPECT_EQ(second.m_hWnd, nullptr);
    EXPECT_EQ(desktop.FromHandle(handle), nullptr);
    EXPECT_EQ(sheet.GetPageCount(), 3);
    EXPECT_EQ(sheet.m_hWnd->FindChild(AFX_IDC_TAB_CONTROL)->items.size(), 3u);
    // The page now in the removed one's place is shown.
    EXPECT_EQ(sheet.GetActivePage(), &third);
    ASSERT_NE(third.m_hWnd, nullptr);
    EXPECT_TRUE(third.m_hWnd->visible);
    // Removing a page before the shown one keeps the shown one.
    sheet.RemovePage(0);
    EXPECT_EQ(sheet.GetActivePage(), &third);
}

TEST_F(PropertySheetTest, ARefusedFieldKeepsThePage) {
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);
    // "many" is not a number, so the read on leaving the page fails with a message box. The switch
    // stops before the third page is created.
    person.Retype(kValue, "many");
    EXPECT_FALSE(person.SwitchToPage(2));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(third.m_hWnd, nullptr);
    EXPECT_EQ(desktop.MessageBoxes().size(), 1u);
    // OK runs the same check and keeps the sheet open.
    EXPECT_TRUE(person.PressOk());
    EXPECT_FALSE(sheet.m_hWnd->ended);
}

TEST_F(PropertySheetTest, ApplyFollowsThePagesChangesAndAppliesShownPagesOnly) {
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);
    EXPECT_FALSE(sheet.IsApplyEnabled());
    // Apply is disabled while no page has changes, so the press does not get through.
    EXPECT_FALSE(person.PressApply());
    person.Retype(kValue, "5");
    EXPECT_TRUE(sheet.IsApplyEnabled());
    first.SetModified(FALSE);
    EXPECT_FALSE(sheet.IsApplyEnabled());
    person.Retype(kValue, "6");
    // Leaving the first page reads 6 into its value, and its change stays pending while the second
    // page is shown.
    person.SwitchToPage(1);
    ClearLog();
    EXPECT_TRUE(person.PressApply());
    // The shown page is checked first, then the created pages are applied in page order, then the
    // shown page is activated and written again. The third page has no window yet and is left out.
    EXPECT_EQ(log, (Log{"second deactivate", "second read", "first apply", "second apply",
                        "second activate", "second write"}));
    EXPECT_FALSE(sheet.IsApplyEnabled());
    EXPECT_EQ(first.value, 6u);
}

TEST_F(PropertySheetTest, AFailedApplyShowsItsPageAndKeepsTheSheetOpen) {
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);
    person.SwitchToPage(1);
    first.acceptApply = FALSE;
    ClearLog();
    // OK starts like Apply. The second page is deactivated and read, entries 0 and 1, so the first
    // page's refusal is entry 2.
    person.PressOk();
    EXPECT_FALSE(sheet.m_hWnd->ended);
    // The sheet goes back to the refusing page, and the pages after it are not applied.
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(log[2], "first apply");
    EXPECT_EQ(std::count(log.begin(), log.end(), "second apply"), 0);
}

TEST_F(PropertySheetTest, ModalRunsEndWithOkOrCancel) {
    // The handler must be registered before DoModal, which does not return until the sheet is
    // closed; the handler plays the person during that run.
    desktop.ExpectModal([](CWnd& window) {
        mfc::Person person(window);
        person.SwitchToPage(2);
        person.Retype(kValue, "9");
        EXPECT_TRUE(person.PressOk());
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(third.value, 9u);
    // The windows are gone after the run, but the page objects and their values remain, so the
    // same sheet can run again below.
    EXPECT_EQ(sheet.m_hWnd, nullptr);
    EXPECT_EQ(third.m_hWnd, nullptr);
    // The person went straight to the third page, so the second was not created and is not
    // applied.
    EXPECT_EQ(std::count(log.begin(), log.end(), "second apply"), 0);

    // Cancel asks the shown page, then resets every page that was created.
    third.acceptCancel = FALSE;
    desktop.ExpectModal([this](CWnd& window) {
        mfc::Person person(window);
        person.SwitchToPage(2);
        person.PressCancel();
        EXPECT_FALSE(window.m_hWnd->ended);
        third.acceptCancel = TRUE;
        // Clearing the log just before the accepted cancel leaves only the resets. The second page
        // was not created in this run either, so it has none.
        ClearLog();
        person.PressCancel();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(log, (Log{"first reset", "third reset"}));
}

TEST_F(PropertySheetTest, StartPageCallbackSystemMenuAndHelp) {
    // The start index of 2 is one past the two pages added before creation, whose indexes are 0
    // and 1.
    CPropertySheet started("Settings", nullptr, 2);
    LoggingPage a{kFirstPage, log, "a"};
    LoggingPage b{kSecondPage, log, "b"};
    LoggingPage c{kThirdPage, log, "c"};
    started.AddPage(&a);
    started.AddPage(&b);
    // Flags and callback must be set before Create. The callback is used only with
    // PSH_USECALLBACK, and PSH_HASHELP brings the Help button clicked below.
    started.m_psh.dwFlags |= PSH_USECALLBACK | PSH_HASHELP;
    started.m_psh.pfnCallback = SheetCallback;
    // The counter is global and keeps its value between tests in one process, so it starts from 0
    // here.
    g_callbackCalls = 0;
    ASSERT_TRUE(started.Create());
    EXPECT_EQ(g_callbackCalls, 1);
    // A start page beyond the pages falls back to the first.
    EXPECT_EQ(started.GetActiveIndex(), 0);
    // A page added while the sheet is shown is created at once.
    started.AddPage(&c);
    EXPECT_NE(c.m_hWnd, nullptr);
    CMenu* menu = started.GetSystemMenu(FALSE);
    // The callback appended its item during creation, so it must be the last one.
    EXPECT_EQ(menu->GetMenuItemID(menu->GetMenuItemCount() - 1), 2448u);
    mfc::Person person(started);
    ClearLog();
    // The sheet passes Help on to the shown page, so only "a" logs it.
    EXPECT_TRUE(person.Click(IDHELP));
    EXPECT_EQ(log, (Log{"a help"}));
    started.SetTitle("Home - Settings");
    EXPECT_EQ(started.GetWindowText(), "Home - Settings");
}

}  // namespace

namespace {

// A sheet that lets the platform's sheet see the keys first, as the applets' sheet does.
class KeyedSheet : public CPropertySheet {
  public:
    using CPropertySheet::CPropertySheet;
    BOOL PreTranslateMessage(MSG* msg) override { return IsDialogMessage(msg); }
};

TEST_F(PropertySheetTest, SheetKeysSwitchPagesAndEnterAndEscapeCloseIt) {
    KeyedSheet keyed("Keys");
    LoggingPage a{kFirstPage, log, "a"};
    LoggingPage b{kSecondPage, log, "b"};
    LoggingPage c{kThirdPage, log, "c"};
    for (LoggingPage* page : {&a, &b, &c}) keyed.AddPage(page);
    ASSERT_TRUE(keyed.Create());
    mfc::Person person(keyed);
    struct Step {
        UINT key;
        bool ctrl;
        bool shift;
        // The index of the page expected to be shown after the key.
        int page;
    };
    // Each step starts from the page the last one left: 0 to 1, on to 2, round the end to 0, back
    // round the start to 2, and down to 1. The last key is Page Up without Ctrl, which must leave
    // the page alone.
    const Step steps[] = {
        {VK_TAB, true, false, 1}, {VK_NEXT, true, false, 2},  {VK_TAB, true, false, 0},
        {VK_TAB, true, true, 2},  {VK_PRIOR, true, false, 1}, {VK_PRIOR, false, false, 1},
    };
    for (const Step& step : steps) {
        person.PressKey(step.key, step.ctrl, step.shift);
        EXPECT_EQ(keyed.GetActiveIndex(), step.page) << step.key << step.ctrl << step.shift;
    }
    // The simulated Ctrl key has to be released after each press, or later keys would be taken as
    // combinations.
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    person.PressKey(VK_ESCAPE);
    EXPECT_TRUE(keyed.m_hWnd->ended);
    EXPECT_EQ(keyed.m_hWnd->result, IDCANCEL);
}

}  // namespace
