#include "NetCfg/pcmcia_page.h"

#include <cctype>
#include <cstdio>

#include "NetCfg/page_templates.h"
#include "NetCfg/registry_helpers.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/desktop.h"

using namespace airtext;
using namespace netcfg;

namespace {

constexpr int kBaseDigits = 4;
constexpr DWORD kWin9xBase = 0x300;
constexpr DWORD kWin9xInterrupt = 10;

bool RunningWin9x() {
    // Windows sets the top bit of GetVersion on the 9x family and leaves it clear on NT.
    return (GetVersion() & 0x80000000u) != 0;
}

std::string HexText(DWORD value) {
    char text[16];
    // At least three digits: 0x300 becomes "300" and 0xFFC0 becomes "FFC0".
    std::snprintf(text, sizeof text, "%03lX", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

LRESULT CHexComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) {
        const auto ch = static_cast<unsigned char>(wParam);
        // Codes below 0x20 pass, or Backspace and the clipboard keys would stop working in the
        // field.
        if (ch >= 0x20 && !std::isxdigit(ch)) {
            MessageBeep(MB_OK);
            return 0;
        }
    }
    return CComboBox::WindowProc(message, wParam, lParam);
}

CPcmciaPage::CPcmciaPage() : CNetPropertyPage(PcmciaPageTemplate()) {}

void CPcmciaPage::SetAdapterKey(const std::string& key) {
    adapterKey_ = key;
    census_ = ReadResourceMap();
    const bool win9x = RunningWin9x();
    const DWORD proposedBase = win9x ? kWin9xBase : census_.ProposedBase();
    const DWORD proposedInterrupt = win9x ? kWin9xInterrupt : census_.ProposedInterrupt();
    DWORD base = proposedBase;
    ReadHexNumber(HKEY_LOCAL_MACHINE, key, "IoBaseAddress", base);
    base = base < 0x200 ? 0x200 : base > 0xFFC0 ? 0xFFC0 : base & ~DWORD{0x3F};
    baseText_ = HexText(base);
    DWORD stored = proposedInterrupt;
    // Stored in hexadecimal, the form airpci reads it in; shown and typed in decimal.
    ReadHexNumber(HKEY_LOCAL_MACHINE, key, "InterruptNumber", stored);
    // Read as signed: a negative number is below the range.
    const auto interrupt = static_cast<std::int32_t>(stored);
    interruptText_ = std::to_string(interrupt < 3 ? 3 : interrupt > 15 ? 15 : interrupt);
    if (m_hWnd != nullptr) UpdateData(FALSE);
    proposedBaseText_ = HexText(proposedBase);
    proposedInterruptText_ = std::to_string(proposedInterrupt);
}

BOOL CPcmciaPage::OnInitDialog() {
    baseBox_.SubclassDlgItem(IDC_IO_BASE, this);
    interruptBox_.SubclassDlgItem(IDC_INTERRUPT, this);
    baseBox_.LimitText(kBaseDigits);
    baseBox_.AddString(proposedBaseText_);
    interruptBox_.AddString(proposedInterruptText_);
    return CNetPropertyPage::OnInitDialog();
}

void CPcmciaPage::DoDataExchange(CDataExchange* pDX) {
    CNetPropertyPage::DoDataExchange(pDX);
    DDX_CBString(pDX, IDC_IO_BASE, baseText_);
    DDX_CBString(pDX, IDC_INTERRUPT, interruptText_);
}

void CPcmciaPage::OnOK() {
    if (m_hWnd != nullptr && !UpdateData(TRUE)) return;
    unsigned long base = 0;
    if (std::sscanf(baseText_.c_str(), "%lx", &base) != 1) base = 0;
    long interrupt = 0;
    if (std::sscanf(interruptText_.c_str(), "%ld", &interrupt) != 1) interrupt = 0;
    WriteHexNumber(HKEY_LOCAL_MACHINE, adapterKey_, "IoBaseAddress", static_cast<DWORD>(base));
    WriteHexNumber(HKEY_LOCAL_MACHINE, adapterKey_, "InterruptNumber",
                   static_cast<DWORD>(interrupt));
    if (m_hWnd != nullptr) UpdateData(FALSE);
}

void CPcmciaPage::OnSelectionChange() {
    ReportChanges(true);
}

BEGIN_MESSAGE_MAP(CPcmciaPage, CNetPropertyPage)
ON_CBN_SELCHANGE(IDC_IO_BASE, &CPcmciaPage::OnSelectionChange)
ON_CBN_SELCHANGE(IDC_INTERRUPT, &CPcmciaPage::OnSelectionChange)
ON_CBN_EDITCHANGE(IDC_IO_BASE, &CPcmciaPage::OnSelectionChange)
ON_CBN_EDITCHANGE(IDC_INTERRUPT, &CPcmciaPage::OnSelectionChange)
END_MESSAGE_MAP()
