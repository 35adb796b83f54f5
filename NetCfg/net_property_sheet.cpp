#include "NetCfg/net_property_sheet.h"

#include "platform/mfc/desktop.h"

CNetPropertyPage::CNetPropertyPage(UINT templateId, bool withHelp) : CPropertyPage(templateId) {
    if (withHelp) m_psp.dwFlags |= PSP_HASHELP;
}

BOOL CNetPropertyPage::ApplyPage() {
    OnOK();
    return TRUE;
}

void CNetPropertyPage::ResetPage() {
    OnCancel();
}
BOOL CNetPropertyPage::ActivatePage() {
    // The class qualifier is needed here and in the operations below: a plain OnSetActive() would
    // come straight back to ActivatePage and recurse without end.
    return CPropertyPage::OnSetActive();
}
BOOL CNetPropertyPage::DeactivatePage() {
    return CPropertyPage::OnKillActive();
}
BOOL CNetPropertyPage::QueryCancelPage() {
    return TRUE;
}
LRESULT CNetPropertyPage::WizardBackPage() {
    return CPropertyPage::OnWizardBack();
}
LRESULT CNetPropertyPage::WizardNextPage() {
    return CPropertyPage::OnWizardNext();
}
BOOL CNetPropertyPage::WizardFinishPage() {
    return CPropertyPage::OnWizardFinish();
}

void CNetPropertyPage::OnHelpButton() {
    if (CPropertySheet* sheet = GetSheet()) sheet->SendMessage(WM_COMMAND, ID_HELP, m_nIDTemplate);
}

LRESULT CNetPropertyPage::OnHelpRequest(WPARAM, LPARAM) {
    OnHelpButton();
    return TRUE;
}

BEGIN_MESSAGE_MAP(CNetPropertyPage, CPropertyPage)
ON_COMMAND(IDHELP, &CNetPropertyPage::OnHelpButton)
ON_MESSAGE(WM_HELP, &CNetPropertyPage::OnHelpRequest)
END_MESSAGE_MAP()

CNetPropertySheet::CNetPropertySheet(std::string caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(std::move(caption), parent, selectPage) {
    // The caption shows the context-help button.
    m_psh.dwFlags &= ~PSH_NOCONTEXTHELP;
}

void CNetPropertySheet::AddPage(CNetPropertyPage* page) {
    // The page's flag is read here, so it must be set before the page is added. One page with help
    // is enough to set it for the sheet.
    if (page && (page->m_psp.dwFlags & PSP_HASHELP)) m_psh.dwFlags |= PSH_HASHELP;
    CPropertySheet::AddPage(page);
}

BOOL CNetPropertySheet::OnInitDialog() {
    const mfc::Rect place = GetWindowRect();
    const int width = place.Width();
    const int height = place.Height();
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow({left, top, left + width, top + height});
    return CPropertySheet::OnInitDialog();
}

BOOL CNetPropertySheet::PreTranslateMessage(MSG* msg) {
    return IsDialogMessage(msg);
}

BOOL CNetPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == ID_HELP && HIWORD(wParam) == 0) {
        // lParam is the template number OnHelpButton sent. The command counts as handled even with
        // no handler set.
        if (helpHandler_) helpHandler_(*this, static_cast<UINT>(lParam));
        return TRUE;
    }
    return CPropertySheet::OnCommand(wParam, lParam);
}
