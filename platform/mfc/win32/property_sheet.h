// Property sheets and pages on Windows: the system's sheet (PropertySheet) over pages made with
// CreatePropertySheetPage from the resource module's templates. The sheet's notifications reach
// the pages' virtual functions; the sheet's own window is subclassed once the system made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mfc/win32/dialog.h"
#include "platform/mfc/win32/menu.h"

class CPropertySheet;

namespace mfc {
// What a page and a sheet are asked to be, before the system's records are made from it.
struct PageHeader {
    DWORD dwFlags = 0;
};
struct SheetHeader {
    DWORD dwFlags = 0;
    UINT nStartPage = 0;
    int (*pfnCallback)(CWnd* sheet, UINT message, LPARAM lParam) = nullptr;
};
}  // namespace mfc

class CPropertyPage : public CDialog {
  public:
    explicit CPropertyPage(UINT templateId = 0);
    ~CPropertyPage() override;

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

    mfc::PageHeader m_psp;

  protected:
    void OnOK() override;
    void OnCancel() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    bool m_bFirstSetActive = true;

  private:
    friend class CPropertySheet;
    friend INT_PTR CALLBACK AfxPageProc(HWND, UINT, WPARAM, LPARAM);
    CPropertySheet* sheet_ = nullptr;
};

INT_PTR CALLBACK AfxPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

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
    int GetActiveIndex() const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    void SetTitle(std::string_view title);

    virtual std::intptr_t DoModal();
    void EndDialog(int result);
    BOOL PressButton(int button);
    CMenu* GetSystemMenu(BOOL revert);
    BOOL IsDialogMessage(const MSG* msg);

    mfc::SheetHeader m_psh;

  protected:
    virtual BOOL OnInitDialog();

  private:
    friend class CPropertyPage;
    static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);

    std::string caption_;
    CWnd* parent_ = nullptr;
    std::vector<CPropertyPage*> pages_;
    CMenu systemMenu_;
    // How the sheet closed: IDOK once every page applied for OK, else IDCANCEL.
    int closedWith_ = IDCANCEL;
};
