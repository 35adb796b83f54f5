// The desktop: window timers on virtual time, posted messages, message boxes with scripted
// answers, the wait cursor.
#include <gtest/gtest.h>

#include "platform/mfc/dialog.h"
#include "platform/win32/ledger.h"
#include "tests/mfc/test_resources.h"

namespace {

// Puts windows on a simulated desktop and checks what reaches them as virtual time passes. The
// fixture supplies a machine, a desktop and a resource module; a test creates a dialog from the
// registered template, sets timers or posts messages, and then turns the message loop with Wait or
// Pump. TickingDialog records what its handlers receive, so the tests compare those records before
// and after the loop has run. The last two tests build a machine and a desktop of their own,
// because they check what the end of a desktop does to icon handles and open windows.
constexpr int kDialog = 300;

// Keeps what the message map delivers. A tick is stored with the virtual time at which its handler
// ran, which is later than the due time when the loop was not turning.
class TickingDialog : public CDialog {
  public:
    TickingDialog() : CDialog(kDialog) {}
    std::vector<std::pair<UINT_PTR, vm::Nanoseconds>> ticks;
    std::vector<WPARAM> posted;
    bool stopAfterFirst = false;

  protected:
    void OnTimer(UINT_PTR id) {
        ticks.emplace_back(id, mfc::Desktop::Current().scheduler().Now());
        // The timer goes while its own tick is still being handled, so the desktop must cope with
        // losing it in the middle of a delivery.
        if (stopAfterFirst) KillTimer(id);
    }
    LRESULT OnPosted(WPARAM wParam, LPARAM) {
        posted.push_back(wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TickingDialog, CDialog)
ON_WM_TIMER()
ON_MESSAGE(WM_APP + 1, &TickingDialog::OnPosted)
END_MESSAGE_MAP()

class DesktopTest : public ::testing::Test, public mfc_test::DesktopFixture {
  protected:
    DesktopTest() { resources.Add(DialogTemplate{kDialog, "Ticks", 100, 50, {}}); }
};

TEST_F(DesktopTest, TimersTickOnVirtualTimeWhileThePersonWaits) {
    TickingDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    EXPECT_EQ(dialog.SetTimer(1, 1000), 1u);
    EXPECT_EQ(dialog.SetTimer(0, 1000), 0u);  // identifier 0 is no timer
    // With a period of 1000 ms, 3500 ms cover the due times 1000, 2000 and 3000; the tick due at
    // 4000 stays out, which leaves three.
    desktop.Wait(3500);
    ASSERT_EQ(dialog.ticks.size(), 3u);
    EXPECT_EQ(dialog.ticks[0].second, 1000 * vm::kMillisecond);
    EXPECT_EQ(dialog.ticks[2].second, 3000 * vm::kMillisecond);
    EXPECT_TRUE(dialog.KillTimer(1));
    // KillTimer tells whether there was a timer to remove, so the second call for the same
    // identifier fails.
    EXPECT_FALSE(dialog.KillTimer(1));
    desktop.Wait(5000);
    EXPECT_EQ(dialog.ticks.size(), 3u);
}

TEST_F(DesktopTest, TicksWaitForTheMessageLoopAndCoalesce) {
    TickingDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    dialog.SetTimer(7, 1000);
    // Time spent outside the message loop (a sleep inside a handler) delivers nothing, and
    // the ticks it covered arrive as one.
    machine.RunFor(5500 * vm::kMillisecond);
    EXPECT_TRUE(dialog.ticks.empty());
    desktop.Pump();
    // Five due times have passed, 1000 to 5000 ms, but a pump does not catch up on them one by
    // one.
    ASSERT_EQ(dialog.ticks.size(), 1u);
    EXPECT_EQ(dialog.ticks[0].first, 7u);
}

TEST_F(DesktopTest, KillingATimerInsideItsTickStopsIt) {
    TickingDialog dialog;
    dialog.stopAfterFirst = true;
    ASSERT_TRUE(dialog.Create(kDialog));
    dialog.SetTimer(2, 100);
    // Ten periods of 100 ms fit in here, so a kill that came too late for the next tick would show
    // as a second entry.
    desktop.Wait(1000);
    EXPECT_EQ(dialog.ticks.size(), 1u);
}

TEST_F(DesktopTest, TimersAndPostedMessagesOfADestroyedWindowGoNowhere) {
    auto dialog = std::make_unique<TickingDialog>();
    ASSERT_TRUE(dialog->Create(kDialog));
    dialog->SetTimer(1, 100);
    dialog->PostMessage(WM_APP + 1, 5);
    // The object goes while a timer runs and a message is still queued; a later delivery of either
    // would call into a deleted dialog.
    dialog.reset();
    desktop.Wait(1000);
    // An empty queue is a stronger check than silence: a timer that went on rearming itself
    // without a window would still be counted here.
    EXPECT_EQ(machine.scheduler().QueuedCount(), 0u);
}

TEST_F(DesktopTest, PostedMessagesArriveInOrderWhenMessagesArePumped) {
    TickingDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    dialog.PostMessage(WM_APP + 1, 1);
    dialog.PostMessage(WM_APP + 1, 2);
    // PostMessage only queues, so no handler has run yet.
    EXPECT_TRUE(dialog.posted.empty());
    desktop.Pump();
    EXPECT_EQ(dialog.posted, (std::vector<WPARAM>{1, 2}));
}

TEST_F(DesktopTest, MessageBoxesAreRecordedAndAnsweredByScriptOrDefaultButton) {
    struct Case {
        UINT type;
        int expected;
    };
    const Case defaults[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONWARNING, IDRETRY},
    };
    // Nothing is scripted yet, so the default button answers: MB_YESNO gives its first, IDYES, and
    // MB_DEFBUTTON2 moves the default to the second, IDNO. The icon flag has no influence on the
    // answer.
    for (const Case& c : defaults) EXPECT_EQ(AfxMessageBox("text", c.type), c.expected);
    // IDNO is not the default of the MB_YESNO box below, so that result can only come from the
    // script.
    desktop.AnswerNextMessageBox(IDNO);
    TickingDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    EXPECT_EQ(dialog.MessageBox("Save?", "Settings", MB_YESNO), IDNO);
    const auto& record = desktop.MessageBoxes().back();
    EXPECT_EQ(record.caption, "Settings");
    EXPECT_EQ(record.text, "Save?");
    EXPECT_EQ(record.type, MB_YESNO);
    EXPECT_EQ(record.answer, IDNO);
}

TEST_F(DesktopTest, TheHelpViewerRecordsItsRequests) {
    EXPECT_TRUE(WinHelpA(nullptr, "APPLET.hlp", HELP_CONTEXT, 264));
    EXPECT_FALSE(WinHelpA(nullptr, nullptr, HELP_CONTEXT, 265));  // no file: nothing opens
    // The refused request leaves no record, so the single entry is the first call's.
    ASSERT_EQ(desktop.HelpRequests().size(), 1u);
    EXPECT_EQ(desktop.HelpRequests()[0].file, "APPLET.hlp");
    EXPECT_EQ(desktop.HelpRequests()[0].command, HELP_CONTEXT);
    EXPECT_EQ(desktop.HelpRequests()[0].data, 264u);
}

TEST_F(DesktopTest, WaitCursorAndScreenShape) {
    {
        CWaitCursor wait;
        EXPECT_EQ(desktop.WaitCursorDepth(), 1);
    }
    EXPECT_EQ(desktop.WaitCursorDepth(), 0);
    // The depth follows the objects alive and falls back to 0, while this total keeps counting
    // what was shown.
    EXPECT_EQ(desktop.WaitCursorTimesShown(), 1);
    desktop.SetScreenSize(240, 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
}

// Icon handles name the icons of a resource module while the desktop that made them lives; the
// control panel's applet icon is the identifier of an icon the module holds.
TEST(DesktopIcons, HandlesLiveWithTheirDesktopAndTheAppletIconNeedsTheIcon) {
    // Holds one icon, number 7, and answers every other lookup with nothing, so both a hit and a
    // miss can be tried on the same module.
    class OneIcon : public ResourceModule {
      public:
        const DialogTemplate* FindDialog(int) const override { return nullptr; }
        std::optional<std::string> FindString(UINT) const override { return std::nullopt; }
        const IconResource* FindIcon(int id) const override {
            return id == icon.id ? &icon : nullptr;
        }
        const MenuResource* FindMenu(int) const override { return nullptr; }
        IconResource icon{7, 1, 1, {0xFF000000u}};
    } module;
    // No desktop has been made in this test yet: the result is the identifier itself, or 0 when
    // the module is null or lacks the icon.
    EXPECT_EQ(LoadAppletIcon(&module, 7), 7u);
    EXPECT_EQ(LoadAppletIcon(&module, 8), 0u);
    EXPECT_EQ(LoadAppletIcon(nullptr, 7), 0u);
    HICON kept = 0;
    {
        vm::Machine machine;
        mfc::Desktop desktop(machine.scheduler());
        const HICON icon = LoadIcon(&module, 7);
        ASSERT_NE(icon, 0u);
        EXPECT_EQ(LoadIcon(&module, 8), 0u);
        EXPECT_EQ(DestroyIcon(icon), TRUE);
        EXPECT_EQ(DestroyIcon(icon), FALSE);
        // This handle is still undestroyed when the scope closes, so the check after it sees what
        // the end of the desktop does.
        kept = LoadIcon(&module, 7);
        ASSERT_NE(kept, 0u);
    }
    // Its desktop is gone, and the handle with it.
    EXPECT_EQ(DestroyIcon(kept), FALSE);
}

// A top-level window nobody destroyed is a fault when the desktop goes, naming its caption and
// where it was made; destroyed windows and child windows (which go with their parent) are not.
TEST(DesktopWindows, AWindowLeftOpenAtTheEndIsAFault) {
    std::vector<std::string> faults;
    // The sink writes into the local vector by reference, so it must not stay installed after this
    // function returns.
    win32::FaultSink previous =
        win32::SetFaultSink([&](const std::string& f) { faults.push_back(f); });
    {
        vm::Machine machine;
        mfc::Desktop desktop(machine.scheduler());
        mfc::Window* left = desktop.CreateWindowRecord(nullptr);
        left->text = "Forgotten";
        desktop.CreateWindowRecord(left);
        mfc::Window* closed = desktop.CreateWindowRecord(nullptr);
        desktop.CreateWindowRecord(closed);
        desktop.DestroyWindowRecord(closed);
    }
    // The previous sink may come back only after the scope has closed, because the desktop reports
    // open windows as it is destroyed.
    win32::SetFaultSink(std::move(previous));
    // Four windows were made and one fault is due: the child of the open window is not reported
    // separately, and the closed window took its child along.
    ASSERT_EQ(faults.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(faults[0].rfind("window \"Forgotten\" left open; opened at", 0), 0u) << faults[0];
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(faults[0].find("desktop_test.cpp"), std::string::npos) << faults[0];
#endif
}

}  // namespace
