/*
 * Moves text between the tray's small dialogs and their public members, which the caller reads
 * after the dialog closes. The derived dialogs differ from their bases only in the template they
 * pass on. The key dialog alone adds checks of its own, made in OnOK after the exchange has filled
 * the members.
 */
#include "NetStat/tray_dialogs.h"

#include <cctype>

#include "NetStat/link_icon.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

using namespace airtext;

namespace {
// Empty text passes. The cast matters because isxdigit is undefined for negative char values.
bool AllHexDigits(const std::string& text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}
}  // namespace

BOOL CNetworkKeyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    keyEdit_.SetHexOnly(true);
    GotoDlgCtrl(GetDlgItem(IDC_NETWORK_NAME));
    // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the default
    // control.
    return FALSE;
}

void CNetworkKeyDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_KEY1, keyEdit_);
    DDX_Text(pDX, IDC_NETWORK_NAME, m_networkName);
    DDV_MaxChars(pDX, m_networkName, kNameChars);
    DDX_Text(pDX, IDC_KEY1, m_key);
    DDV_MaxChars(pDX, m_key, kKeyDigits);
}

void CNetworkKeyDlg::OnOK() {
    // A failed exchange, such as a name over 32 characters, leaves the dialog open.
    if (!UpdateData(TRUE)) return;
    std::string refusal;
    // An empty key is accepted. Otherwise the length is tested before the digits, so "12xz" is
    // reported as too short, with 4 and 26 in the message; keys over 26 characters were already
    // stopped by the exchange.
    if (!m_key.empty() && m_key.size() < static_cast<std::size_t>(kKeyDigits)) {
        refusal = netstat::FormatNumber(AfxLoadString(IDS_KEY_TOO_SHORT),
                                        static_cast<int>(m_key.size())) +
                  "\n" + netstat::FormatNumber(AfxLoadString(IDS_KEY_EXPECTED_LENGTH), kKeyDigits);
    } else if (!AllHexDigits(m_key)) {
        refusal = AfxLoadString(IDS_KEY_NOT_HEX) + "\n" + AfxLoadString(IDS_KEY_HEX_HINT);
    }
    if (!refusal.empty()) {
        AfxMessageBox(refusal, MB_OK | MB_ICONWARNING);
        GotoDlgCtrl(&keyEdit_);
        return;
    }
    // The members are already filled, so the dialog ends directly, without the second exchange
    // that CDialog::OnOK would make.
    EndDialog(IDOK);
}

CAdhocNetworkDlg::CAdhocNetworkDlg() : CNetworkKeyDlg(IDD_ADHOC_NETWORK) {}
COtherNetworkDlg::COtherNetworkDlg() : CNetworkKeyDlg(IDD_OTHER_NETWORK) {}

BOOL CProfileNameDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    GotoDlgCtrl(GetDlgItem(IDC_PROFILE_NAME));
    return FALSE;
}

void CProfileNameDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_PROFILE_NAME, m_profileName);
    DDV_MaxChars(pDX, m_profileName, kNameChars);
}

CAddProfileDlg::CAddProfileDlg() : CProfileNameDlg(IDD_ADD_PROFILE) {}
CRenameProfileDlg::CRenameProfileDlg() : CProfileNameDlg(IDD_RENAME_PROFILE) {}
CDeleteProfileDlg::CDeleteProfileDlg() : CProfileNameDlg(IDD_DELETE_PROFILE) {}

CRemoveIconDlg::CRemoveIconDlg() : CDialog(IDD_REMOVE_ICON) {}

void CRemoveIconDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_REMOVE_STARTUP, m_removeStartup);
}
