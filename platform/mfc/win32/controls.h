// The controls the applets use, on Windows: each method is the control's message.
#pragma once

#include <string>
#include <string_view>

#include "platform/mfc/win32/wnd.h"

// Selection positions are zero-based character offsets, with the end lying just past the last
// selected character.
class CEdit : public CWnd {
  public:
    void LimitText(int chars = 0);
    // A value above the int range turns negative in the cast, and LimitText then makes it 0, the
    // control's maximum.
    void SetLimitText(UINT chars) { LimitText(static_cast<int>(chars)); }
    UINT GetLimitText() const;
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(std::string_view text, BOOL canUndo = FALSE);
    BOOL GetModify() const;
    void SetModify(BOOL modified = TRUE);
    void SetPasswordChar(char ch);
    char GetPasswordChar() const;
};

// SetEditSel and LimitText act on the edit field inside the combo box, so they matter only for
// kinds that have one.
class CComboBox : public CWnd {
  public:
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int AddString(std::string_view text);
    int InsertString(int index, std::string_view text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetLBText(int index, std::string& text) const;
    std::string GetLBText(int index) const;
    int FindStringExact(int startAfter, std::string_view text) const;
    int SelectString(int startAfter, std::string_view prefix);
    BOOL SetEditSel(int start, int end);
    BOOL LimitText(int chars);
};

// The current-selection methods suit a single-selection list; LB_ERR means nothing is selected.
class CListBox : public CWnd {
  public:
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int AddString(std::string_view text);
    int DeleteString(UINT index);
    void ResetContent();
    std::string GetText(int index) const;
};

// Rows and columns count from 0. Insert the columns first, then each row with InsertItem, then its
// further columns with SetItemText.
class CListCtrl : public CWnd {
  public:
    int InsertColumn(int column, std::string_view heading, int format = LVCFMT_LEFT,
                     int width = -1);
    int GetColumnCount() const;
    int InsertItem(int item, std::string_view text);
    BOOL SetItemText(int item, int subItem, std::string_view text);
    std::string GetItemText(int item, int subItem) const;
    int GetItemCount() const;
    BOOL DeleteAllItems();
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    int GetSelectionMark() const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    // Answers with the selection mark, which SetItemState moves along when it selects a row.
    int GetNextSelectedItem() const { return GetSelectionMark(); }
};

// For check boxes and radio buttons: 0 is unchecked, 1 checked and 2 the undetermined state of a
// three-state box.
class CButton : public CWnd {
  public:
    int GetCheck() const;
    void SetCheck(int check);
};

// The control classes hold no data of their own: the framework's plain object for a control may
// stand in for them. A picture keeps its icon's identifier with its window.
class CStatic : public CWnd {
  public:
    // Shows icon resource `icon` (0 for none); returns the previous one.
    int SetIcon(int icon);
    int GetIcon() const;
};

// An up-down control, usually paired with a buddy window, often an edit field, that shows its
// value.
class CSpinButtonCtrl : public CWnd {
  public:
    void SetRange32(int lower, int upper);
    // Widens the limits and shares the 32-bit path, so both forms behave alike.
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void GetRange32(int& lower, int& upper) const;
    int SetPos32(int pos);
    int SetPos(int pos) { return SetPos32(pos); }
    int GetPos32() const;
    CWnd* GetBuddy() const;
};

// Set the range before the position, because the position is held within it.
class CProgressCtrl : public CWnd {
  public:
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);
    int GetPos() const;
};
