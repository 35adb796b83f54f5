// Dialogs made from a template of the resource module: modeless (Create) or modal (DoModal,
// run by the desktop's next scripted person), with data exchange between controls and fields.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/dialog.h"
#else

#include "platform/mfc/controls.h"
#include "platform/mfc/resources.h"
#include "platform/mfc/wnd.h"

class CDataExchange;

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);

    // Runs the dialog modally; the result of EndDialog, or -1 when the template is missing.
    virtual std::intptr_t DoModal();
    // Creates the dialog without waiting for it; false when the template is missing.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    // Moves the fields into the controls (false) or the controls into the fields (true, with
    // validation); false when a field was refused.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void GotoDlgCtrl(CWnd* control);
    UINT GetTemplateId() const { return m_nIDTemplate; }

  protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Creates the dialog's window under `parent` from the template without initialising it.
    bool CreateWindowFromTemplate(UINT templateId, mfc::Window* parent);
    // Sends WM_INITDIALOG and puts the focus on the first control that can take it.
    void InitialiseCreatedDialog();

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
};

namespace mfc {
// Dialog units to pixels at the framework's dialog font.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);
// Builds the window of dialog template `dialog` (controls and their framework objects).
Window* CreateDialogWindow(const DialogTemplate& dialog, Window* parent);
// Moves the focus to `control` as the dialog manager does: a text field's text is selected.
void FocusAsDialogManager(Window* control);
// Whether the person can move the focus to `window` with the mouse or the Tab key.
bool CanTakeFocus(const Window& window);
}  // namespace mfc

#endif  // _WIN32
