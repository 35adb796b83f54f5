#include "platform/mfc/ddx.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/mfc/desktop.h"

namespace mfc {

std::string TooManyCharactersWarning(int maxChars) {
    return "Please enter no more than " + std::to_string(maxChars) + " characters.";
}
std::string UnsignedNumberWarning() {
    return "Please enter a positive integer.";
}
std::string NumberWarning() {
    return "Please enter an integer.";
}
std::string RangeWarning(long long minimum, long long maximum) {
    return "Please enter an integer between " + std::to_string(minimum) + " and " +
           std::to_string(maximum) + ".";
}

}  // namespace mfc

namespace {

// Reads a whole number from a control's text: blanks around it are allowed, anything else in
// it, or a value beyond the type, refuses it.
template <typename T>
bool ParseWhole(const std::string& text, T& value) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (begin == end) return false;
    if (text[begin] == '+') ++begin;
    T parsed{};
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    auto [ptr, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || ptr != last) return false;
    value = parsed;
    return true;
}

template <typename T>
void ExchangeNumber(CDataExchange* pDX, int id, T& value, const std::string& warning) {
    if (pDX->Failed()) return;
    CWnd* control = pDX->PrepareEditCtrl(id);
    if (!control) return;
    if (!pDX->m_bSaveAndValidate) {
        mfc::SetTextIfChanged(*control, std::to_string(value));
        return;
    }
    if (!ParseWhole(control->GetWindowText(), value)) {
        AfxMessageBox(warning, MB_OK | MB_ICONWARNING);
        pDX->Fail();
    }
}

}  // namespace

void mfc::SetTextIfChanged(CWnd& control, std::string_view text) {
    if (control.GetWindowText() != text) control.SetWindowText(text);
}

CWnd* CDataExchange::PrepareCtrl(int id) {
    m_idLastControl = id;
    m_bEditLastControl = false;
    return m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
}

CWnd* CDataExchange::PrepareEditCtrl(int id) {
    CWnd* control = PrepareCtrl(id);
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail() {
    failed_ = true;
    CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(m_idLastControl) : nullptr;
    if (!control || !control->m_hWnd) return;
    ::SetFocus(control->m_hWnd);
    if (m_bEditLastControl) control->SendMessage(EM_SETSEL, 0, -1);
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    if (pDX->Failed()) return;
    CWnd* control = pDX->PrepareEditCtrl(id);
    if (!control) return;
    if (pDX->m_bSaveAndValidate) {
        value = control->GetWindowText();
    } else {
        mfc::SetTextIfChanged(*control, value);
    }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    ExchangeNumber(pDX, id, value, mfc::NumberWarning());
}
void DDX_Text(CDataExchange* pDX, int id, long& value) {
    ExchangeNumber(pDX, id, value, mfc::NumberWarning());
}
void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
    ExchangeNumber(pDX, id, value, mfc::UnsignedNumberWarning());
}
void DDX_Text(CDataExchange* pDX, int id, unsigned long& value) {
    ExchangeNumber(pDX, id, value, mfc::UnsignedNumberWarning());
}

void DDX_CBString(CDataExchange* pDX, int id, std::string& value) {
    if (pDX->Failed()) return;
    auto* combo = static_cast<CComboBox*>(pDX->PrepareEditCtrl(id));
    if (!combo || !combo->m_hWnd) return;
    if (pDX->m_bSaveAndValidate) {
        value = combo->GetWindowText();
        return;
    }
    // The field's text is shown as it is, letter case included; a list item equal to it
    // becomes the selection.
    const int match = combo->FindStringExact(-1, value);
    const bool dropList = (GetWindowLongA(combo->m_hWnd, GWL_STYLE) & 0x3) == CBS_DROPDOWNLIST;
    combo->SetCurSel(match);
    if (!dropList) mfc::SetTextIfChanged(*combo, value);
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
    if (pDX->Failed()) return;
    auto* combo = static_cast<CComboBox*>(pDX->PrepareCtrl(id));
    if (!combo) return;
    if (pDX->m_bSaveAndValidate) {
        index = combo->GetCurSel();
    } else {
        combo->SetCurSel(index);
    }
}

void DDX_LBIndex(CDataExchange* pDX, int id, int& index) {
    if (pDX->Failed()) return;
    auto* list = static_cast<CListBox*>(pDX->PrepareCtrl(id));
    if (!list) return;
    if (pDX->m_bSaveAndValidate) {
        index = list->GetCurSel();
    } else {
        list->SetCurSel(index);
    }
}

void DDX_Radio(CDataExchange* pDX, int firstId, int& index) {
    if (pDX->Failed()) return;
    CWnd* first = pDX->PrepareCtrl(firstId);
    if (!first || !first->m_hWnd) return;
    // The group's radio buttons, from the first one to the next control that starts a group.
    std::vector<HWND> group;
    for (HWND member = first->m_hWnd; member != nullptr; member = GetWindow(member, GW_HWNDNEXT)) {
        if (member != first->m_hWnd && (GetWindowLongA(member, GWL_STYLE) & WS_GROUP)) break;
        if (::SendMessageA(member, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) group.push_back(member);
    }
    if (pDX->m_bSaveAndValidate) {
        index = -1;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (::SendMessageA(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
                index = static_cast<int>(i);
        }
        return;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        ::SendMessageA(group[i], BM_SETCHECK,
                       static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    if (pDX->Failed()) return;
    auto* button = static_cast<CButton*>(pDX->PrepareCtrl(id));
    if (!button) return;
    if (pDX->m_bSaveAndValidate) {
        value = button->GetCheck();
    } else {
        button->SetCheck(value);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (control.m_hWnd) return;
    control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int maxChars) {
    if (pDX->Failed()) return;
    CWnd* control = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl) : nullptr;
    if (!pDX->m_bSaveAndValidate) {
        // Loading sets the control's own limit, so a person cannot type past it.
        if (control && control->m_hWnd) {
            // A combo box takes its own message for the limit of its field.
            char kind[16] = {};
            GetClassNameA(control->m_hWnd, kind, sizeof kind);
            control->SendMessage(lstrcmpiA(kind, "ComboBox") == 0 ? CB_LIMITTEXT : EM_LIMITTEXT,
                                 static_cast<WPARAM>(maxChars > 0 ? maxChars : 0));
        }
        return;
    }
    if (static_cast<long long>(value.size()) > maxChars) {
        AfxMessageBox(mfc::TooManyCharactersWarning(maxChars), MB_OK | MB_ICONWARNING);
        pDX->Fail();
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minimum || value > maximum) {
        AfxMessageBox(mfc::RangeWarning(minimum, maximum), MB_OK | MB_ICONWARNING);
        pDX->Fail();
    }
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minimum, UINT maximum) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minimum || value > maximum) {
        AfxMessageBox(mfc::RangeWarning(minimum, maximum), MB_OK | MB_ICONWARNING);
        pDX->Fail();
    }
}
