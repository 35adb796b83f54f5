// Edit controls and combo boxes.
#include <algorithm>
#include <cctype>

#include "platform/mfc/controls.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/edit_field.h"

namespace {
// Compares two strings ignoring case. The size test comes first because std::equal reads as many
// characters from `b` as `a` has; the casts are needed because std::tolower is undefined for
// negative char values.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

void CEdit::LimitText(int chars) {
    if (m_hWnd) mfc::SetTextLimit(*m_hWnd, chars);
}
UINT CEdit::GetLimitText() const {
    return m_hWnd ? static_cast<UINT>(m_hWnd->limit) : 0;
}

// Positions past the end are cut to the text length, and a reversed pair is put in order. In a
// text of 4 characters, (3, 1) selects 1 to 3 and (2, -1) selects 2 to 4.
void CEdit::SetSel(int start, int end, BOOL) {
    if (!m_hWnd) return;
    const std::size_t size = m_hWnd->text.size();
    // -1 as the start removes the selection; -1 as the end selects to the end of the text.
    if (start < 0) {
        m_hWnd->selStart = m_hWnd->selEnd = std::min(m_hWnd->selEnd, size);
        return;
    }
    m_hWnd->selStart = std::min(static_cast<std::size_t>(start), size);
    m_hWnd->selEnd = end < 0 ? size : std::min(static_cast<std::size_t>(end), size);
    mfc::ClampSelection(*m_hWnd);
}

void CEdit::GetSel(int& start, int& end) const {
    start = m_hWnd ? static_cast<int>(m_hWnd->selStart) : 0;
    end = m_hWnd ? static_cast<int>(m_hWnd->selEnd) : 0;
}

void CEdit::ReplaceSel(std::string_view text, BOOL) {
    // The parent hears of a change only when ReplaceSelection reports one, so inserting nothing at
    // a bare caret stays silent.
    if (m_hWnd && mfc::ReplaceSelection(*m_hWnd, text)) NotifyParent(m_hWnd, EN_CHANGE);
}

BOOL CEdit::GetModify() const {
    return m_hWnd && m_hWnd->modified ? TRUE : FALSE;
}
void CEdit::SetModify(BOOL modified) {
    if (m_hWnd) m_hWnd->modified = modified != FALSE;
}
void CEdit::SetPasswordChar(char ch) {
    if (m_hWnd) m_hWnd->passwordChar = ch;
}
char CEdit::GetPasswordChar() const {
    return m_hWnd ? m_hWnd->passwordChar : 0;
}

// Default handling of the messages an edit control receives. Typed characters go through
// TypeIntoField, and the parent gets EN_CHANGE only if the text really changed.
LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    if (!m_hWnd) return 0;
    switch (message) {
        case WM_CHAR:
            if (mfc::TypeIntoField(*m_hWnd, static_cast<char>(wParam))) {
                NotifyParent(m_hWnd, EN_CHANGE);
            }
            return 0;
        case WM_SETTEXT:
            // Setting the text is a change like any other for the parent, but not the person's.
            m_hWnd->selStart = m_hWnd->selEnd = 0;
            // Text set by the program clears the flag that typing and ReplaceSel set, so GetModify
            // tells whether the field was edited since.
            m_hWnd->modified = false;
            NotifyParent(m_hWnd, EN_CHANGE);
            return TRUE;
        case WM_SETFOCUS:
            NotifyParent(m_hWnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            NotifyParent(m_hWnd, EN_KILLFOCUS);
            return 0;
        default:
            return 0;
    }
}

int CComboBox::GetCount() const {
    return m_hWnd ? static_cast<int>(m_hWnd->items.size()) : 0;
}
int CComboBox::GetCurSel() const {
    return m_hWnd ? m_hWnd->curSel : CB_ERR;
}

// Selects an item and copies its string into the control's text, fully selected. An index out of
// range, -1 included, removes the selection and returns CB_ERR even when that was the purpose. No
// notification is sent to the parent.
int CComboBox::SetCurSel(int index) {
    if (!m_hWnd) return CB_ERR;
    if (index < 0 || index >= GetCount()) {
        m_hWnd->curSel = -1;
        // A drop list can only show one of its items, so its text goes with the selection; an
        // editable box keeps what was typed.
        if (m_hWnd->kind == ControlKind::DropList) m_hWnd->text.clear();
        return CB_ERR;
    }
    m_hWnd->curSel = index;
    m_hWnd->text = m_hWnd->items[static_cast<std::size_t>(index)];
    m_hWnd->selStart = 0;
    m_hWnd->selEnd = m_hWnd->text.size();
    return index;
}

int CComboBox::AddString(std::string_view text) {
    if (!m_hWnd) return CB_ERR;
    m_hWnd->items.emplace_back(text);
    return GetCount() - 1;
}

// An index equal to the count appends, a larger one is refused, and a negative one is handed to
// AddString.
int CComboBox::InsertString(int index, std::string_view text) {
    if (!m_hWnd || index > GetCount()) return CB_ERR;
    if (index < 0) return AddString(text);
    m_hWnd->items.insert(m_hWnd->items.begin() + index, std::string(text));
    // Keeps the same item selected when the new one lands at or before it: with item 2 selected,
    // inserting at 1 moves the selection to 3. With no selection curSel is -1, which never passes
    // this test.
    if (m_hWnd->curSel >= index) ++m_hWnd->curSel;
    return index;
}

// Returns how many items are left, not the index removed: deleting one of three gives 2.
int CComboBox::DeleteString(UINT index) {
    if (!m_hWnd || !m_hWnd->RemoveItem(index)) return CB_ERR;
    return GetCount();
}

void CComboBox::ResetContent() {
    if (!m_hWnd) return;
    m_hWnd->items.clear();
    m_hWnd->curSel = -1;
    m_hWnd->text.clear();
}

// Returns the string's length, or CB_ERR with `text` untouched when the index is out of range.
int CComboBox::GetLBText(int index, std::string& text) const {
    if (!m_hWnd || index < 0 || index >= GetCount()) return CB_ERR;
    text = m_hWnd->items[static_cast<std::size_t>(index)];
    return static_cast<int>(text.size());
}

// A bad index gives an empty string here, which looks the same as an empty item; use the other
// overload to tell them apart.
std::string CComboBox::GetLBText(int index) const {
    std::string text;
    GetLBText(index, text);
    return text;
}

int CComboBox::FindStringExact(int startAfter, std::string_view text) const {
    const int count = GetCount();
    // GetCount is also 0 without a window, so this test guards the use of m_hWnd below.
    if (count == 0) return CB_ERR;
    for (int step = 1; step <= count; ++step) {
        // The search starts after `startAfter`, wraps round and tries that item last: with 4 items
        // and startAfter 2 the order is 3, 0, 1, 2. Any negative start is treated as -1, so the
        // first index is 0 and the remainder never turns negative.
        const int index = ((startAfter < 0 ? -1 : startAfter) + step) % count;
        if (EqualNoCase(m_hWnd->items[static_cast<std::size_t>(index)], text)) return index;
    }
    return CB_ERR;
}

// Searches in the same circular order as FindStringExact but matches beginnings without regard to
// case, then selects the hit through SetCurSel. An empty prefix matches the first item tried.
int CComboBox::SelectString(int startAfter, std::string_view prefix) {
    const int count = GetCount();
    if (count == 0) return CB_ERR;
    for (int step = 1; step <= count; ++step) {
        const int index = ((startAfter < 0 ? -1 : startAfter) + step) % count;
        const std::string& item = m_hWnd->items[static_cast<std::size_t>(index)];
        if (item.size() >= prefix.size() && EqualNoCase(item.substr(0, prefix.size()), prefix)) {
            return SetCurSel(index);
        }
    }
    return CB_ERR;
}

// A drop list has no text field and is refused. A negative value stands for the end of the text,
// so (0, -1) selects everything and (-1, -1) puts the caret at the end.
BOOL CComboBox::SetEditSel(int start, int end) {
    if (!m_hWnd || m_hWnd->kind == ControlKind::DropList) return FALSE;
    const std::size_t size = m_hWnd->text.size();
    m_hWnd->selStart = start < 0 ? size : std::min(static_cast<std::size_t>(start), size);
    m_hWnd->selEnd = end < 0 ? size : std::min(static_cast<std::size_t>(end), size);
    mfc::ClampSelection(*m_hWnd);
    return TRUE;
}

BOOL CComboBox::LimitText(int chars) {
    if (!m_hWnd || m_hWnd->kind == ControlKind::DropList) return FALSE;
    mfc::SetTextLimit(*m_hWnd, chars);
    return TRUE;
}

LRESULT CComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    if (!m_hWnd) return 0;
    switch (message) {
        case WM_CHAR:
            // Only the editable kind accepts typing; a drop list swallows the character without a
            // change.
            if (m_hWnd->kind == ControlKind::ComboBox &&
                mfc::TypeIntoField(*m_hWnd, static_cast<char>(wParam))) {
                NotifyParent(m_hWnd, CBN_EDITCHANGE);
            }
            return 0;
        case WM_SETTEXT:
            // Unlike an edit control, a combo box does not notify its parent when its text is set.
            m_hWnd->selStart = m_hWnd->selEnd = 0;
            return TRUE;
        case WM_SETFOCUS:
            NotifyParent(m_hWnd, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            NotifyParent(m_hWnd, CBN_KILLFOCUS);
            return 0;
        default:
            return 0;
    }
}
