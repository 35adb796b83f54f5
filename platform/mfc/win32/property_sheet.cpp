#include "platform/mfc/win32/property_sheet.h"

#include <algorithm>

namespace {
// The sheet being made: the system's sheet callback carries no data of the caller's.
CPropertySheet* g_creating = nullptr;
}  // namespace

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId) {}

CPropertyPage::~CPropertyPage() {
    if (sheet_ != nullptr) {
        auto& pages = sheet_->pages_;
        pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
    }
}

void CPropertyPage::SetModified(BOOL changed) {
    if (m_hWnd == nullptr || sheet_ == nullptr || sheet_->m_hWnd == nullptr) return;
    ::SendMessageA(sheet_->m_hWnd, changed ? PSM_CHANGED : PSM_UNCHANGED,
                   reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CPropertyPage::OnSetActive() {
    // The first activation follows the dialog's own initialisation, which filled the controls.
    if (m_bFirstSetActive) {
        m_bFirstSetActive = false;
    } else {
        UpdateData(FALSE);
    }
    return TRUE;
}
BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}
void CPropertyPage::OnReset() {
    OnCancel();
}
BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}
LRESULT CPropertyPage::OnWizardBack() {
    return 0;
}
LRESULT CPropertyPage::OnWizardNext() {
    return 0;
}
BOOL CPropertyPage::OnWizardFinish() {
    return TRUE;
}

// A page's OK and Cancel belong to the sheet; the page's own do nothing.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    const bool fromSheet =
        header != nullptr && m_hWnd != nullptr && header->hwndFrom == ::GetParent(m_hWnd);
    if (!fromSheet) return CWnd::OnNotify(wParam, lParam, result);
    switch (header->code) {
        case PSN_SETACTIVE:
            *result = OnSetActive() ? 0 : -1;
            return TRUE;
        case PSN_KILLACTIVE:
            *result = OnKillActive() ? FALSE : TRUE;
            return TRUE;
        case PSN_APPLY: {
            // OK (not Apply) closes the sheet once every page applied.
            const bool closing = reinterpret_cast<const PSHNOTIFY*>(lParam)->lParam != 0;
            const BOOL applied = OnApply();
            *result = applied ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
            if (sheet_ != nullptr) sheet_->closedWith_ = applied && closing ? IDOK : IDCANCEL;
            return TRUE;
        }
        case PSN_RESET:
            OnReset();
            if (sheet_ != nullptr) sheet_->closedWith_ = IDCANCEL;
            *result = 0;
            return TRUE;
        case PSN_QUERYCANCEL:
            *result = OnQueryCancel() ? FALSE : TRUE;
            return TRUE;
        case PSN_HELP:
            SendMessage(WM_COMMAND, IDHELP);
            *result = 0;
            return TRUE;
        default:
            return CWnd::OnNotify(wParam, lParam, result);
    }
}

INT_PTR CALLBACK AfxPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* record = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
        auto* page = record != nullptr ? reinterpret_cast<CPropertyPage*>(record->lParam) : nullptr;
        if (page == nullptr) return FALSE;
        page->Attach(window);
        mfc::ExecuteDlgInit(window, page->m_nIDTemplate);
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

CPropertySheet::CPropertySheet(std::string caption, CWnd* parent, UINT selectPage)
    : caption_(std::move(caption)), parent_(parent) {
    m_psh.nStartPage = selectPage;
}

CPropertySheet::~CPropertySheet() {
    for (CPropertyPage* page : pages_) page->sheet_ = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (page == nullptr || GetPageIndex(page) >= 0) return;
    page->sheet_ = this;
    pages_.push_back(page);
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    if (m_hWnd != nullptr) ::SendMessageA(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(index), 0);
    pages_[static_cast<std::size_t>(index)]->sheet_ = nullptr;
    pages_.erase(pages_.begin() + index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    return it != pages_.end() ? static_cast<int>(it - pages_.begin()) : -1;
}

int CPropertySheet::GetActiveIndex() const {
    if (m_hWnd == nullptr) return -1;
    HWND current = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i]->m_hWnd != nullptr && pages_[i]->m_hWnd == current)
            return static_cast<int>(i);
    }
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(GetActiveIndex());
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    if (m_hWnd == nullptr) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return ::SendMessageA(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0) ? TRUE : FALSE;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
    return SetActivePage(GetPageIndex(page));
}

void CPropertySheet::SetTitle(std::string_view title) {
    caption_ = std::string(title);
    if (m_hWnd != nullptr)
        ::SendMessageA(m_hWnd, PSM_SETTITLEA, 0, reinterpret_cast<LPARAM>(caption_.c_str()));
}

int CALLBACK CPropertySheet::SheetCallback(HWND window, UINT message, LPARAM) {
    CPropertySheet* sheet = g_creating;
    if (message != PSCB_INITIALIZED || sheet == nullptr) return 0;
    g_creating = nullptr;
    sheet->Attach(window);
    sheet->SubclassAttached();
    sheet->OnInitDialog();
    if ((sheet->m_psh.dwFlags & PSH_USECALLBACK) && sheet->m_psh.pfnCallback != nullptr)
        sheet->m_psh.pfnCallback(sheet, PSCB_INITIALIZED, 0);
    return 0;
}

std::intptr_t CPropertySheet::DoModal() {
    std::vector<HPROPSHEETPAGE> handles;
    for (CPropertyPage* page : pages_) {
        PROPSHEETPAGEA record{};
        record.dwSize = sizeof record;
        record.dwFlags = PSP_DEFAULT | (page->m_psp.dwFlags & PSP_HASHELP);
        record.hInstance = mfc::ResourceInstance();
        record.pszTemplate = MAKEINTRESOURCEA(page->m_nIDTemplate);
        record.pfnDlgProc = &AfxPageProc;
        record.lParam = reinterpret_cast<LPARAM>(page);
        HPROPSHEETPAGE handle = CreatePropertySheetPageA(&record);
        if (handle == nullptr) {
            for (HPROPSHEETPAGE made : handles) DestroyPropertySheetPage(made);
            return -1;
        }
        handles.push_back(handle);
    }
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags =
        PSH_USECALLBACK | (m_psh.dwFlags & (PSH_NOAPPLYNOW | PSH_HASHELP | PSH_NOCONTEXTHELP));
    header.hwndParent = parent_ != nullptr ? parent_->m_hWnd : GetActiveWindow();
    header.hInstance = mfc::ResourceInstance();
    header.pszCaption = caption_.c_str();
    header.nPages = static_cast<UINT>(handles.size());
    header.nStartPage = m_psh.nStartPage < header.nPages ? m_psh.nStartPage : 0;
    header.phpage = handles.data();
    header.pfnCallback = &CPropertySheet::SheetCallback;
    for (CPropertyPage* page : pages_) page->m_bFirstSetActive = true;
    closedWith_ = IDCANCEL;
    g_creating = this;
    const INT_PTR shown = PropertySheetA(&header);
    g_creating = nullptr;
    if (m_hWnd != nullptr) Detach();
    return shown < 0 ? -1 : closedWith_;
}

void CPropertySheet::EndDialog(int result) {
    if (m_hWnd == nullptr) return;
    closedWith_ = result;
    ::SendMessageA(m_hWnd, PSM_PRESSBUTTON, result == IDOK ? PSBTN_OK : PSBTN_CANCEL, 0);
}

BOOL CPropertySheet::PressButton(int button) {
    if (m_hWnd == nullptr) return FALSE;
    ::SendMessageA(m_hWnd, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
    return TRUE;
}

CMenu* CPropertySheet::GetSystemMenu(BOOL revert) {
    if (m_hWnd == nullptr) return nullptr;
    systemMenu_.AttachBorrowed(::GetSystemMenu(m_hWnd, revert));
    return systemMenu_.IsLoaded() ? &systemMenu_ : nullptr;
}

// The system's sheet takes its own keys (Ctrl+Tab, Ctrl+Page Down and their reverses).
BOOL CPropertySheet::IsDialogMessage(const MSG* msg) {
    return m_hWnd != nullptr && msg != nullptr &&
                   ::SendMessageA(m_hWnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg))
               ? TRUE
               : FALSE;
}

BOOL CPropertySheet::OnInitDialog() {
    return TRUE;
}
