// Property sheets and pages: a sheet holds an ordered list of pages, shows one at a time under
// its tabs, creates a page's dialog when it is first shown, and runs the page notifications
// (activate, deactivate, apply, reset, query cancel) as the platform's sheet does.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/property_sheet.h"
#else

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/mfc/menu.h"

class CPropertySheet;

// Page flags.
constexpr DWORD PSP_HASHELP = 0x20;
// Sheet flags.
constexpr DWORD PSH_NOAPPLYNOW = 0x80;
constexpr DWORD PSH_USECALLBACK = 0x100;
constexpr DWORD PSH_HASHELP = 0x200;
constexpr DWORD PSH_NOCONTEXTHELP = 0x02000000;
// Sheet callback messages.
constexpr UINT PSCB_INITIALIZED = 1;
// Buttons for PressButton.
constexpr int PSBTN_OK = 3;
constexpr int PSBTN_APPLYNOW = 4;
constexpr int PSBTN_CANCEL = 5;
constexpr int PSBTN_HELP = 6;
// Messages to the sheet.
constexpr UINT PSM_SETCURSEL = WM_USER + 101;
// The sheet's tab control.
constexpr int AFX_IDC_TAB_CONTROL = 0x3020;

struct PROPSHEETPAGE {
    DWORD dwFlags = 0;
};

struct PROPSHEETHEADER {
    DWORD dwFlags = 0;
    UINT nStartPage = 0;  // the page shown first
    int (*pfnCallback)(CWnd* sheet, UINT message, LPARAM lParam) = nullptr;
};

class CPropertyPage : public CDialog {
  public:
    explicit CPropertyPage(UINT templateId = 0);
    ~CPropertyPage() override;

    // Tells the sheet the page has (or no longer has) unapplied changes.
    void SetModified(BOOL changed = TRUE);
    CPropertySheet* GetSheet() const { return sheet_; }

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnQueryCancel();
    virtual LRESULT OnWizardBack();
    virtual LRESULT OnWizardNext();
    virtual BOOL OnWizardFinish();

    PROPSHEETPAGE m_psp;

  protected:
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    bool m_bFirstSetActive = true;

  private:
    friend class CPropertySheet;
    CPropertySheet* sheet_ = nullptr;
};

class CPropertySheet : public CWnd {
  public:
    explicit CPropertySheet(std::string caption = {}, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return active_; }
    // Switches pages as a click on a tab does: false when the current page refuses to go.
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    void SetTitle(std::string_view title);

    virtual std::intptr_t DoModal();
    // Shows the sheet without waiting; tests use it to act on a sheet step by step.
    BOOL Create(CWnd* parent = nullptr);
    void EndDialog(int result);
    BOOL PressButton(int button);
    // The sheet's window menu (system menu).
    CMenu* GetSystemMenu(BOOL revert);
    bool IsApplyEnabled() const;
    // The sheet's own keys: Ctrl+Tab and Ctrl+Page Down show the next page, Ctrl+Shift+Tab and
    // Ctrl+Page Up the one before. True when `msg` was one of them.
    BOOL IsDialogMessage(const MSG* msg);

    PROPSHEETHEADER m_psh;

  protected:
    virtual BOOL OnInitDialog();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    friend class CPropertyPage;
    void Forget(CPropertyPage* page);
    void BuildWindow();
    bool CreatePageWindow(CPropertyPage* page);
    void PageChanged(CPropertyPage* page, bool changed);
    void UpdateApplyButton();
    void UpdateTabs();
    bool ApplyAll();
    void Cancel();

    std::string caption_;
    std::vector<CPropertyPage*> pages_;
    std::vector<CPropertyPage*> changed_;
    int active_ = -1;
    CMenu systemMenu_;
    mfc::Rect pageArea_;
};

#endif  // _WIN32
