// Data exchange between a dialog's controls and its fields, both ways, with the framework's
// validation warnings. A refused field shows its warning, selects the control and makes the
// exchange fail; the exchanges after it do nothing.
#pragma once

#include <string>

#include "platform/mfc/dialog.h"

class CDataExchange {
  public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;

    CWnd* PrepareCtrl(int id);
    CWnd* PrepareEditCtrl(int id);
    // Refuses the last prepared control: it takes the focus with its text selected.
    void Fail();
    bool Failed() const { return failed_; }

  private:
    bool failed_ = false;
};

void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
void DDX_Text(CDataExchange* pDX, int id, long& value);
void DDX_Text(CDataExchange* pDX, int id, unsigned long& value);
void DDX_CBString(CDataExchange* pDX, int id, std::string& value);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void DDX_LBIndex(CDataExchange* pDX, int id, int& index);
void DDX_Radio(CDataExchange* pDX, int firstId, int& index);
void DDX_Check(CDataExchange* pDX, int id, int& value);
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minimum, UINT maximum);

namespace mfc {
// Sets the text only when it differs, as data exchange does: a field that already shows the text
// keeps its caret and selection and sends no change notification.
void SetTextIfChanged(CWnd& control, std::string_view text);
// The framework's standard warnings.
std::string TooManyCharactersWarning(int maxChars);
std::string UnsignedNumberWarning();
std::string NumberWarning();
std::string RangeWarning(long long minimum, long long maximum);
}  // namespace mfc
