#include "NetCfg/config_sheet.h"

#include "NetCfg/applet.h"
#include "NetCfg/page_templates.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/desktop.h"

using namespace airtext;

namespace {

// Set by each sheet before it runs; the message map reads it.
UINT g_popupMessage;

class CAboutBox : public CDialog {
  public:
    CAboutBox() : CDialog(IDD_ABOUT_BOX) {}

  protected:
    BOOL OnInitDialog() override {
        SetWindowText(std::string("About ") + kSheetLockName);
        SetDlgItemText(IDC_ABOUT_BOX_TITLE, "Tessavo Control Panel Applet");
        SetDlgItemText(IDC_ABOUT_BOX_VERSION, "8.00.02.0");
        SetDlgItemText(IDC_ABOUT_BOX_NOTICE, kNoticeLine);
        SetDlgItemText(IDC_ABOUT_BOX_MAKER, kMakerLine);
        return CDialog::OnInitDialog();
    }
};

// Help reaches the help viewer only while the context-help library is loaded; each page has
// its topic, numbered by its template.
void ShowHelp(CNetPropertySheet& sheet, UINT pageTemplate) {
    const netcfg::Application& application = netcfg::Application::Instance();
    if (!application.HasContextHelp()) return;
    WinHelpA(sheet.m_hWnd, application.HelpFile().c_str(), HELP_CONTEXT, pageTemplate);
}

}  // namespace

std::string MakerCaption(UINT id) {
    std::string text = AfxLoadString(id);
    // An empty string gives "Tessavo" alone and " Setup" gives "Tessavo Setup"; the space has to
    // come from the string, since none is added here.
    if (text.empty() || text[0] == ' ') text = "Tessavo" + text;
    return text.substr(0, 127);
}

CConfigProperites::CConfigProperites(const netcfg::PanelAdapter& adapter, UINT popupMessage)
    : CNetPropertySheet(MakerCaption(IDS_APPLET_NAME)),
      adapter_(adapter),
      popupMessage_(popupMessage),
      linkPage_(adapter),
      configPage_(adapter),
      wepPage_(adapter),
      testPage_(adapter),
      aboutPage_(adapter) {
    g_popupMessage = popupMessage;
    SetHelpHandler(&ShowHelp);
    configPage_.SetEncryptionPage(&wepPage_);
    wepPage_.SetConfigurationPage(&configPage_);
    testPage_.SetConfigurationPage(&configPage_);
}

bool ShowsPcmciaPage(const std::string& description) {
    if ((GetVersion() & 0x80000000u) != 0) return false;
    // The search starts at index 1, so "PCI Adapter" still gets the page while "Wireless PCI
    // Adapter" does not.
    const std::size_t pci = description.find("PCI ", 1);
    return pci == std::string::npos;
}

CConfigProperites::~CConfigProperites() {
    if (lock_ != nullptr) {
        // A mutex belongs to the thread that took it, so the sheet must be destroyed on the thread
        // that called TakeLock. A second sheet owns nothing and just closes its handle.
        if (firstInstance_) ReleaseMutex(lock_);
        CloseHandle(lock_);
    }
}

bool CConfigProperites::TakeLock() {
    lock_ = CreateMutexA(nullptr, TRUE, kSheetLockName);
    firstInstance_ = lock_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    if (!firstInstance_) ::SendMessage(HWND_BROADCAST, popupMessage_, 0, 0);
    return firstInstance_;
}

void CConfigProperites::AddPages(const std::string& keyword) {
    SetTitle(MakerCaption(ScreenIsPortrait() ? IDS_APPLET_NAME : IDS_SHEET_CAPTION));
    m_psh.dwFlags |= PSH_USECALLBACK;
    m_psh.pfnCallback = &CConfigProperites::SheetCallback;
    const std::string& key = adapter_.adapterKey;
    linkPage_.SetAdapterKey(key);
    AddPage(&linkPage_);
    configPage_.LoadSettings(key);
    AddPage(&configPage_);
    SetTitle(configPage_.CaptionText());
    wepPage_.LoadSettings(key);
    AddPage(&wepPage_);
    testPage_.SetAdapterKey(key);
    AddPage(&testPage_);
    aboutPage_.SetAdapterKey(key);
    AddPage(&aboutPage_);
    if (ShowsPcmciaPage(adapter_.description)) {
        pcmciaPage_.SetAdapterKey(key);
        AddPage(&pcmciaPage_);
    }
    m_psh.dwFlags &= ~PSH_NOAPPLYNOW;
    const struct {
        const char* keyword;
        CNetPropertyPage* page;
    } starts[] = {{"ABOUT", &aboutPage_},
                  {"STATUS", &linkPage_},
                  {"CONFIGURE", &configPage_},
                  {"WEP", &wepPage_},
                  {"TEST", &testPage_}};
    // This runs after the AddPage calls because GetPageIndex finds only pages already added. An
    // unknown keyword leaves nStartPage as it was.
    for (const auto& start : starts) {
        if (netcfg::EqualNoCase(keyword, start.keyword))
            m_psh.nStartPage = static_cast<UINT>(GetPageIndex(start.page));
    }
}

int CConfigProperites::SheetCallback(CWnd* sheet, UINT message, LPARAM) {
    if (message != PSCB_INITIALIZED || sheet == nullptr) return 0;
    if (CMenu* menu = static_cast<CPropertySheet*>(sheet)->GetSystemMenu(FALSE)) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, IDM_ABOUT_PANEL, "&About AIRPANEL...");
    }
    return 0;
}

std::intptr_t CConfigProperites::Run() {
    const std::intptr_t result = DoModal();
    if (result != IDCANCEL) {
        configPage_.SaveSettings(false);
        configPage_.SaveSettings(true);
        wepPage_.SaveSettings(false);
        wepPage_.SaveSettings(true);
    }
    return result;
}

LRESULT CConfigProperites::OnPopup(WPARAM, LPARAM) {
    SetForegroundWindow();
    return 0;
}

void CConfigProperites::OnSysCommand(UINT id, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off;
    // IDM_ABOUT_PANEL, 2448 or 0x990, has them clear and can match.
    if ((id & 0xFFF0) == IDM_ABOUT_PANEL) {
        CAboutBox about;
        about.DoModal();
        return;
    }
    CNetPropertySheet::OnSysCommand(id, lParam);
}

BEGIN_MESSAGE_MAP(CConfigProperites, CNetPropertySheet)
ON_REGISTERED_MESSAGE(g_popupMessage, &CConfigProperites::OnPopup)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()
