// CDialog and the controls on Windows: dialogs made by the system's dialog manager from the
// templates of the resource module, modal (DoModal) or modeless (Create); the controls are the
// system's, reached through their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mfc/win32/controls.h"
#include "platform/mfc/win32/wnd.h"

class CDataExchange;

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual std::intptr_t DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void GotoDlgCtrl(CWnd* control);
    UINT GetTemplateId() const { return m_nIDTemplate; }
    BOOL DestroyWindow() override;

  protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

  private:
    friend INT_PTR CALLBACK AfxDialogProc(HWND, UINT, WPARAM, LPARAM);
    bool modal_ = false;
};

INT_PTR CALLBACK AfxDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace mfc {
// Fills the dialog's combo and list boxes from the initialisation data of template `id` (the
// system's dialog manager leaves that data to the framework).
void ExecuteDlgInit(HWND dialog, UINT id);
// The system's dialog procedure result for a message the object answered with `result`.
INT_PTR DialogResult(HWND window, UINT message, LRESULT result);
}  // namespace mfc
