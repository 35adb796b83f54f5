// CTrayWindow: airtray's hidden window. It polls the first adapter once a second and shows the
// link as one of five icon pairs in the notification area, handles the mouse on the icon (click,
// double click, long press) with its timers, shows the popup menu and carries out its commands.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/dialog.h"
#include "platform/mfc/menu.h"

namespace netstat {

constexpr UINT_PTR StatusTimer = 0xBABEFACE;
constexpr UINT_PTR ClickTimer = 0xFACEBABE;
constexpr UINT kIconId = 512;
constexpr UINT kIconCallback = 1124;
constexpr UINT kSingleClick = 1125;
constexpr UINT kLongPress = 1126;
constexpr UINT kAfterMenu = 2023;
// The registered messages, numbered when the program starts.
struct TrayMessages {
    UINT stop = 0;
    UINT start = 0;
    UINT taskbarCreated = 0;
};
TrayMessages& RegisteredMessages();

}  // namespace netstat

class CTrayWindow : public CDialog {
  public:
    // `commandLine` is the program's; opening the panel for "INSTALL" cuts it there.
    explicit CTrayWindow(std::string& commandLine);
    ~CTrayWindow() override;

    // State tests read.
    bool IconShown() const { return iconShown_; }
    int LinkQuality() const { return linkQuality_; }
    bool RadioOn() const { return radioOn_; }
    bool ManagedHere() const { return managedHere_; }
    int MenuVariant() const { return menuVariant_; }
    int FailedPolls() const { return failedPolls_; }
    CMenu& Menu() { return menu_; }

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnTimer(UINT_PTR id);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    LRESULT OnIconNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnSingleClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnLongPress(WPARAM wParam, LPARAM lParam);
    LRESULT OnStopMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnStartMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);

    void OnConfigure();
    void OnExit();
    void OnAdhocNetwork();
    void OnOtherNetwork();
    void OnRemoveIcon();
    void OnStatus();
    void OnAbout();
    void OnAddProfile();
    void OnDeleteProfile();
    void OnRenameProfile();
    void OnRadioOn();
    void OnRadioOff();
    void OnEncryption();
    void OnTest();

  private:
    void StatusTick();
    bool PollAdapter();
    void AddTrayIcon();
    void UpdateTrayIcon();
    void RemoveTrayIcon();
    void CheckRadioCommands();
    bool NearPress() const;
    void ShowMenu(int index);
    void OpenPanel(const char* keyword);
    void SwitchRadio(bool on);
    void Exit();
    NOTIFYICONDATAA IconData(HICON icon) const;

    std::string& commandLine_;
    bool iconShown_ = false;
    HICON currentIcon_ = 0;
    HICON appIcon_ = 0;
    HICON icons_[10] = {};  // normal icons of the five pairs, then their pressed forms
    int linkQuality_ = -1;
    bool radioOn_ = true;
    bool managedHere_ = true;
    int buttonHeld_ = 0;
    POINT pressPosition_;
    bool rightButton_ = false;
    bool doubleClickSeen_ = false;
    bool menuOpen_ = false;
    int menuVariant_ = -1;
    int panelCounter_ = 0;
    CMenu menu_;

    bool resourcesComplete_ = false;
    bool startupPending_ = true;
    bool firstActivation_ = true;
    bool pollRunning_ = false;
    int failedPolls_ = 0;
    int lastQuality_ = -2;
    HICON lastIcon_ = 0;
    UINT lastTip_ = 0;

    DECLARE_MESSAGE_MAP()
};
