// The mouse on the tray icon and the popup menu: click, double click and long press with their
// timers, the menu variants, the commands graying while the wireless configuration service
// handles the adapter, the panel launch, the radio switch and the remove icon command.
#include <gtest/gtest.h>

#include "platform/bridge/bridge.h"
#include "platform/win32/wireless_service.h"
#include "tests/netstat/tray_bench.h"

namespace {

using namespace airtext;
using Button = mfc::NotificationArea::Button;

// A window standing for the open sheet: it counts the popup broadcasts.
class PopupListener : public CDialog {
  public:
    // The id is only known at run time, so the message map names this variable instead of a
    // constant. A test must give it the registered id before it creates the window; until then it
    // is 0.
    static UINT message;
    int popups = 0;

  protected:
    LRESULT OnPopup(WPARAM, LPARAM) {
        ++popups;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
UINT PopupListener::message = 0;
BEGIN_MESSAGE_MAP(PopupListener, CDialog)
ON_REGISTERED_MESSAGE(PopupListener::message, &PopupListener::OnPopup)
END_MESSAGE_MAP()

class TrayMenuTest : public TrayBench {
  protected:
    // The first command of the last menu shown tells the submenu: 0 and 1 begin with status,
    // 2 with the ad hoc network command; 1 holds the network commands after the first four.
    int LastSubmenu() const {
        // -1 stands for no menu shown yet, so a comparison with a submenu number fails instead of
        // reading an empty list.
        if (desktop.Menus().empty()) return -1;
        const auto& items = desktop.Menus().back().items;
        // This check must come before the loop. Submenu 2 holds the ad hoc command too, as its
        // first item, and the loop alone would report it as 1.
        if (items.front().id == ID_TRAY_ADHOC_NETWORK) return 2;
        for (const auto& item : items) {
            if (item.id == ID_TRAY_ADHOC_NETWORK) return 1;
        }
        return 0;
    }
    // Presses and moves away until the click time has run out, then back to the press.
    void HoldAway(Button button) {
        // Moving 30 pixels up before the click time runs out keeps the click from showing its
        // menu, while the button stays down. On return 600 ms have passed since the press and the
        // cursor is back where it was. The caller has to release the button.
        const POINT at = desktop.Tray().Cursor();
        desktop.Tray().Press(*TrayIcon(), button);
        desktop.Tray().MoveCursor({at.x, at.y - 30});
        desktop.Wait(600);
        desktop.Tray().MoveCursor(at);
    }
    UINT StateIn(const mfc::ShownMenu& menu, UINT command) const {
        for (const auto& item : menu.items) {
            if (item.id == command) return item.flags;
        }
        // A command that is not in the menu gives a value with the MF_GRAYED bit set, so a check
        // that expects an enabled command fails when the command is absent.
        return 0xFFFF;
    }
};

TEST_F(TrayMenuTest, AClickShowsTheMenuAfterTheClickTimeAndRunsTheChosenCommand) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        desktop.ChooseFromNextMenu(ID_TRAY_STATUS);
        desktop.Tray().Press(*TrayIcon(), Button::Left);
        // The pressed icon of the pair while the button is down.
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG_PRESSED);
        desktop.Tray().Release(*TrayIcon(), Button::Left);
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG);
        desktop.Wait(499);
        EXPECT_TRUE(desktop.Menus().empty());
        desktop.Wait(1);
        ASSERT_EQ(desktop.Menus().size(), 1u);
        EXPECT_EQ(LastSubmenu(), 0);
        EXPECT_EQ(desktop.Menus()[0].at.x, desktop.Tray().Cursor().x);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"STATUS"}));
        EXPECT_EQ(tray.MenuVariant(), 0);
        // Without a choice the person dismisses the menu.
        for (UINT command :
             {ID_TRAY_ABOUT, ID_TRAY_ENCRYPTION, ID_TRAY_TEST, ID_TRAY_CONFIGURE, 0u}) {
            if (command != 0) desktop.ChooseFromNextMenu(command);
            Click(Button::Right);
            desktop.Wait(600);
        }
        EXPECT_EQ(PanelKeywords(),
                  (std::vector<std::string>{"STATUS", "ABOUT", "WEP", "TEST", "CONFIGURE"}));
        EXPECT_EQ(desktop.Menus().size(), 6u);
        EXPECT_FALSE(tray.IsWindowVisible());
    });
}

TEST_F(TrayMenuTest, AClickThatMovedAwayOrBecameADoubleClickShowsNoMenu) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        desktop.Wait(1000);
        const POINT at = desktop.Tray().Cursor();
        Click();
        // 17 pixels to the side, before the click time is out, is enough to drop the menu.
        desktop.Tray().MoveCursor({at.x - 17, at.y});
        desktop.Wait(600);
        EXPECT_TRUE(desktop.Menus().empty());
        // From a point 16 pixels left and 16 down, a click that then stays where it is does show
        // its menu, so the dropped click left nothing behind that blocks the next one.
        desktop.Tray().MoveCursor({at.x - 16, at.y + 16});
        Click();
        desktop.Wait(600);
        EXPECT_EQ(desktop.Menus().size(), 1u);
        desktop.Tray().MoveCursor(at);

        // A double click opens the status page and never the menu.
        desktop.Tray().DoubleClick(*TrayIcon(), Button::Left);
        // A full second is well past the click time, so a menu still pending from the first half
        // of the double click would have shown by now. The count stays at the 1 from the click
        // before.
        desktop.Wait(1000);
        EXPECT_EQ(desktop.Menus().size(), 1u);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"STATUS"}));
        desktop.Tray().DoubleClick(*TrayIcon(), Button::Right);
        desktop.Wait(1000);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"STATUS", "STATUS"}));
        EXPECT_EQ(desktop.Menus().size(), 1u);
    });
}

TEST_F(TrayMenuTest, APressHeldForMoreThanTwoTicksOpensTheMenu) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        desktop.Wait(1000);
        // Held where it was pressed, the click time shows the menu already.
        desktop.Tray().Press(*TrayIcon(), Button::Left);
        desktop.Wait(600);
        EXPECT_EQ(desktop.Menus().size(), 1u);
        desktop.Tray().Release(*TrayIcon(), Button::Left);
        // Moved away while the click time runs out, and back: the status ticks count the press.
        HoldAway(Button::Left);
        desktop.Wait(700);
        EXPECT_EQ(desktop.Menus().size(), 1u);
        desktop.Wait(200);
        ASSERT_EQ(desktop.Menus().size(), 2u);
        EXPECT_EQ(LastSubmenu(), 0);
        desktop.Tray().Release(*TrayIcon(), Button::Left);
        desktop.Wait(3000);
        EXPECT_EQ(desktop.Menus().size(), 2u);
        // Pressed just after a tick: held through two ticks is not yet a long press, the third
        // opens the menu.
        for (const int polls = Sent(applet_codes::OID_AIR_GET_NETWORK_MODE);
             Sent(applet_codes::OID_AIR_GET_NETWORK_MODE) == polls;)
            desktop.Wait(10);
        HoldAway(Button::Left);
        desktop.Wait(450);
        EXPECT_EQ(desktop.Menus().size(), 2u);
        desktop.Wait(1000);
        EXPECT_EQ(desktop.Menus().size(), 3u);
        desktop.Tray().Release(*TrayIcon(), Button::Left);
        // Held on, but more than 16 pixels from the press on either axis: no menu; within 16 on
        // both, the menu.
        const POINT at = desktop.Tray().Cursor();
        struct Case {
            POINT cursor;
            bool menu;
        } cases[] = {
            {{at.x + 17, at.y}, false}, {{at.x, at.y - 17}, false}, {{at.x - 16, at.y + 16}, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.cursor.x - at.x << "," << c.cursor.y - at.y);
            const std::size_t menus = desktop.Menus().size();
            HoldAway(Button::Left);
            desktop.Tray().MoveCursor(c.cursor);
            desktop.Wait(3000);
            desktop.Tray().MoveCursor(at);
            desktop.Tray().Release(*TrayIcon(), Button::Left);
            EXPECT_EQ(desktop.Menus().size(), menus + (c.menu ? 1 : 0));
        }
    });
}

TEST_F(TrayMenuTest, CtrlAndShiftAtTheFirstClickChooseTheFullMenusForTheRun) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        desktop.SetKeyDown(VK_CONTROL, true);
        desktop.SetKeyDown(VK_SHIFT, true);
        Click();
        desktop.SetKeyDown(VK_CONTROL, false);
        desktop.SetKeyDown(VK_SHIFT, false);
        desktop.Wait(600);
        EXPECT_EQ(tray.MenuVariant(), 1);
        EXPECT_EQ(LastSubmenu(), 1);
        Click(Button::Right);
        desktop.Wait(600);
        EXPECT_EQ(LastSubmenu(), 2);
        Click();
        desktop.Wait(600);
        EXPECT_EQ(LastSubmenu(), 1);
        // A long press uses the right button's menu.
        HoldAway(Button::Left);
        desktop.Wait(3000);
        desktop.Tray().Release(*TrayIcon(), Button::Left);
        EXPECT_EQ(desktop.Menus().size(), 4u);
        EXPECT_EQ(LastSubmenu(), 2);
    });
    // One of the two keys is not enough.
    for (int key : {VK_CONTROL, VK_SHIFT}) {
        RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
            desktop.Wait(1000);
            desktop.SetKeyDown(key, true);
            Click();
            desktop.SetKeyDown(key, false);
            EXPECT_EQ(tray.MenuVariant(), 0);
        });
    }
    // Without the keys at the first click, the everyday menu stays even with them later.
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        Click(Button::Right);
        desktop.Wait(600);
        desktop.SetKeyDown(VK_CONTROL, true);
        desktop.SetKeyDown(VK_SHIFT, true);
        Click();
        desktop.Wait(600);
        EXPECT_EQ(tray.MenuVariant(), 0);
        EXPECT_EQ(LastSubmenu(), 0);
    });
}

TEST_F(TrayMenuTest, TheServiceHandlingTheAdapterGraysTheSettingsCommands) {
    InstallAdapter();
    win32::WirelessService service(system);
    service.Install(true);
    Answer(OID_GEN_DRIVER_VERSION, 0x0501, 2);
    Answer(OID_802_11_NETWORK_TYPE_IN_USE, 1);
    const std::string guid = "{6B7A1C00-0000-4000-8000-000000000001}";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool grayed;
    } cases[] = {
        {"no flags, a 0x0501 driver", [] {}, true},
        {"flags without the bit", [&] { service.Handle(guid, false); }, false},
        {"flags with the bit", [&] { service.Handle(guid, true); }, true},
        {"service stopped", [&] { service.Stop(); }, false},
        {"service gone", [&] { system.RemoveService(win32::kWirelessServiceName); }, false},
        {"back, running",
         [&] {
             service.Start();
             service.Forget(guid);
         },
         true},
        {"network type refused", [&] { Driver().failing = {OID_802_11_NETWORK_TYPE_IN_USE}; },
         false},
        {"a 0x0500 driver",
         [&] {
             Driver().failing.clear();
             Answer(OID_GEN_DRIVER_VERSION, 0x0500, 2);
         },
         false},
        {"frequency hopping",
         [&] {
             Answer(OID_GEN_DRIVER_VERSION, 0x0501, 2);
             Answer(OID_802_11_NETWORK_TYPE_IN_USE, 0);
         },
         false},
    };
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        EXPECT_FALSE(tray.ManagedHere());
        desktop.Wait(1000);
        for (const Case& c : cases) {
            c.arrange();
            desktop.ChooseFromNextMenu(ID_TRAY_CONFIGURE);
            Click();
            desktop.Wait(600);
            const mfc::ShownMenu& shown = desktop.Menus().back();
            const UINT grayed = c.grayed ? MF_GRAYED : 0u;
            for (UINT command : {ID_TRAY_CONFIGURE, ID_TRAY_ENCRYPTION, ID_TRAY_TEST})
                EXPECT_EQ(StateIn(shown, command) & MF_GRAYED, grayed) << c.what;
            for (UINT command : {ID_TRAY_STATUS, ID_TRAY_ABOUT})
                EXPECT_EQ(StateIn(shown, command) & MF_GRAYED, 0u) << c.what;
            // A grayed command does not take the click.
            EXPECT_EQ(shown.choice, c.grayed ? 0u : ID_TRAY_CONFIGURE) << c.what;
        }
    });
    EXPECT_EQ(system.OpenServiceHandles(), 0u);
}

TEST_F(TrayMenuTest, OnWin9xThereIsNoServiceAndTheTrayKeepsTheSettings) {
    // A service of the same name in the registry changes nothing: Win9x has no service manager.
    system.SetPlatform(win32::Platform::Win9x);
    testmini::knobs().use_bridge = true;
    bridge::Win9xBridge bridge(machine);
    InstallAdapter();
    win32::WirelessService service(system);
    service.Install(true);
    Answer(OID_GEN_DRIVER_VERSION, 0x0501, 2);
    Answer(OID_802_11_NETWORK_TYPE_IN_USE, 1);
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        ASSERT_NE(TrayIcon(), nullptr);
        EXPECT_TRUE(tray.ManagedHere());
        Click();
        desktop.Wait(600);
        ASSERT_FALSE(desktop.Menus().empty());
        EXPECT_EQ(StateIn(desktop.Menus().back(), ID_TRAY_CONFIGURE) & MF_GRAYED, 0u);
    });
    EXPECT_GT(Sent(OID_GEN_DRIVER_VERSION), 0);
}

TEST_F(TrayMenuTest, ConfigureWhileThePanelIsOpenRaisesIt) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        // Windows gives the same id for the same string to whoever registers it, which is how the
        // tray's broadcast finds this window. The id must be set before Create.
        PopupListener::message = RegisterWindowMessage("AIRPANEL.CPL POPUP");
        PopupListener sheet;
        // Any dialog template will do, since the listener only has to exist as a window that
        // receives the broadcast.
        ASSERT_TRUE(sheet.Create(IDD_ADD_PROFILE));
        // The open panel: the person asks the tray for it again.
        WhilePanelOpen() = [&] {
            WhilePanelOpen() = nullptr;
            EXPECT_TRUE(tray.IsWindowEnabled());
            tray.SendMessage(WM_COMMAND, ID_TRAY_CONFIGURE);
            tray.SendMessage(WM_COMMAND, ID_TRAY_STATUS);
            EXPECT_EQ(desktop.Foreground(), tray.m_hWnd);
        };
        desktop.ChooseFromNextMenu(ID_TRAY_CONFIGURE);
        Click();
        desktop.Wait(600);
        // Both commands sent from the hook arrived before the first Configure had returned. Each
        // became one popup broadcast and neither a second call, hence one keyword and two popups.
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"CONFIGURE"}));
        EXPECT_EQ(sheet.popups, 2);
        // The tray's window is enabled only while the panel is open; once Configure returns it is
        // disabled and hidden again.
        EXPECT_FALSE(tray.IsWindowEnabled());
        EXPECT_FALSE(tray.IsWindowVisible());
        // Closed: the next command opens it again.
        tray.SendMessage(WM_COMMAND, ID_TRAY_ABOUT);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"CONFIGURE", "ABOUT"}));
        EXPECT_EQ(sheet.popups, 2);
    });
}

TEST_F(TrayMenuTest, WithoutThePanelLibraryTheCommandsDoNothing) {
    InstallAdapter();
    // This replaces the library from SetUp with one that exports nothing, so there is no Configure
    // to be found.
    system.InstallLibrary("AIRPANEL.CPL", {});
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        tray.SendMessage(WM_COMMAND, ID_TRAY_STATUS);
        EXPECT_TRUE(PanelCalls().empty());
        EXPECT_FALSE(tray.IsWindowVisible());
        // The counter went back: with the library there, the next command opens the panel.
        system.InstallLibrary("AIRPANEL.CPL",
                              {{"Configure", reinterpret_cast<FARPROC>(&RecordingConfigure)}});
        // Had the failed attempt stayed counted as an open panel, this command would only
        // broadcast a popup and no call would be recorded.
        tray.SendMessage(WM_COMMAND, ID_TRAY_STATUS);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"STATUS"}));
    });
}

TEST_F(TrayMenuTest, TheRadioSwitchTellsTheDriverAndTheRegistry) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        Driver().sent.clear();
        Answer(applet_codes::OID_AIR_GET_RADIO, 0);  // the driver as it will answer
        tray.SendMessage(WM_COMMAND, ID_TRAY_RADIO_OFF);
        ASSERT_EQ(Sent(applet_codes::OID_AIR_SET_RADIO), 1);
        EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 0u);
        EXPECT_EQ(IconShown(), IDI_TRAY_RADIO_OFF);
        // Already off: nothing is sent again.
        tray.SendMessage(WM_COMMAND, ID_TRAY_RADIO_OFF);
        EXPECT_EQ(Sent(applet_codes::OID_AIR_SET_RADIO), 1);
        Answer(applet_codes::OID_AIR_GET_RADIO, 1);
        tray.SendMessage(WM_COMMAND, ID_TRAY_RADIO_ON);
        EXPECT_EQ(Sent(applet_codes::OID_AIR_SET_RADIO), 2);
        EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 1u);
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG);
    });
    std::vector<std::vector<std::uint8_t>> switched;
    for (const SentRequest& r : Driver().sent) {
        if (r.oid == applet_codes::OID_AIR_SET_RADIO) switched.push_back(r.bytes);
    }
    EXPECT_EQ(switched, (std::vector<std::vector<std::uint8_t>>{{0, 0, 0, 0}, {1, 0, 0, 0}}));
}

TEST_F(TrayMenuTest, TheRadioSwitchWithoutAnAdapterChangesOnlyTheTraysFlag) {
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        tray.SendMessage(WM_COMMAND, ID_TRAY_RADIO_OFF);
        EXPECT_FALSE(tray.RadioOn());
        EXPECT_EQ(Sent(applet_codes::OID_AIR_SET_RADIO), 0);
        EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 0xDEADBEEFu);
        EXPECT_EQ(
            tray.Menu().GetSubMenu(1)->GetMenuState(ID_TRAY_RADIO_OFF, MF_BYCOMMAND) & MF_CHECKED,
            MF_CHECKED);
    });
}

TEST_F(TrayMenuTest, RemoveIconKeepsOrDropsTheStartupEntry) {
    InstallAdapter();
    struct Case {
        bool registered;
        int box;     // the person's choice; -1 leaves the box as it opened
        int button;  // IDOK or IDCANCEL
        int boxAtOpen;
        bool entryAfter;
        bool ended;
    } cases[] = {
        {true, -1, IDOK, BST_UNCHECKED, true, true},
        {false, -1, IDOK, BST_CHECKED, false, true},
        {true, BST_CHECKED, IDOK, BST_UNCHECKED, false, true},
        // Cancelled with the box checked: the entry is written and the icon stays.
        {false, -1, IDCANCEL, BST_CHECKED, true, false},
        {true, BST_CHECKED, IDCANCEL, BST_UNCHECKED, true, false},
    };
    for (const Case& c : cases) {
        if (c.registered) {
            WriteText(netcfg::kRunKey, netcfg::kTrayValue, "AIRTRAY.EXE START");
        } else if (HKEY key = netcfg::CreateKeyPath(HKEY_LOCAL_MACHINE, netcfg::kRunKey)) {
            RegDeleteValueA(key, netcfg::kTrayValue);
            RegCloseKey(key);
        }
        int boxAtOpen = -1;
        const std::size_t keys = system.OpenKeys();
        RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
            desktop.Wait(1000);
            desktop.ExpectModal([&](CWnd& dialog) {
                mfc::Person person(dialog);
                boxAtOpen = person.Checked(IDC_REMOVE_STARTUP);
                if (c.box != -1 && c.box != boxAtOpen) person.Click(IDC_REMOVE_STARTUP);
                person.Click(c.button);
            });
            desktop.ChooseFromNextMenu(ID_TRAY_REMOVE_ICON);
            Click();
            desktop.Wait(600);
            EXPECT_EQ(tray.m_hWnd->ended, c.ended);
            EXPECT_EQ(TrayIcon() != nullptr, !c.ended);
        });
        EXPECT_EQ(boxAtOpen, c.boxAtOpen);
        EXPECT_EQ(system.OpenKeys(), keys);
        EXPECT_EQ(StartupEntry(), c.entryAfter ? "AIRTRAY.EXE START" : "<missing>");
    }
}

TEST_F(TrayMenuTest, ExitEndsTheTray) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        desktop.ChooseFromNextMenu(ID_TRAY_EXIT);
        Click();
        desktop.Wait(600);
        // All of this is checked before TrayMain returns, so the exit command itself must have
        // removed the icon, unloaded the menu and stopped the timer.
        EXPECT_TRUE(tray.m_hWnd->ended);
        EXPECT_EQ(tray.m_hWnd->result, IDOK);
        EXPECT_EQ(TrayIcon(), nullptr);
        EXPECT_FALSE(tray.Menu().IsLoaded());
        EXPECT_FALSE(desktop.TimerRunning(tray.m_hWnd, netstat::StatusTimer));
    });
}

}  // namespace
