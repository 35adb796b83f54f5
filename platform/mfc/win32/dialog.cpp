#include "platform/mfc/win32/dialog.h"

#include <cstring>

#include "platform/mfc/ddx.h"

namespace {
// Resource type of a dialog's initialisation data.
constexpr WORD kDlgInitType = 240;
}  // namespace

void mfc::ExecuteDlgInit(HWND dialog, UINT id) {
    HMODULE module = ResourceInstance();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kDlgInitType));
    if (found == nullptr) return;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (data == nullptr) return;
    // Per item: control, message, a 32-bit length and the text with its terminator; a zero
    // control ends the list. A record that does not fit ends it too.
    DWORD at = 0;
    while (at + 8 <= size) {
        WORD control = 0;
        WORD message = 0;
        DWORD length = 0;
        std::memcpy(&control, data + at, sizeof control);
        if (control == 0) break;
        std::memcpy(&message, data + at + 2, sizeof message);
        std::memcpy(&length, data + at + 4, sizeof length);
        at += 8;
        if (length == 0 || length > size - at || data[at + length - 1] != 0) break;
        SendDlgItemMessageA(dialog, control, message, 0,
                            reinterpret_cast<LPARAM>(reinterpret_cast<const char*>(data + at)));
        at += length;
    }
}

INT_PTR mfc::DialogResult(HWND window, UINT message, LRESULT result) {
    switch (message) {
        // These answer through the procedure's own value.
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            return static_cast<INT_PTR>(result);
        default:
            SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
            return TRUE;
    }
}

INT_PTR CALLBACK AfxDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        if (dialog == nullptr) return FALSE;
        dialog->Attach(window);
        mfc::ExecuteDlgInit(window, dialog->m_nIDTemplate);
    }
    CWnd* object = CWndFromPermanent(window);
    if (object == nullptr) return FALSE;
    if (message == WM_NCDESTROY) {
        object->UnsubclassWindow();
        return FALSE;
    }
    bool wantsDefault = false;
    const LRESULT result = object->Dispatch(message, wParam, lParam, &wantsDefault);
    if (wantsDefault) return FALSE;
    return mfc::DialogResult(window, message, result);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr && !modal_) {
        HWND window = m_hWnd;
        UnsubclassWindow();
        ::DestroyWindow(window);
    }
}

std::intptr_t CDialog::DoModal() {
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : GetActiveWindow();
    modal_ = true;
    const INT_PTR result = DialogBoxParamA(mfc::ResourceInstance(), MAKEINTRESOURCEA(m_nIDTemplate),
                                           owner, &AfxDialogProc, reinterpret_cast<LPARAM>(this));
    modal_ = false;
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    HWND window = CreateDialogParamA(mfc::ResourceInstance(), MAKEINTRESOURCEA(templateId),
                                     parent != nullptr ? parent->m_hWnd : nullptr, &AfxDialogProc,
                                     reinterpret_cast<LPARAM>(this));
    return window != nullptr ? TRUE : FALSE;
}

void CDialog::EndDialog(int result) {
    if (m_hWnd == nullptr) return;
    if (modal_) {
        ::EndDialog(m_hWnd, result);
    } else {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

BOOL CDialog::DestroyWindow() {
    return CWnd::DestroyWindow();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return exchange.Failed() ? FALSE : TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (m_hWnd != nullptr && control != nullptr && control->m_hWnd != nullptr)
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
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

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::DefWindowProc(message, wParam, lParam);
}
