// airtray's program and status poll: one running copy, the icon following the driver's answers,
// failed polls, the radio read back, the taskbar re-created and missing resources.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/netstat/tray_bench.h"

namespace {

using namespace airtext;
using Button = mfc::NotificationArea::Button;

class TrayTest : public TrayBench {};

// The resource library with a caption string of the test's choosing.
class CaptionedResources : public ResourceModule {
  public:
    std::string caption;
    const DialogTemplate* FindDialog(int id) const override { return Module().FindDialog(id); }
    std::optional<std::string> FindString(UINT id) const override {
        return id == IDS_SHEET_CAPTION ? caption : Module().FindString(id);
    }
    const IconResource* FindIcon(int id) const override { return Module().FindIcon(id); }
    const MenuResource* FindMenu(int id) const override { return Module().FindMenu(id); }
};
CaptionedResources& Captioned() {
    static CaptionedResources resources;
    return resources;
}
extern "C" const ResourceModule* CaptionedResourcesExport() {
    return &Captioned();
}

TEST_F(TrayTest, StopWithNoCopyRunningEndsAtOnceAndLeavesNothing) {
    InstallAdapter();
    desktop.ExpectModal([](CWnd&) { FAIL() << "no window is shown"; });
    EXPECT_EQ(netstat::TrayMain("AIRTRAY.EXE STOP"), 0u);
    EXPECT_EQ(desktop.PendingModalScripts(), 1u);
    EXPECT_TRUE(desktop.TopLevelWindows().empty());
    EXPECT_EQ(system.OpenHandles(), 0u);
    // The lock went with it: the next start is the first copy again.
    HANDLE lock = CreateMutexA(nullptr, TRUE, netstat::kInstanceLockName);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(lock);
}

TEST_F(TrayTest, TheChannelToAnyAdapterSendsNumbersWithTheirPresetAndClosesWhenDone) {
    InstallAdapter();
    const std::size_t handles = system.OpenHandles();
    {
        netcfg::AdapterChannel first("");
        ASSERT_TRUE(first.IsOpen());
        EXPECT_EQ(system.OpenHandles(), handles + 1);
        Driver().sent.clear();
        // The driver writes two bytes: the preset's upper half stays.
        Answer(applet_codes::OID_AIR_LINK_QUALITY, 0xBEEF, 2);
        EXPECT_EQ(first.Number(applet_codes::OID_AIR_LINK_QUALITY, 0x12345678), 0x1234BEEFu);
        Answer(applet_codes::OID_AIR_LINK_QUALITY, 0x84030201);
        bool answered = false;
        EXPECT_EQ(first.Number(applet_codes::OID_AIR_LINK_QUALITY, 0, &answered), 0x84030201u);
        EXPECT_TRUE(answered);
        ASSERT_EQ(Driver().sent.size(), 2u);
        EXPECT_EQ(Driver().sent[0].bytes, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
        EXPECT_EQ(Driver().sent[1].bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
        Driver().failing = {applet_codes::OID_AIR_LINK_QUALITY};
        EXPECT_EQ(first.Number(applet_codes::OID_AIR_LINK_QUALITY, 9, &answered), 9u);
        EXPECT_FALSE(answered);
    }
    EXPECT_EQ(system.OpenHandles(), handles);
    // Found but not opened: nothing is sent, the preset stands.
    netcfg::AdapterChannel found("", false);
    EXPECT_TRUE(found.Found());
    EXPECT_FALSE(found.IsOpen());
    Driver().sent.clear();
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(found.Request(applet_codes::OID_AIR_LINK_QUALITY, buffer, sizeof buffer));
    EXPECT_EQ(found.Number(applet_codes::OID_AIR_LINK_QUALITY, 5), 5u);
    EXPECT_TRUE(Driver().sent.empty());
}

TEST_F(TrayTest, TheHiddenWindowsCaptionFollowsTheScreensShape) {
    system.InstallLibrary(
        kFileName, {{kResourcesExport, reinterpret_cast<FARPROC>(&CaptionedResourcesExport)}});
    const std::string wordy(200, 'w');
    struct Case {
        int width, height;
        std::string caption;
        std::string shown;
    } cases[] = {
        {800, 600, "Velor Wireless Settings", "Velor Wireless Settings"},
        {800, 800, "Velor Wireless Settings", "Velor Wireless Settings"},
        // Portrait: the applet's name, which begins with a space for the maker's name.
        {600, 800, "Velor Wireless Settings", "Tessavo Wireless"},
        {800, 600, "", "Tessavo"},
        {800, 600, " Settings", "Tessavo Settings"},
        {800, 600, "A Settings", "A Settings"},
        {800, 600, wordy, wordy.substr(0, 127)},
    };
    for (const Case& c : cases) {
        desktop.SetScreenSize(c.width, c.height);
        Captioned().caption = c.caption;
        RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
            EXPECT_EQ(tray.GetWindowText(), c.shown) << c.width << "x" << c.height;
        });
    }
}

// The hidden window has no OK or Cancel to give: Enter and Escape reaching it only beep.
TEST_F(TrayTest, EnterAndEscapeOnTheHiddenWindowOnlyBeep) {
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        for (const int command : {IDOK, IDCANCEL}) {
            const std::size_t beeps = desktop.Beeps().size();
            tray.SendMessage(WM_COMMAND, static_cast<WPARAM>(command));
            ASSERT_EQ(desktop.Beeps().size(), beeps + 1) << command;
            EXPECT_EQ(desktop.Beeps().back(), static_cast<UINT>(MB_ICONINFORMATION));
            EXPECT_FALSE(tray.m_hWnd->ended) << command;
        }
    });
}

TEST_F(TrayTest, TheIconFollowsTheDriversAnswers) {
    InstallAdapter();
    // Each change the icon takes, as the notification area sees it.
    std::vector<std::pair<DWORD, std::string>> changes;
    desktop.Tray().SetChangeHook([&](const mfc::NotificationArea::Icon& icon, DWORD message) {
        const IconResource* resource = desktop.Tray().Resource(icon.icon);
        changes.emplace_back(
            message, icon.tip + " / " + std::to_string(resource != nullptr ? resource->id : 0));
    });
    RunTray("AIRTRAY.EXE START", [&](CTrayWindow& tray) {
        EXPECT_FALSE(tray.IsWindowVisible());
        EXPECT_FALSE(tray.IsWindowEnabled());
        EXPECT_EQ(tray.GetWindowText(), "Velor Wireless Settings");
        for (const bool big : {true, false}) {
            const IconResource* window_icon =
                desktop.Tray().Resource(big ? tray.m_hWnd->bigIcon : tray.m_hWnd->smallIcon);
            ASSERT_NE(window_icon, nullptr) << big;
            EXPECT_EQ(window_icon->id, IDI_APPLICATION_ICON) << big;
        }
        EXPECT_EQ(TrayIcon(), nullptr);
        desktop.Wait(1000);
        // Added with the application icon and the program's name, then given the link's.
        using Change = std::pair<DWORD, std::string>;
        EXPECT_EQ(changes, (std::vector<Change>{
                               {NIM_ADD, "AIRTRAY / " + std::to_string(IDI_APPLICATION_ICON)},
                               {NIM_MODIFY, "Wireless: excellent link (80%) / " +
                                                std::to_string(IDI_TRAY_STRONG)}}));
        desktop.Tray().SetChangeHook(nullptr);
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG);
        EXPECT_EQ(Tip(), "Wireless: excellent link (80%)");
        ASSERT_NE(TrayIcon(), nullptr);
        EXPECT_EQ(TrayIcon()->id, 512u);
        EXPECT_EQ(TrayIcon()->callbackMessage, 1124u);

        struct Step {
            DWORD mode, state, quality, radio, encrypted;
            int icon;
            std::string tip;
        } steps[] = {
            {1, 1, 8, 1, 1, IDI_TRAY_MEDIUM, "Wireless: fair link (53%)"},
            {1, 1, 2, 1, 1, IDI_TRAY_WEAK, "Wireless: poor link (13%)"},
            {1, 0, 12, 1, 1, IDI_TRAY_WEAK, "Wireless: no link (0%)"},
            // The driver answers the link state in the low 16 bits.
            {1, 0x10001, 12, 1, 1, IDI_TRAY_STRONG, "Wireless: excellent link (80%)"},
            // Ad hoc connected: full quality without asking for it.
            {0, 1, 2, 1, 1, IDI_TRAY_STRONG, "Wireless: excellent link (100%)"},
            // Network mode 3 shows full quality whatever the link state.
            {3, 0, 0, 1, 1, IDI_TRAY_STRONG, "Wireless: excellent link (100%)"},
            {1, 1, 12, 1, 0, IDI_TRAY_UNPROTECTED,
             "Wireless: connected, no protected traffic yet (80%)"},
            {1, 1, 12, 0, 1, IDI_TRAY_RADIO_OFF, "Radio switched off"},
            // A quality beyond the scale shows as full, never above 100%.
            {1, 1, 40, 1, 1, IDI_TRAY_STRONG, "Wireless: excellent link (100%)"},
        };
        for (const Step& s : steps) {
            Answer(applet_codes::OID_AIR_GET_NETWORK_MODE, s.mode, 1);
            Answer(applet_codes::OID_AIR_LINK_STATE, s.state);
            Answer(applet_codes::OID_AIR_LINK_QUALITY, s.quality, 1);
            Answer(applet_codes::OID_AIR_GET_RADIO, s.radio);
            Answer(applet_codes::OID_AIR_GET_ENCRYPTED_RX, s.encrypted);
            desktop.Wait(1000);
            EXPECT_EQ(IconShown(), s.icon) << s.tip;
            EXPECT_EQ(Tip(), s.tip);
        }
        EXPECT_EQ(tray.LinkQuality(), 15);
    });
    // The driver's radio answer went into the adapter's key both ways.
    EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 1u);
    // Cancelled by the person leaving: the tray only beeps; the window was taken down.
    EXPECT_EQ(desktop.Beeps().back(), MB_ICONINFORMATION);
}

// The codes of one poll of a connected infrastructure link and of the radio switch, as numbers
// from the tray's documentation: a request sent under another name fails here.
TEST_F(TrayTest, APollAndTheRadioSwitchSendTheDocumentedCodes) {
    InstallAdapter();
    const auto codes = [] {
        std::vector<std::uint32_t> sent;
        for (const SentRequest& r : Driver().sent) sent.push_back(r.oid);
        Driver().sent.clear();
        return sent;
    };
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        codes();
        desktop.Wait(1000);
        EXPECT_EQ(codes(), (std::vector<std::uint32_t>{0xFF030009, 0xFF010199, 0xFF02019E,
                                                       0xFF030020, 0xFF030023, 0xFF010199}));
        // The switch, then the state read back.
        tray.SendMessage(WM_COMMAND, ID_TRAY_RADIO_OFF);
        EXPECT_EQ(codes(),
                  (std::vector<std::uint32_t>{0xFF030021, 0xFF030020, 0xFF030023, 0xFF010199}));
    });
}

TEST_F(TrayTest, AnUnchangedLinkDoesNotTouchTheIcon) {
    InstallAdapter();
    int changes = 0;
    desktop.Tray().SetChangeHook([&](const auto&, DWORD) { ++changes; });
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) { desktop.Wait(5000); });
    // Added, set once and deleted with the window; the four polls between change nothing.
    EXPECT_EQ(changes, 3);
}

TEST_F(TrayTest, FailedRequestsKeepTheirPresets) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        // Connected, and the encrypted-receive request fails: it counts as 1, not as the 0 that
        // would say nothing protected has arrived.
        Driver().failing = {applet_codes::OID_AIR_GET_ENCRYPTED_RX};
        Answer(applet_codes::OID_AIR_GET_ENCRYPTED_RX, 0);
        Answer(applet_codes::OID_AIR_LINK_QUALITY, 13);
        desktop.Wait(1000);
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG);
        EXPECT_EQ(Tip(), "Wireless: excellent link (86%)");
        Driver().failing = {applet_codes::OID_AIR_LINK_STATE, applet_codes::OID_AIR_GET_RADIO,
                            applet_codes::OID_AIR_GET_ENCRYPTED_RX};
        desktop.Wait(1000);
        // Link state preset 4 is not connected: no quality asked, unlike the two polls before.
        EXPECT_EQ(Tip(), "Wireless: no link (0%)");
        EXPECT_EQ(Sent(applet_codes::OID_AIR_LINK_QUALITY), 2);
        EXPECT_TRUE(tray.RadioOn());
        // A driver that cannot say its network mode fails the poll: the icon keeps its last
        // state and goes after the fourth failure.
        Driver().failing = {applet_codes::OID_AIR_GET_NETWORK_MODE};
        desktop.Wait(3000);
        EXPECT_EQ(Tip(), "Wireless: no link (0%)");
        EXPECT_EQ(tray.FailedPolls(), 3);
        desktop.Wait(1000);
        EXPECT_EQ(TrayIcon(), nullptr);
    });
}

// Each request of a poll goes in its own layout, its buffer holding the preset that stands when
// the driver writes nothing; a radio the driver agrees with is not stored again.
TEST_F(TrayTest, APollSendsEachRequestInItsLayoutWithItsPreset) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        desktop.Wait(1000);
        Driver().sent.clear();
        desktop.Wait(1000);
        const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> expected = {
            {applet_codes::OID_AIR_GET_NETWORK_MODE, {3}},
            {applet_codes::OID_AIR_LINK_STATE, {4, 0, 0, 0}},
            {applet_codes::OID_AIR_LINK_QUALITY, {0}},
            {applet_codes::OID_AIR_GET_RADIO, {1, 0, 0, 0}},
            {applet_codes::OID_AIR_GET_ENCRYPTED_RX, {0, 0, 0, 0}},
            {applet_codes::OID_AIR_LINK_STATE, {4, 0, 0, 0}},
        };
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sent;
        for (const SentRequest& r : Driver().sent) sent.emplace_back(r.oid, r.bytes);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 0xDEADBEEFu);
    });
}

TEST_F(TrayTest, MoreThanThreeFailedPollsRemoveTheIconAndASuccessAddsItAgain) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        ASSERT_NE(TrayIcon(), nullptr);
        // The adapter's marker goes: airgate finds no adapter.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapterKey, 0, KEY_ALL_ACCESS, &key), 0);
        RegDeleteValueA(key, "AIRGATE");
        desktop.Wait(3000);
        EXPECT_NE(TrayIcon(), nullptr);
        EXPECT_EQ(tray.FailedPolls(), 3);
        desktop.Wait(1000);
        EXPECT_EQ(TrayIcon(), nullptr);
        EXPECT_EQ(tray.LinkQuality(), -1);
        desktop.Wait(2000);
        RegSetValueExA(key, "AIRGATE", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        RegCloseKey(key);
        desktop.Wait(1000);
        // Added again with the link's icon and tooltip, not the program's.
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG);
        EXPECT_EQ(Tip(), "Wireless: excellent link (80%)");
        EXPECT_EQ(tray.FailedPolls(), 0);
    });
}

TEST_F(TrayTest, WithoutAnAdapterTheIconIsNeverAdded) {
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(5000);
        EXPECT_EQ(TrayIcon(), nullptr);
        // Not by a new taskbar either.
        desktop.Broadcast(RegisterWindowMessage("TaskbarCreated"), 0, 0);
        desktop.Wait(1000);
        EXPECT_EQ(TrayIcon(), nullptr);
        EXPECT_TRUE(tray.ManagedHere());
        EXPECT_TRUE(tray.RadioOn());
    });
}

TEST_F(TrayTest, TheRadioStartsFromTheRegistryAndFollowsTheDriver) {
    InstallAdapter();
    WriteNumber(kAdapterKey, "EnableRadio", 0);
    Answer(applet_codes::OID_AIR_GET_RADIO, 0);
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        EXPECT_FALSE(tray.RadioOn());
        EXPECT_EQ(
            tray.Menu().GetSubMenu(0)->GetMenuState(ID_TRAY_RADIO_OFF, MF_BYCOMMAND) & MF_CHECKED,
            MF_CHECKED);
        desktop.Wait(1000);
        EXPECT_EQ(IconShown(), IDI_TRAY_RADIO_OFF);
        // The radio came on elsewhere: the tray takes the driver's word and stores it.
        Answer(applet_codes::OID_AIR_GET_RADIO, 1);
        desktop.Wait(1000);
        EXPECT_TRUE(tray.RadioOn());
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG);
        EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 1u);
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ(tray.Menu().GetSubMenu(index)->GetMenuState(ID_TRAY_RADIO_ON, MF_BYCOMMAND) &
                          MF_CHECKED,
                      MF_CHECKED)
                << index;
    });
}

// A driver that does not answer the radio request leaves the tray's radio as it was: its preset
// is the tray's own state, so nothing flips and nothing is stored.
TEST_F(TrayTest, ARefusedRadioRequestKeepsTheRadioOff) {
    InstallAdapter();
    WriteNumber(kAdapterKey, "EnableRadio", 0);
    Driver().failing = {applet_codes::OID_AIR_GET_RADIO};
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(2000);
        EXPECT_FALSE(tray.RadioOn());
        EXPECT_EQ(IconShown(), IDI_TRAY_RADIO_OFF);
        EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 0u);
    });
}

TEST_F(TrayTest, AStoredRadioOfTheWrongFormLeavesTheRadioOn) {
    InstallAdapter();
    for (const char* stored : {"off", "", "1x"}) {
        WriteText(kAdapterKey, "EnableRadio", stored);
        RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) { EXPECT_TRUE(tray.RadioOn()) << stored; });
    }
}

TEST_F(TrayTest, ASecondCopyPassesItsCommandOnAndEnds) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE START", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        // A second "START" makes the running copy open the panel on its configuration page.
        EXPECT_EQ(netstat::TrayMain("AIRTRAY.EXE START"), 0u);
        desktop.Wait(10);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"CONFIGURE"}));
        EXPECT_EQ(PanelCalls().front().count, 3);
        EXPECT_EQ(desktop.TopLevelWindows().size(), 1u);
        // A second "STOP" ends the running copy: no timer, no icon, the dialog ended.
        EXPECT_EQ(netstat::TrayMain("AIRTRAY.EXE STOP"), 0u);
        EXPECT_EQ(TrayIcon(), nullptr);
        EXPECT_FALSE(desktop.TimerRunning(tray.m_hWnd, netstat::StatusTimer));
        EXPECT_TRUE(tray.m_hWnd->ended);
        EXPECT_EQ(tray.m_hWnd->result, IDOK);
    });
    HANDLE lock = CreateMutexA(nullptr, TRUE, netstat::kInstanceLockName);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(lock);
}

TEST_F(TrayTest, InstallOrConfigureOnTheCommandLineOpensThePanelAtTheFirstTick) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE INSTALL", [&](CTrayWindow&) {
        desktop.Wait(1000);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"INSTALL"}));
        // Used once: later configure commands pass "CONFIGURE".
        desktop.ChooseFromNextMenu(ID_TRAY_CONFIGURE);
        Click();
        desktop.Wait(600);
        EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"INSTALL", "CONFIGURE"}));
    });
    PanelCalls().clear();
    RunTray("AIRTRAY.EXE CONFIGURE", [&](CTrayWindow&) { desktop.Wait(3000); });
    EXPECT_EQ(PanelKeywords(), (std::vector<std::string>{"CONFIGURE"}));
    PanelCalls().clear();
    RunTray("AIRTRAY.EXE START", [&](CTrayWindow&) { desktop.Wait(3000); });
    EXPECT_TRUE(PanelCalls().empty());
}

TEST_F(TrayTest, TheTaskbarCreatedAgainGetsTheIconBack) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        desktop.Wait(1000);
        Driver().failing = {applet_codes::OID_AIR_GET_NETWORK_MODE};
        desktop.Wait(2000);
        EXPECT_EQ(tray.FailedPolls(), 2);
        Driver().failing.clear();
        desktop.Wait(300);
        // A new taskbar knows no icons.
        NOTIFYICONDATAA gone{};
        gone.cbSize = sizeof gone;
        gone.hWnd = TrayIcon()->owner;
        gone.uID = TrayIcon()->id;
        ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &gone));
        const int polls = Sent(applet_codes::OID_AIR_GET_NETWORK_MODE);
        desktop.Broadcast(RegisterWindowMessage("TaskbarCreated"), 0, 0);
        // Back at once with the link it shows, not with an unknown quality's bare format; the
        // poll that brought it back is a success like any other.
        EXPECT_EQ(IconShown(), IDI_TRAY_STRONG);
        EXPECT_EQ(Tip(), "Wireless: excellent link (80%)");
        EXPECT_EQ(Sent(applet_codes::OID_AIR_GET_NETWORK_MODE), polls + 1);
        EXPECT_EQ(tray.FailedPolls(), 0);
        // The status timer starts again from the new taskbar.
        desktop.Wait(999);
        EXPECT_EQ(Sent(applet_codes::OID_AIR_GET_NETWORK_MODE), polls + 1);
        desktop.Wait(1);
        EXPECT_EQ(Sent(applet_codes::OID_AIR_GET_NETWORK_MODE), polls + 2);
        EXPECT_EQ(Tip(), "Wireless: excellent link (80%)");
    });
}

TEST_F(TrayTest, MissingResourcesBeepAndLeaveATrayWithoutIconUntilStopped) {
    InstallAdapter();
    system.InstallLibrary("AIRTEXT.DLL", {});
    RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
        EXPECT_EQ(desktop.Beeps(), (std::vector<UINT>{MB_ICONWARNING}));
        desktop.Wait(5000);
        EXPECT_EQ(TrayIcon(), nullptr);
        EXPECT_FALSE(desktop.TimerRunning(tray.m_hWnd, netstat::StatusTimer));
        // A new taskbar brings neither back.
        desktop.Broadcast(RegisterWindowMessage("TaskbarCreated"), 0, 0);
        EXPECT_EQ(TrayIcon(), nullptr);
        EXPECT_FALSE(desktop.TimerRunning(tray.m_hWnd, netstat::StatusTimer));
        desktop.Broadcast(RegisterWindowMessage("AIRTRAY.EXE STOP"), 0, 0);
        EXPECT_TRUE(tray.m_hWnd->ended);
    });
    // An incomplete library is as bad as none: the icons of one pair are missing.
    class WithoutAnIcon : public ResourceModule {
      public:
        const DialogTemplate* FindDialog(int id) const override {
            return airtext::Module().FindDialog(id);
        }
        std::optional<std::string> FindString(UINT id) const override {
            return airtext::Module().FindString(id);
        }
        const IconResource* FindIcon(int id) const override {
            return id == IDI_TRAY_UNPROTECTED_PRESSED ? nullptr : airtext::Module().FindIcon(id);
        }
        const MenuResource* FindMenu(int id) const override {
            return airtext::Module().FindMenu(id);
        }
    };
    static WithoutAnIcon partial;
    using Get = const ResourceModule* (*)();
    system.InstallLibrary("AIRTEXT.DLL",
                          {{"AirTextResources", reinterpret_cast<FARPROC>(static_cast<Get>([] {
                                return static_cast<const ResourceModule*>(&partial);
                            }))}});
    desktop.ClearMessageBoxes();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        desktop.Wait(2000);
        EXPECT_EQ(TrayIcon(), nullptr);
    });
    const auto& beeps = desktop.Beeps();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), MB_ICONWARNING), 2);
}

}  // namespace
