#include "NetCfg/profile_page.h"

#include "platform/airtext/resource_ids.h"

using namespace airtext;

BOOL CProfilePage::OnInitDialog() {
    if (CWnd* apply = GetDlgItem(IDC_APPLY)) apply->ShowWindow(SW_HIDE);
    writing_ = true;
    const BOOL result = CNetPropertyPage::OnInitDialog();
    writing_ = false;
    return result;
}

BOOL CProfilePage::ActivatePage() {
    writing_ = true;
    const BOOL result = CNetPropertyPage::ActivatePage();
    writing_ = false;
    return result;
}

void CProfilePage::EnableEditButtons(bool enable) {
    if (m_hWnd == nullptr) return;
    for (int id : {IDC_APPLY, IDC_RELOAD}) {
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable ? TRUE : FALSE);
    }
}

void CProfilePage::MarkModified() {
    EnableEditButtons(true);
    ReportChanges(true);
    modified_ = true;
}

void CProfilePage::ShowUnmodified() {
    if (m_hWnd == nullptr) return;
    EnableEditButtons(false);
    ReportChanges(false);
}

void CProfilePage::MarkSaved() {
    ShowUnmodified();
    modified_ = false;
}

void CProfilePage::WriteControls() {
    if (m_hWnd == nullptr) return;
    writing_ = true;
    UpdateData(FALSE);
    writing_ = false;
}

bool CProfilePage::ReadControls() {
    if (m_hWnd == nullptr) return true;
    return UpdateData(TRUE) != FALSE;
}

BEGIN_MESSAGE_MAP(CProfilePage, CNetPropertyPage)
ON_BN_CLICKED(IDC_APPLY, &CProfilePage::OnApplyButton)
END_MESSAGE_MAP()
