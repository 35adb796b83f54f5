/*
 * Builds dialog windows from resource templates and runs them modelessly or modally. Create and
 * DoModal both go through CreateWindowFromTemplate, which attaches a new window tree to the
 * object, and then InitialiseCreatedDialog, which sends WM_INITDIALOG and sets the first focus.
 * DefWindowProc turns that message into OnInitDialog, whose UpdateData(FALSE) runs DoDataExchange.
 * EndDialog only records a result in the window; DoModal reads it afterwards and then destroys the
 * window.
 */
#include "platform/mfc/dialog.h"

#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

namespace mfc {

// The dialog font's average character is 6 by 13 pixels; a dialog unit is a quarter of its
// width and an eighth of its height.
int DialogUnitsToPixelsX(int units) {
    // Adding 2, half the divisor, rounds to the nearest pixel: 7 units are 10.5 pixels and give 44
    // / 4 = 11.
    return (units * 6 + 2) / 4;
}
int DialogUnitsToPixelsY(int units) {
    // Rounds the same way with half of 8: 14 units are 22.75 pixels and give 186 / 8 = 23.
    return (units * 13 + 4) / 8;
}

Window* CreateDialogWindow(const DialogTemplate& dialog, Window* parent) {
    Desktop& desktop = Desktop::Current();
    Window* window = desktop.CreateWindowRecord(parent);
    window->windowClass = WindowClass::Dialog;
    window->text = dialog.caption;
    window->templateId = dialog.id;
    window->rect = {0, 0, DialogUnitsToPixelsX(dialog.cx), DialogUnitsToPixelsY(dialog.cy)};
    for (const ControlTemplate& control : dialog.controls) {
        Window* child = desktop.CreateWindowRecord(window);
        child->windowClass = WindowClass::Control;
        child->kind = control.kind;
        child->id = control.id;
        child->text = control.text;
        child->style = control.style;
        child->enabled = !(control.style & kStyleDisabled);
        child->visible = !(control.style & kStyleHidden);
        child->passwordChar = (control.style & kStylePassword) ? '*' : 0;
        child->icon = control.icon;
        child->items = control.items;
        const int left = DialogUnitsToPixelsX(control.x);
        const int top = DialogUnitsToPixelsY(control.y);
        // The far edges are converted from the summed units, not from a converted width, so
        // rounding never opens a gap between neighbours. With x = 1 and cx = 1 the right edge is
        // 3, just where a control at x = 2 starts; converting the width separately would give 2 +
        // 2 = 4.
        child->rect = {left, top, DialogUnitsToPixelsX(control.x + control.cx),
                       DialogUnitsToPixelsY(control.y + control.cy)};
        child->ownedWrapper = MakeControlObject(control.kind);
        // The window owns its framework object, and the two point at each other: m_hWnd leads to
        // the window, wrapper back to the object.
        child->ownedWrapper->m_hWnd = child;
        child->wrapper = child->ownedWrapper.get();
    }
    return window;
}

void FocusAsDialogManager(Window* control) {
    Desktop::Current().SetFocus(control);
    if (control->kind == ControlKind::Edit || control->kind == ControlKind::ComboBox) {
        control->selStart = 0;
        control->selEnd = control->text.size();
    }
}

bool CanTakeFocus(const Window& window) {
    if (window.windowClass != WindowClass::Control || !window.IsEnabledAndVisible()) return false;
    switch (window.kind) {
        case ControlKind::Static:
        case ControlKind::Icon:
        case ControlKind::GroupBox:
        case ControlKind::Progress:
        case ControlKind::Spin:
            return false;
        default:
            return true;
    }
}

}  // namespace mfc

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

bool CDialog::CreateWindowFromTemplate(UINT templateId, mfc::Window* parent) {
    const ResourceModule* module = AfxGetResourceHandle();
    const DialogTemplate* dialog =
        module ? module->FindDialog(static_cast<int>(templateId)) : nullptr;
    // A missing template leaves the object as it was, since the id is stored only after this test.
    if (!dialog) return false;
    m_nIDTemplate = templateId;
    Attach(mfc::CreateDialogWindow(*dialog, parent));
    return true;
}

void CDialog::InitialiseCreatedDialog() {
    // FALSE means the handler has placed the focus itself, so it must not be moved. The handler
    // may also have destroyed the window, hence the second test.
    if (SendMessage(WM_INITDIALOG) == FALSE || !m_hWnd) return;
    for (auto& child : m_hWnd->children) {
        if (mfc::CanTakeFocus(*child)) {
            mfc::FocusAsDialogManager(child.get());
            break;
        }
    }
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_pParentWnd = parent;
    if (!CreateWindowFromTemplate(templateId, nullptr)) return FALSE;
    InitialiseCreatedDialog();
    return TRUE;
}

std::intptr_t CDialog::DoModal() {
    auto& desktop = mfc::Desktop::Current();
    if (!CreateWindowFromTemplate(m_nIDTemplate, nullptr)) return -1;
    mfc::Window* window = m_hWnd;
    // Handlers and the script can destroy the window while the dialog runs, which would leave the
    // pointer dangling. Every later use of `window` therefore first asks the desktop whether this
    // handle still exists.
    const std::uint32_t handle = window->handle;
    desktop.EnterModal();
    InitialiseCreatedDialog();
    // The shown dialog becomes the active window.
    if (desktop.FromHandle(handle)) {
        desktop.SetForeground(window);
        SendMessage(WM_ACTIVATE, WA_ACTIVE);
    }
    desktop.Pump();
    if (auto script = desktop.NextModalScript(); script && desktop.FromHandle(handle)) {
        script(*this);
    }
    // A person who leaves the dialog open closes it with the window's close box, which is
    // Cancel; a dialog that refuses even that is taken down.
    if (desktop.FromHandle(handle) && !window->ended) SendMessage(WM_COMMAND, IDCANCEL);
    // A window that was destroyed early, or that never reached EndDialog, counts as cancelled. The
    // result has to be read before DestroyWindow below, because it is stored in the window.
    int result = IDCANCEL;
    if (desktop.FromHandle(handle) && window->ended) result = window->result;
    desktop.LeaveModal();
    if (desktop.FromHandle(handle)) DestroyWindow();
    return result;
}

// Marks and hides the window but does not destroy it, so the handler that called this can go on
// using its controls.
void CDialog::EndDialog(int result) {
    if (!m_hWnd) return;
    m_hWnd->ended = true;
    m_hWnd->result = result;
    m_hWnd->visible = false;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return exchange.Failed() ? FALSE : TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (!control || !control->m_hWnd) return;
    mfc::FocusAsDialogManager(control->m_hWnd);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A refused field keeps the dialog open: EndDialog is not reached and no result is stored.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The base class gets the command first; only a click it left unhandled falls through to the
    // default OK and Cancel buttons. DoModal's closing WM_COMMAND also comes this way, as a bare
    // IDCANCEL has a zero high word, which is BN_CLICKED.
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM, LPARAM) {
    // The return value travels back to InitialiseCreatedDialog, where it decides who sets the
    // focus.
    if (message == WM_INITDIALOG) return OnInitDialog();
    return 0;
}
