/*
 * Drives Windows controls by turning each call into a window message and converting the reply to
 * the caller's type. The objects keep no state here: text, selection, ranges and positions live in
 * the control's window, and CStatic stores its icon identifier there as a window property. Const
 * readers test m_hWnd first and fall back to zero, empty text or an error value, while changes
 * mostly go through the inherited SendMessage. Text passes as a terminated local copy that
 * outlives the call.
 */
#include "platform/mfc/win32/controls.h"

#include <vector>

namespace {

// A string_view need not end in a null character, but the ANSI messages read up to one, so callers
// pass this copy. A null inside the text ends it early for the control.
std::string Terminated(std::string_view text) {
    return std::string(text);
}

// The result points into `text`, so the caller must keep that string alive and unchanged until the
// message returns. That is why callers name their copies instead of passing a temporary.
LPARAM Text(const std::string& text) {
    return reinterpret_cast<LPARAM>(text.c_str());
}

}  // namespace

// Negative limits become 0, which an edit control takes as its own maximum, not as "no text
// allowed".
void CEdit::LimitText(int chars) {
    SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars > 0 ? chars : 0));
}
UINT CEdit::GetLimitText() const {
    return m_hWnd != nullptr ? static_cast<UINT>(::SendMessageA(m_hWnd, EM_GETLIMITTEXT, 0, 0)) : 0;
}
// The range 0 to -1 selects all the text. EM_SETSEL does not scroll by itself, so the caret is
// brought into view separately unless noScroll is set.
void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}
// The positions come back through 32-bit variables because the message's return value packs each
// into 16 bits and cannot carry one above 65535. Without a window both are 0.
void CEdit::GetSel(int& start, int& end) const {
    DWORD from = 0;
    DWORD to = 0;
    if (m_hWnd != nullptr)
        ::SendMessageA(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                       reinterpret_cast<LPARAM>(&to));
    start = static_cast<int>(from);
    end = static_cast<int>(to);
}
void CEdit::ReplaceSel(std::string_view text, BOOL canUndo) {
    const std::string copy = Terminated(text);
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), Text(copy));
}
BOOL CEdit::GetModify() const {
    return m_hWnd != nullptr && ::SendMessageA(m_hWnd, EM_GETMODIFY, 0, 0) ? TRUE : FALSE;
}
void CEdit::SetModify(BOOL modified) {
    SendMessage(EM_SETMODIFY, static_cast<WPARAM>(modified));
}
void CEdit::SetPasswordChar(char ch) {
    // The cast to unsigned char stops sign extension: where char is signed, 0x95 would otherwise
    // reach the control as a huge value instead of 149.
    SendMessage(EM_SETPASSWORDCHAR, static_cast<unsigned char>(ch));
    // Setting the character does not redraw text already in the field, so the window is repainted
    // to show or drop the mask.
    if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}
char CEdit::GetPasswordChar() const {
    return m_hWnd != nullptr ? static_cast<char>(::SendMessageA(m_hWnd, EM_GETPASSWORDCHAR, 0, 0))
                             : '\0';
}

int CComboBox::GetCount() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)) : 0;
}
// CB_ERR stands for both an empty selection and a missing window.
int CComboBox::GetCurSel() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0))
                             : CB_ERR;
}
// An index of -1 clears the selection, and the control then answers CB_ERR although nothing
// failed. Do not read that reply as an error.
int CComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
}
// Returns the index where the item landed, which in a sorted combo box need not be the last one.
int CComboBox::AddString(std::string_view text) {
    const std::string copy = Terminated(text);
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, Text(copy)));
}
// Places the item at `index` without sorting, even in a sorted combo box; -1 appends it.
int CComboBox::InsertString(int index, std::string_view text) {
    const std::string copy = Terminated(text);
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), Text(copy)));
}
int CComboBox::DeleteString(UINT index) {
    return static_cast<int>(SendMessage(CB_DELETESTRING, index));
}
void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}
int CComboBox::GetLBText(int index, std::string& text) const {
    text = GetLBText(index);
    // The range check tells an empty item, which returns 0, from an index that does not exist,
    // which returns CB_ERR. The text alone is empty in both cases.
    return m_hWnd != nullptr && index >= 0 && index < GetCount() ? static_cast<int>(text.size())
                                                                 : CB_ERR;
}
std::string CComboBox::GetLBText(int index) const {
    if (m_hWnd == nullptr) return {};
    const LRESULT length = ::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    // CB_GETLBTEXT also writes a terminator that the reported length leaves out. For "COM1" the
    // length is 4, the buffer takes 5 bytes, and the resize below trims the string back to 4.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT got = ::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(text.data()));
    // An error reply is negative and yields empty text, so the buffer's filler nulls never reach
    // the caller.
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}
// The search begins after `startAfter` and wraps round to the top, so -1 covers the list from its
// first item. Case is ignored.
int CComboBox::FindStringExact(int startAfter, std::string_view text) const {
    if (m_hWnd == nullptr) return CB_ERR;
    const std::string copy = Terminated(text);
    return static_cast<int>(
        ::SendMessageA(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), Text(copy)));
}
// Unlike FindStringExact, this matches the beginning of an item and also selects the match.
int CComboBox::SelectString(int startAfter, std::string_view prefix) {
    const std::string copy = Terminated(prefix);
    return static_cast<int>(
        SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(startAfter), Text(copy)));
}
BOOL CComboBox::SetEditSel(int start, int end) {
    // Start and end are packed into 16 bits each. For 0 and -1 the value is 0xFFFF0000, which
    // selects the whole edit text.
    return SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end)) != CB_ERR ? TRUE : FALSE;
}
BOOL CComboBox::LimitText(int chars) {
    return SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(chars > 0 ? chars : 0)) ? TRUE : FALSE;
}

int CListBox::GetCount() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0)) : 0;
}
int CListBox::GetCurSel() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, LB_GETCURSEL, 0, 0))
                             : LB_ERR;
}
int CListBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
}
int CListBox::AddString(std::string_view text) {
    const std::string copy = Terminated(text);
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, Text(copy)));
}
int CListBox::DeleteString(UINT index) {
    return static_cast<int>(SendMessage(LB_DELETESTRING, index));
}
void CListBox::ResetContent() {
    SendMessage(LB_RESETCONTENT);
}
// Works in the same two steps as CComboBox::GetLBText: ask for the length, then fetch into a
// buffer with one extra byte for the terminator.
std::string CListBox::GetText(int index) const {
    if (m_hWnd == nullptr) return {};
    const LRESULT length = ::SendMessageA(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT got = ::SendMessageA(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

int CListCtrl::InsertColumn(int column, std::string_view heading, int format, int width) {
    std::string copy = Terminated(heading);
    LVCOLUMNA record{};
    // A negative width leaves LVCF_WIDTH out of the mask, so the control ignores cx and uses its
    // own default.
    record.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM | (width >= 0 ? LVCF_WIDTH : 0);
    record.fmt = format;
    record.cx = width;
    record.pszText = copy.data();
    record.iSubItem = column;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column),
                                        reinterpret_cast<LPARAM>(&record)));
}
int CListCtrl::GetColumnCount() const {
    if (m_hWnd == nullptr) return 0;
    // The list view's header control holds the columns, so it is asked for the count; a list
    // without a header reports 0.
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    return header != nullptr ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}
// Sets only the text of column 0; SetItemText fills the others. The returned index is the one to
// use afterwards, since a sorting list may place the row elsewhere.
int CListCtrl::InsertItem(int item, std::string_view text) {
    std::string copy = Terminated(text);
    LVITEMA record{};
    record.mask = LVIF_TEXT;
    record.iItem = item;
    record.pszText = copy.data();
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&record)));
}
BOOL CListCtrl::SetItemText(int item, int subItem, std::string_view text) {
    std::string copy = Terminated(text);
    LVITEMA record{};
    record.iSubItem = subItem;
    record.pszText = copy.data();
    // The row travels in WPARAM, so the record needs only the column and the text, and no mask.
    return SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item),
                       reinterpret_cast<LPARAM>(&record))
               ? TRUE
               : FALSE;
}
std::string CListCtrl::GetItemText(int item, int subItem) const {
    if (m_hWnd == nullptr) return {};
    // Grows the buffer until the text fits with room to spare.
    for (std::size_t size = 256;; size *= 2) {
        std::string text(size, '\0');
        LVITEMA record{};
        record.iSubItem = subItem;
        record.pszText = text.data();
        record.cchTextMax = static_cast<int>(size);
        const LRESULT got = ::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(item),
                                           reinterpret_cast<LPARAM>(&record));
        if (got < 0) return {};
        // A full buffer may mean cut-off text, so a result counts as complete only with a byte to
        // spare. A reply of 255 in 256 bytes makes 256 < 256 false and the size doubles to 512. At
        // 65536 bytes the loop ends with whatever was fetched.
        if (static_cast<std::size_t>(got) + 1 < size || size >= 65536) {
            text.resize(static_cast<std::size_t>(got));
            return text;
        }
    }
}
int CListCtrl::GetItemCount() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0)) : 0;
}
BOOL CListCtrl::DeleteAllItems() {
    return SendMessage(LVM_DELETEALLITEMS) ? TRUE : FALSE;
}
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    // The zero mask replaces the whole set of extended styles, so a caller adding one must combine
    // it with GetExtendedStyle. The reply is the previous set.
    return static_cast<DWORD>(
        SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}
DWORD CListCtrl::GetExtendedStyle() const {
    return m_hWnd != nullptr
               ? static_cast<DWORD>(::SendMessageA(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0))
               : 0;
}
int CListCtrl::GetSelectionMark() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, LVM_GETSELECTIONMARK, 0, 0))
                             : -1;
}
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEMA record{};
    record.state = state;
    record.stateMask = mask;
    const BOOL done =
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&record))
            ? TRUE
            : FALSE;
    // Selecting from code does not move the selection mark, which GetSelectionMark reads, so it is
    // moved here. Both `state` and `mask` must carry LVIS_SELECTED; clearing a selection leaves
    // the mark where it was.
    if (done && (state & mask & LVIS_SELECTED)) SendMessage(LVM_SETSELECTIONMARK, 0, item);
    return done;
}

int CButton::GetCheck() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)) : 0;
}
// Sets the state without the click notification a user's click would send to the parent.
void CButton::SetCheck(int check) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

namespace {
// SetIcon and GetIcon must use the same property name, or the stored identifier is not found.
constexpr const char* kIconProperty = "VelorIconId";
}  // namespace

int CStatic::SetIcon(int icon) {
    // Read before the property is overwritten, so the caller can restore the earlier icon.
    const int previous = GetIcon();
    if (m_hWnd == nullptr) return previous;
    // The identifier is stored in the handle value itself, so nothing is allocated. It is recorded
    // even if loading the icon below yields null.
    SetPropA(m_hWnd, kIconProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(icon)));
    HICON handle = icon != 0 ? LoadIconA(AfxGetResourceHandle(), icon) : nullptr;
    SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(handle));
    return previous;
}

int CStatic::GetIcon() const {
    if (m_hWnd == nullptr) return 0;
    // A property that was never set reads as null and so becomes 0, the same value as "no icon".
    return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(m_hWnd, kIconProperty)));
}

// A lower limit greater than the upper one is accepted and reverses the direction of the arrows.
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}
void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
    lower = 0;
    upper = 0;
    if (m_hWnd != nullptr)
        ::SendMessageA(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                       reinterpret_cast<LPARAM>(&upper));
}
// The control clamps the position to its range, so set the range first. Returns the previous
// position.
int CSpinButtonCtrl::SetPos32(int pos) {
    return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos));
}
int CSpinButtonCtrl::GetPos32() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, UDM_GETPOS32, 0, 0)) : 0;
}
CWnd* CSpinButtonCtrl::GetBuddy() const {
    return m_hWnd != nullptr
               ? CWndFromHandle(reinterpret_cast<HWND>(::SendMessageA(m_hWnd, UDM_GETBUDDY, 0, 0)))
               : nullptr;
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}
// The structure delivers both limits in one message, whose return value carries just one of them.
// Zero-initialising it gives 0 and 0 without a window.
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE range{};
    if (m_hWnd != nullptr)
        ::SendMessageA(m_hWnd, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}
// Returns the previous position; values outside the range are clamped to its nearest limit.
int CProgressCtrl::SetPos(int pos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)));
}
int CProgressCtrl::GetPos() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)) : 0;
}
