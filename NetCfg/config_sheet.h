// CConfigProperites: the applet's one sheet, holding the pages of one adapter. Only one sheet may
// be open on the computer: a second one brings the first to the front and shows nothing.
#pragma once

#include <memory>
#include <string>

#include "NetCfg/about_page.h"
#include "NetCfg/config_page.h"
#include "NetCfg/link_page.h"
#include "NetCfg/net_property_sheet.h"
#include "NetCfg/panel_adapter.h"
#include "NetCfg/pcmcia_page.h"
#include "NetCfg/test_page.h"
#include "NetCfg/wep_page.h"
#include "platform/win32/windows.h"

// The sheet's system menu command that shows the about box.
constexpr UINT IDM_ABOUT_PANEL = 2448;
// The named lock that keeps one sheet open at a time.
inline constexpr const char* kSheetLockName = "Tessavo Wireless Settings";

class CConfigProperites : public CNetPropertySheet {
  public:
    CConfigProperites(const netcfg::PanelAdapter& adapter, UINT popupMessage);
    ~CConfigProperites() override;

    // Takes the named lock; false when another sheet holds it, which is then asked to come to
    // the front.
    bool TakeLock();
    // Loads the pages from the adapter's key and adds them; `keyword` chooses the page shown
    // first.
    void AddPages(const std::string& keyword);
    // Runs the sheet; unless it was cancelled, the configuration and encryption pages save once
    // more.
    std::intptr_t Run();

    CLinkPage& LinkPage() { return linkPage_; }
    CConfigPage& ConfigPage() { return configPage_; }
    CWepPage& WepPage() { return wepPage_; }
    CTestPage& TestPage() { return testPage_; }
    CAboutPage& AboutPage() { return aboutPage_; }
    CPcmciaPage& PcmciaPage() { return pcmciaPage_; }
    // True when the sheet holds the PC Card resources page.
    bool HasPcmciaPage() { return GetPageIndex(&pcmciaPage_) >= 0; }
    bool OwnsLock() const { return firstInstance_; }

  protected:
    LRESULT OnPopup(WPARAM wParam, LPARAM lParam);
    void OnSysCommand(UINT id, LPARAM lParam);

  private:
    static int SheetCallback(CWnd* sheet, UINT message, LPARAM lParam);

    const netcfg::PanelAdapter& adapter_;
    UINT popupMessage_;
    HANDLE lock_ = nullptr;
    bool firstInstance_ = false;
    CLinkPage linkPage_;
    CConfigPage configPage_;
    CWepPage wepPage_;
    CTestPage testPage_;
    CAboutPage aboutPage_;
    CPcmciaPage pcmciaPage_;

    DECLARE_MESSAGE_MAP()
};

// True when the adapter gets the PC Card resources page: on the NT family, for a description
// without "PCI " after its first character.
bool ShowsPcmciaPage(const std::string& description);

// Caption text from string `id`: the maker's name in front when the text is empty or begins
// with a space, at most 127 characters.
std::string MakerCaption(UINT id);
