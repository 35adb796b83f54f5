#include "NetStat/tray_window.h"

#include <cstdlib>
#include <cstring>

#include "NetCfg/registry_helpers.h"
#include "NetCfg/tray_control.h"
#include "NetStat/first_adapter.h"
#include "NetStat/link_icon.h"
#include "NetStat/managed_here.h"
#include "NetStat/tray_dialogs.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

using namespace airtext;
using namespace netstat;

namespace netstat {

// The record is built on the first call, so every caller gets the same one; its numbers are 0
// until the program fills them in.
TrayMessages& RegisteredMessages() {
    static TrayMessages messages;
    return messages;
}

}  // namespace netstat

namespace {

// The icon resources of the five pairs: normal forms, then pressed forms in the same order.
constexpr int kIconResources[10] = {IDI_TRAY_STRONG,
                                    IDI_TRAY_MEDIUM,
                                    IDI_TRAY_WEAK,
                                    IDI_TRAY_RADIO_OFF,
                                    IDI_TRAY_UNPROTECTED,
                                    IDI_TRAY_STRONG_PRESSED,
                                    IDI_TRAY_MEDIUM_PRESSED,
                                    IDI_TRAY_WEAK_PRESSED,
                                    IDI_TRAY_RADIO_OFF_PRESSED,
                                    IDI_TRAY_UNPROTECTED_PRESSED};
// Tooltip of a newly added icon, until UpdateTrayIcon puts the link text in its place.
constexpr const char* kProgramName = "AIRTRAY";
// How far the pointer may stray from the press, on each axis, and still count as being on the
// icon.
constexpr int kNearPixels = 16;
// Submenu 0 is the normal one, 1 belongs to a Ctrl+Shift left click, 2 to a Ctrl+Shift right click
// or long press.
constexpr int kSubmenus = 3;

bool Holds(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// A screen taller than it is wide takes the applet name, any other the sheet caption. A string
// that is missing or starts with a blank gets the name put in front, so the caption is not left
// empty.
std::string WindowCaption() {
    const UINT id = GetSystemMetrics(SM_CXSCREEN) < GetSystemMetrics(SM_CYSCREEN)
                        ? IDS_APPLET_NAME
                        : IDS_SHEET_CAPTION;
    std::string text = AfxLoadString(id);
    if (text.empty() || text[0] == ' ') text = "Tessavo" + text;
    // Keeps at most 127 characters.
    return text.substr(0, 127);
}

}  // namespace

// The command line is held by reference: the caller's string must outlive the window, and
// OpenPanel may shorten it.
CTrayWindow::CTrayWindow(std::string& commandLine)
    : CDialog(IDD_TRAY_WINDOW), commandLine_(commandLine) {}

CTrayWindow::~CTrayWindow() {
    if (appIcon_ != 0) DestroyIcon(appIcon_);
    for (HICON icon : icons_) {
        if (icon != 0) DestroyIcon(icon);
    }
}

BOOL CTrayWindow::OnInitDialog() {
    CDialog::OnInitDialog();
    {
        FirstAdapter adapter(false);
        if (adapter.Found()) {
            DWORD value = radioOn_ ? 1 : 0;
            netcfg::ReadNumber(HKEY_LOCAL_MACHINE, adapter.Key(), "EnableRadio", value);
            radioOn_ = value != 0;
        }
    }
    managedHere_ = IsManagedHere();
    const ResourceModule* resources = AfxGetResourceHandle();
    appIcon_ = LoadIcon(resources, IDI_APPLICATION_ICON);
    currentIcon_ = appIcon_;
    const bool menuLoaded = menu_.LoadMenu(IDR_TRAY_MENU) != FALSE;
    if (menuLoaded) {
        for (int variant : {1, 0}) {
            CMenu* submenu = menu_.GetSubMenu(variant);
            if (submenu == nullptr) continue;
            if (!managedHere_) {
                for (UINT command : {ID_TRAY_CONFIGURE, ID_TRAY_ENCRYPTION, ID_TRAY_TEST})
                    submenu->EnableMenuItem(command, MF_BYCOMMAND | MF_GRAYED);
            }
        }
        CheckRadioCommands();
    }
    menuVariant_ = -1;
    bool complete = appIcon_ != 0 && menuLoaded;
    for (int i = 0; i < 10; ++i) {
        icons_[i] = LoadIcon(resources, kIconResources[i]);
        complete = complete && icons_[i] != 0;
    }
    if (!complete) {
        MessageBeep(MB_ICONWARNING);
        return TRUE;
    }
    resourcesComplete_ = true;
    SetIcon(appIcon_, TRUE);
    SetIcon(appIcon_, FALSE);
    SetWindowText(WindowCaption());
    SetTimer(StatusTimer, 1000);
    return TRUE;
}

// Only the first activation disables and hides the window; later ones pass without effect.
LRESULT CTrayWindow::OnActivate(WPARAM, LPARAM) {
    if (firstActivation_) {
        firstActivation_ = false;
        EnableWindow(FALSE);
        ShowWindow(SW_HIDE);
    }
    return 0;
}

// The window is never shown; Enter and Escape reaching it only sound the beep.
void CTrayWindow::OnOK() {
    MessageBeep(MB_ICONINFORMATION);
}
void CTrayWindow::OnCancel() {
    MessageBeep(MB_ICONINFORMATION);
}

void CTrayWindow::OnTimer(UINT_PTR id) {
    if (id == StatusTimer) {
        StatusTick();
        return;
    }
    if (id == ClickTimer) {
        // Windows timers repeat until killed, so killing it here makes the click timer fire once
        // per press.
        KillTimer(ClickTimer);
        if (NearPress() && !doubleClickSeen_ && !menuOpen_) PostMessage(kSingleClick);
    }
}

// One step of the polling: start-up work, adapter poll, then the long-press count. A tick that
// arrives while another is still running is dropped by pollRunning_.
void CTrayWindow::StatusTick() {
    if (pollRunning_) return;
    pollRunning_ = true;
    // Done on the first tick only. The command is posted, so the panel opens after this tick has
    // ended and pollRunning_ is clear again; otherwise the polls would stop while the panel is
    // open.
    if (startupPending_) {
        startupPending_ = false;
        ShowWindow(SW_HIDE);
        if (Holds(commandLine_, "CONFIGURE") || Holds(commandLine_, "INSTALL"))
            PostMessage(WM_COMMAND, ID_TRAY_CONFIGURE);
    }
    // Failures count only while the icon is shown, and one good poll sets them back to 0. Three
    // failures in a row leave the icon in place; the fourth makes 4 > 3 and removes it.
    if (PollAdapter()) {
        failedPolls_ = 0;
    } else if (iconShown_ && ++failedPolls_ > 3) {
        RemoveTrayIcon();
    }
    // A press sets the count to 1 and each tick adds 1, so it reaches 3 on the second tick after
    // the press, about one to two seconds later. OnLongPress sets it back to 0.
    if (buttonHeld_ != 0) {
        ++buttonHeld_;
        if (buttonHeld_ > 2 && NearPress() && !doubleClickSeen_ && !menuOpen_)
            PostMessage(kLongPress);
    }
    pollRunning_ = false;
}

// Returns false if the adapter is not open or refuses its mode; linkQuality_ then keeps its old
// value. The inner block ends the adapter object's life before UpdateTrayIcon makes its own.
bool CTrayWindow::PollAdapter() {
    {
        FirstAdapter adapter;
        if (!adapter.IsOpen()) return false;
        std::uint8_t mode = 3;
        // A driver that cannot say its network mode (a card pulled out, a driver gone) is a
        // failed poll: its preset would show full quality for a link that is not there.
        if (!adapter.Request(OID_AIR_GET_NETWORK_MODE, &mode, 1)) return false;
        // Mode 3 counts as full quality without asking for the link state.
        if (mode == 3) {
            linkQuality_ = 15;
        } else {
            // Only the low 16 bits count, and only state 1 can lift the quality above 0.
            const DWORD state = adapter.Number(OID_AIR_LINK_STATE, 4) & 0xFFFF;
            linkQuality_ = 0;
            if (state == 1) {
                if (mode == 1) {
                    // Quality is measured in mode 1 only. The byte is taken as signed and capped:
                    // 0x0C gives 12, 0x20 gives 15 and 0xFF gives -1.
                    std::uint8_t quality = 0;
                    adapter.Request(OID_AIR_LINK_QUALITY, &quality, 1);
                    // A quality above the scale would show a percentage above 100.
                    linkQuality_ = std::min<int>(static_cast<std::int8_t>(quality), 15);
                } else {
                    linkQuality_ = 15;
                }
            }
        }
    }
    if (iconShown_) {
        UpdateTrayIcon();
    } else {
        AddTrayIcon();
    }
    return true;
}

NOTIFYICONDATAA CTrayWindow::IconData(HICON icon) const {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = m_hWnd;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kIconCallback;
    data.hIcon = icon;
    return data;
}

void CTrayWindow::AddTrayIcon() {
    NOTIFYICONDATAA data = IconData(appIcon_);
    // Copies one byte less than the field holds, so the zero already at its end closes the text.
    std::strncpy(data.szTip, kProgramName, sizeof data.szTip - 1);
    // If the shell refuses, iconShown_ stays false and the next good poll tries again.
    if (!Shell_NotifyIconA(NIM_ADD, &data)) return;
    iconShown_ = true;
    currentIcon_ = appIcon_;
    // The new icon shows the application icon: the next update must replace it.
    lastIcon_ = 0;
    lastTip_ = 0;
    lastQuality_ = -2;
    UpdateTrayIcon();
}

void CTrayWindow::CheckRadioCommands() {
    // Every submenu, so that whichever one a click shows has the radio's state.
    for (int index = 0; index < kSubmenus; ++index) {
        if (CMenu* submenu = menu_.GetSubMenu(index))
            submenu->CheckMenuRadioItem(ID_TRAY_RADIO_ON, ID_TRAY_RADIO_OFF,
                                        radioOn_ ? ID_TRAY_RADIO_ON : ID_TRAY_RADIO_OFF,
                                        MF_BYCOMMAND);
    }
}

void CTrayWindow::UpdateTrayIcon() {
    DWORD linkState = 0;
    // Stays 1 when the adapter is not open, and is set back to 1 when the driver gives no answer.
    DWORD encryptedReceive = 1;
    {
        FirstAdapter adapter;
        if (adapter.IsOpen()) {
            const DWORD radio = adapter.Number(OID_AIR_GET_RADIO, radioOn_ ? 1 : 0);
            bool answered = false;
            encryptedReceive = adapter.Number(OID_AIR_GET_ENCRYPTED_RX, 0, &answered);
            if (!answered) encryptedReceive = 1;
            linkState = adapter.Number(OID_AIR_LINK_STATE, 4) & 0xFFFF;
            // The driver's radio state wins over the flag. With radioOn_ true and an answer of 0,
            // 0 differs from 1, so 0 goes to the registry and the flag turns false.
            if (radio != (radioOn_ ? 1u : 0u)) {
                netcfg::WriteNumber(HKEY_LOCAL_MACHINE, adapter.Key(), "EnableRadio", radio);
                radioOn_ = radio != 0;
            }
        }
    }
    CheckRadioCommands();
    const LinkIcon choice = ChooseLinkIcon(radioOn_, encryptedReceive, linkState, linkQuality_);
    // While a button is held the pressed form of the same pair is shown.
    const int resource = buttonHeld_ != 0 ? choice.pressed : choice.normal;
    HICON icon = 0;
    for (int i = 0; i < 10; ++i) {
        if (kIconResources[i] == resource) icon = icons_[i];
    }
    // Skips the shell call if nothing visible changed. Quality is compared too, because the
    // tooltip text is made from it even when the icon stays the same.
    if (icon == lastIcon_ && linkQuality_ == lastQuality_ && choice.tip == lastTip_) return;
    NOTIFYICONDATAA data = IconData(icon);
    const std::string tip = TooltipText(choice.tip, linkQuality_);
    std::memcpy(data.szTip, tip.c_str(), tip.size() + 1);
    Shell_NotifyIconA(NIM_MODIFY, &data);
    currentIcon_ = icon;
    lastIcon_ = icon;
    lastQuality_ = linkQuality_;
    lastTip_ = choice.tip;
}

// Clearing iconShown_ makes the next good poll add the icon anew; a quality of -1 marks that there
// is no reading.
void CTrayWindow::RemoveTrayIcon() {
    iconShown_ = false;
    linkQuality_ = -1;
    NOTIFYICONDATAA data = IconData(currentIcon_);
    Shell_NotifyIconA(NIM_DELETE, &data);
}

// Tests a square around the press, edges included: after a press at (100, 100), (116, 84) is near
// and (117, 100) is not.
bool CTrayWindow::NearPress() const {
    POINT cursor;
    GetCursorPos(&cursor);
    return std::abs(cursor.x - pressPosition_.x) <= kNearPixels &&
           std::abs(cursor.y - pressPosition_.y) <= kNearPixels;
}

// The shell passes the mouse message in lParam. Down starts the click timer and the hold count, up
// ends the hold, and a double click cancels the pending single click.
LRESULT CTrayWindow::OnIconNotify(WPARAM, LPARAM lParam) {
    const auto mouse = static_cast<UINT>(lParam);
    switch (mouse) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // Decided once, at the first press: Ctrl and Shift both down give 1, anything else 0.
            // Later presses keep that value.
            if (menuVariant_ == -1)
                menuVariant_ =
                    (GetKeyState(VK_CONTROL) & 0x8000) && (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
            rightButton_ = mouse == WM_RBUTTONDOWN;
            doubleClickSeen_ = false;
            KillTimer(ClickTimer);
            // While a menu is open, a press starts no timer and leaves the recorded position
            // alone.
            if (!menuOpen_) {
                GetCursorPos(&pressPosition_);
                SetTimer(ClickTimer, 500);
            }
            buttonHeld_ = 1;
            UpdateTrayIcon();
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            buttonHeld_ = 0;
            UpdateTrayIcon();
            break;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            KillTimer(ClickTimer);
            // Killing a timer does not take back a WM_TIMER already queued, so this flag also
            // stops OnTimer from posting a single click. The next press clears it.
            doubleClickSeen_ = true;
            rightButton_ = false;
            buttonHeld_ = 0;
            UpdateTrayIcon();
            if (!menuOpen_) OpenPanel("STATUS");
            break;
        default:
            break;
    }
    return 0;
}

LRESULT CTrayWindow::OnSingleClick(WPARAM, LPARAM) {
    // The popup menu runs its own message loop, so timers and icon messages still arrive;
    // menuOpen_ keeps them from opening a second menu or the panel.
    menuOpen_ = true;
    buttonHeld_ = 0;
    UpdateTrayIcon();
    int index = menuVariant_ < 0 ? 0 : menuVariant_;
    // With variant 1 the left button shows submenu 1 and the right one submenu 2; with variant 0
    // both show submenu 0.
    if (rightButton_ && index == 1) index = 2;
    ShowMenu(index);
    menuOpen_ = false;
    return 0;
}

LRESULT CTrayWindow::OnLongPress(WPARAM, LPARAM) {
    menuOpen_ = true;
    buttonHeld_ = 0;
    UpdateTrayIcon();
    // Unlike a single click, a long press does not look at the button: variant 1 gives submenu 2,
    // otherwise 0.
    ShowMenu(menuVariant_ == 1 ? 2 : 0);
    menuOpen_ = false;
    return 0;
}

void CTrayWindow::ShowMenu(int index) {
    // Asked again for each menu, so a change since the last one shows in the three commands.
    managedHere_ = IsManagedHere();
    CMenu* submenu = menu_.GetSubMenu(index);
    if (submenu == nullptr) return;
    for (UINT command : {ID_TRAY_CONFIGURE, ID_TRAY_ENCRYPTION, ID_TRAY_TEST})
        submenu->EnableMenuItem(command, MF_BYCOMMAND | (managedHere_ ? MF_ENABLED : MF_GRAYED));
    // Without this a tray menu would stay open when the user clicks elsewhere.
    SetForegroundWindow();
    POINT cursor;
    GetCursorPos(&cursor);
    // Posting a message to the window after a tray menu is the usual way to let the next one work
    // properly; kAfterMenu has no entry in the message map.
    if (submenu->TrackPopupMenu(TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, this))
        PostMessage(kAfterMenu);
    EnableWindow(FALSE);
    ShowWindow(SW_HIDE);
}

LRESULT CTrayWindow::OnStopMessage(WPARAM, LPARAM) {
    Exit();
    return 0;
}

LRESULT CTrayWindow::OnStartMessage(WPARAM, LPARAM) {
    PostMessage(WM_COMMAND, ID_TRAY_CONFIGURE);
    return 0;
}

LRESULT CTrayWindow::OnTaskbarCreated(WPARAM, LPARAM) {
    // A tray without its resources has neither icon nor timer to bring back.
    if (!resourcesComplete_) return 0;
    if (iconShown_) RemoveTrayIcon();
    // Polled now, so that the icon comes back with the link it shows rather than with an unknown
    // quality (whose tooltip is the bare format) until the next tick; no adapter, no icon.
    if (!pollRunning_) {
        pollRunning_ = true;
        if (PollAdapter()) failedPolls_ = 0;
        pollRunning_ = false;
    }
    SetTimer(StatusTimer, 1000);
    return 0;
}

void CTrayWindow::Exit() {
    // The timers go first, so that no new tick puts the icon back after it is removed.
    KillTimer(StatusTimer);
    KillTimer(ClickTimer);
    if (iconShown_) RemoveTrayIcon();
    menu_.DestroyMenu();
    EndDialog(IDOK);
}

void CTrayWindow::OpenPanel(const char* keyword) {
    ++panelCounter_;
    if (panelCounter_ == 1) {
        HMODULE panel = LoadLibraryA("AIRPANEL.CPL");
        using ConfigureEntry = BOOL (*)(int, const char* const*, const char**);
        auto configure = panel != nullptr
                             ? reinterpret_cast<ConfigureEntry>(
                                   reinterpret_cast<void (*)()>(GetProcAddress(panel, "Configure")))
                             : nullptr;
        if (configure != nullptr) {
            SetForegroundWindow();
            EnableWindow(TRUE);
            std::string chosen = keyword != nullptr ? keyword : "";
            const std::size_t install = commandLine_.find("INSTALL");
            if (install != std::string::npos) {
                chosen = "INSTALL";
                commandLine_.resize(install);
            }
            const char* arguments[3] = {"", "", chosen.c_str()};
            const char* result = nullptr;
            configure(chosen.empty() ? 1 : 3, arguments, &result);
            ShowWindow(SW_SHOW);
            EnableWindow(FALSE);
            ShowWindow(SW_HIDE);
        }
        if (panel != nullptr) FreeLibrary(panel);
    } else {
        SetForegroundWindow();
        EnableWindow(TRUE);
        ::SendMessage(HWND_BROADCAST, RegisterWindowMessage("AIRPANEL.CPL POPUP"), 0, 0);
    }
    --panelCounter_;
}

void CTrayWindow::SwitchRadio(bool on) {
    if (radioOn_ != on) {
        // The flag is set before the driver is asked. UpdateTrayIcon then reads the radio back and
        // corrects flag and registry if the driver reports something else.
        radioOn_ = on;
        FirstAdapter adapter;
        if (adapter.IsOpen()) {
            // The number goes out as four bytes, low byte first: on is 01 00 00 00.
            std::uint8_t value[4] = {static_cast<std::uint8_t>(on ? 1 : 0), 0, 0, 0};
            adapter.Request(OID_AIR_SET_RADIO, value, sizeof value);
            netcfg::WriteNumber(HKEY_LOCAL_MACHINE, adapter.Key(), "EnableRadio", on ? 1 : 0);
        }
    }
    UpdateTrayIcon();
}

void CTrayWindow::OnConfigure() {
    OpenPanel("CONFIGURE");
}
void CTrayWindow::OnExit() {
    Exit();
}
void CTrayWindow::OnStatus() {
    OpenPanel("STATUS");
}
void CTrayWindow::OnAbout() {
    OpenPanel("ABOUT");
}
void CTrayWindow::OnEncryption() {
    OpenPanel("WEP");
}
void CTrayWindow::OnTest() {
    OpenPanel("TEST");
}
void CTrayWindow::OnRadioOn() {
    SwitchRadio(true);
}
void CTrayWindow::OnRadioOff() {
    SwitchRadio(false);
}

void CTrayWindow::OnAdhocNetwork() {
    CAdhocNetworkDlg dialog;
    dialog.DoModal();
}
void CTrayWindow::OnOtherNetwork() {
    COtherNetworkDlg dialog;
    dialog.DoModal();
}
void CTrayWindow::OnAddProfile() {
    CAddProfileDlg dialog;
    dialog.DoModal();
}
void CTrayWindow::OnDeleteProfile() {
    CDeleteProfileDlg dialog;
    dialog.DoModal();
}
void CTrayWindow::OnRenameProfile() {
    CRenameProfileDlg dialog;
    dialog.DoModal();
}

void CTrayWindow::OnRemoveIcon() {
    std::string entry;
    const bool registered =
        netcfg::ReadText(HKEY_LOCAL_MACHINE, netcfg::kRunKey, netcfg::kTrayValue, entry);
    CRemoveIconDlg dialog;
    // The box starts checked when no startup entry was found.
    dialog.m_removeStartup = registered ? BST_UNCHECKED : BST_CHECKED;
    const std::intptr_t result = dialog.DoModal();
    if (result == IDOK && dialog.m_removeStartup == BST_CHECKED) {
        // The key handle belongs to this block and must be closed here.
        if (HKEY key = netcfg::CreateKeyPath(HKEY_LOCAL_MACHINE, netcfg::kRunKey)) {
            RegDeleteValueA(key, netcfg::kTrayValue);
            RegCloseKey(key);
        }
        Exit();
        return;
    }
    // The entry is the value's own name followed by START; after this, only OK ends the program.
    netcfg::WriteText(HKEY_LOCAL_MACHINE, netcfg::kRunKey, netcfg::kTrayValue,
                      std::string(netcfg::kTrayValue) + " START");
    if (result == IDOK) Exit();
}

BEGIN_MESSAGE_MAP(CTrayWindow, CDialog)
ON_WM_TIMER()
ON_MESSAGE(WM_ACTIVATE, &CTrayWindow::OnActivate)
ON_MESSAGE(netstat::kIconCallback, &CTrayWindow::OnIconNotify)
ON_MESSAGE(netstat::kSingleClick, &CTrayWindow::OnSingleClick)
ON_MESSAGE(netstat::kLongPress, &CTrayWindow::OnLongPress)
ON_REGISTERED_MESSAGE(netstat::RegisteredMessages().stop, &CTrayWindow::OnStopMessage)
ON_REGISTERED_MESSAGE(netstat::RegisteredMessages().start, &CTrayWindow::OnStartMessage)
ON_REGISTERED_MESSAGE(netstat::RegisteredMessages().taskbarCreated, &CTrayWindow::OnTaskbarCreated)
ON_COMMAND(ID_TRAY_CONFIGURE, &CTrayWindow::OnConfigure)
ON_COMMAND(ID_TRAY_EXIT, &CTrayWindow::OnExit)
ON_COMMAND(ID_TRAY_ADHOC_NETWORK, &CTrayWindow::OnAdhocNetwork)
ON_COMMAND(ID_TRAY_OTHER_NETWORK, &CTrayWindow::OnOtherNetwork)
ON_COMMAND(ID_TRAY_REMOVE_ICON, &CTrayWindow::OnRemoveIcon)
ON_COMMAND(ID_TRAY_STATUS, &CTrayWindow::OnStatus)
ON_COMMAND(ID_TRAY_ABOUT, &CTrayWindow::OnAbout)
ON_COMMAND(ID_TRAY_ADD_PROFILE, &CTrayWindow::OnAddProfile)
ON_COMMAND(ID_TRAY_DELETE_PROFILE, &CTrayWindow::OnDeleteProfile)
ON_COMMAND(ID_TRAY_RENAME_PROFILE, &CTrayWindow::OnRenameProfile)
ON_COMMAND(ID_TRAY_RADIO_ON, &CTrayWindow::OnRadioOn)
ON_COMMAND(ID_TRAY_RADIO_OFF, &CTrayWindow::OnRadioOff)
ON_COMMAND(ID_TRAY_ENCRYPTION, &CTrayWindow::OnEncryption)
ON_COMMAND(ID_TRAY_TEST, &CTrayWindow::OnTest)
END_MESSAGE_MAP()
