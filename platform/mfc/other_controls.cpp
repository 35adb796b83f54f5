// List boxes, list views, buttons, statics, spins and progress bars.
#include <algorithm>

#include "platform/mfc/controls.h"

int CListBox::GetCount() const {
    // Without an attached window the list counts as empty, which also makes the range checks built
    // on GetCount fail.
    return m_hWnd ? static_cast<int>(m_hWnd->items.size()) : 0;
}
int CListBox::GetCurSel() const {
    return m_hWnd ? m_hWnd->curSel : LB_ERR;
}

int CListBox::SetCurSel(int index) {
    if (!m_hWnd) return LB_ERR;
    // An index outside the list clears the selection. With three items, SetCurSel(3) stores and
    // returns -1, while SetCurSel(2) stores and returns 2.
    m_hWnd->curSel = index >= 0 && index < GetCount() ? index : -1;
    return m_hWnd->curSel;
}

int CListBox::AddString(std::string_view text) {
    if (!m_hWnd) return LB_ERR;
    m_hWnd->items.emplace_back(text);
    // The item goes to the end, so its index is the new count less one: the first string added
    // returns 0.
    return GetCount() - 1;
}

int CListBox::DeleteString(UINT index) {
    // RemoveItem judges the index; on success the result is the number of items left, not the
    // index removed.
    if (!m_hWnd || !m_hWnd->RemoveItem(index)) return LB_ERR;
    return GetCount();
}

void CListBox::ResetContent() {
    if (!m_hWnd) return;
    m_hWnd->items.clear();
    // The selection is an index into the items just cleared, so it has to go with them.
    m_hWnd->curSel = -1;
}

std::string CListBox::GetText(int index) const {
    if (!m_hWnd || index < 0 || index >= GetCount()) return {};
    return m_hWnd->items[static_cast<std::size_t>(index)];
}

int CListCtrl::InsertColumn(int column, std::string_view heading, int format, int width) {
    if (!m_hWnd || column < 0) return -1;
    // A position past the end appends: asking for column 9 in a list with two columns inserts at 2
    // and returns 2.
    const int position = std::min(column, GetColumnCount());
    m_hWnd->columns.insert(m_hWnd->columns.begin() + position,
                           mfc::ListColumn{std::string(heading), format, width});
    // Existing rows get an empty cell at the same place, so that their later cells stay under
    // their own headings. A row may be shorter than the column list; with one cell and position 3,
    // the new cell goes in at 1, the row's end.
    for (auto& row : m_hWnd->rows) {
        row.insert(row.begin() + std::min<std::ptrdiff_t>(position, std::ssize(row)), "");
    }
    return position;
}

int CListCtrl::GetColumnCount() const {
    return m_hWnd ? static_cast<int>(m_hWnd->columns.size()) : 0;
}

int CListCtrl::InsertItem(int item, std::string_view text) {
    if (!m_hWnd || item < 0) return -1;
    const int position = std::min(item, GetItemCount());
    // A row has at least one cell even when the list has no columns yet, which keeps the write to
    // row[0] valid.
    std::vector<std::string> row(std::max<std::size_t>(m_hWnd->columns.size(), 1));
    row[0] = std::string(text);
    m_hWnd->rows.insert(m_hWnd->rows.begin() + position, std::move(row));
    // Keeps the selection on the same row as it moves down. With row 2 selected, an insert at 1
    // makes it 3 and an insert at 3 leaves it at 2; no selection (-1) stays below any position.
    if (m_hWnd->selectedRow >= position) ++m_hWnd->selectedRow;
    return position;
}

BOOL CListCtrl::SetItemText(int item, int subItem, std::string_view text) {
    if (!m_hWnd || item < 0 || item >= GetItemCount() || subItem < 0) return FALSE;
    auto& row = m_hWnd->rows[static_cast<std::size_t>(item)];
    // Rows can hold fewer cells than there are columns, so a short row grows on demand, up to the
    // column count. With four columns and a one-cell row, subItem 2 widens the row to three cells;
    // subItem 4 is refused.
    if (static_cast<std::size_t>(subItem) >= row.size()) {
        if (static_cast<std::size_t>(subItem) >= std::max<std::size_t>(m_hWnd->columns.size(), 1)) {
            return FALSE;
        }
        row.resize(static_cast<std::size_t>(subItem) + 1);
    }
    row[static_cast<std::size_t>(subItem)] = std::string(text);
    return TRUE;
}

std::string CListCtrl::GetItemText(int item, int subItem) const {
    if (!m_hWnd || item < 0 || item >= GetItemCount() || subItem < 0) return {};
    const auto& row = m_hWnd->rows[static_cast<std::size_t>(item)];
    // A cell that the row has not grown to yet reads as empty text, the same result as an invalid
    // item.
    return static_cast<std::size_t>(subItem) < row.size() ? row[static_cast<std::size_t>(subItem)]
                                                          : std::string();
}

int CListCtrl::GetItemCount() const {
    return m_hWnd ? static_cast<int>(m_hWnd->rows.size()) : 0;
}

BOOL CListCtrl::DeleteAllItems() {
    if (!m_hWnd) return FALSE;
    m_hWnd->rows.clear();
    // The selected row is an index into the rows just cleared, so it is reset with them.
    m_hWnd->selectedRow = -1;
    return TRUE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    if (!m_hWnd) return 0;
    const DWORD old = m_hWnd->extendedStyle;
    // The new style replaces the old one whole; a caller who wants to add a bit must combine it
    // with GetExtendedStyle first.
    m_hWnd->extendedStyle = style;
    return old;
}

DWORD CListCtrl::GetExtendedStyle() const {
    return m_hWnd ? m_hWnd->extendedStyle : 0;
}
int CListCtrl::GetSelectionMark() const {
    return m_hWnd ? m_hWnd->selectedRow : -1;
}
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    if (!m_hWnd || item < 0 || item >= GetItemCount()) return FALSE;
    // Just the selected bit has an effect here, and just when the mask names it; other state bits
    // are accepted without a change. Clearing the bit on a row that is not the selected one leaves
    // the selection alone.
    if (mask & LVIS_SELECTED) {
        if (state & LVIS_SELECTED) {
            m_hWnd->selectedRow = item;
        } else if (m_hWnd->selectedRow == item) {
            m_hWnd->selectedRow = -1;
        }
    }
    return TRUE;
}

int CButton::GetCheck() const {
    return m_hWnd ? m_hWnd->check : BST_UNCHECKED;
}
void CButton::SetCheck(int check) {
    if (m_hWnd) m_hWnd->check = check;
}

int CStatic::SetIcon(int icon) {
    if (!m_hWnd) return 0;
    const int old = m_hWnd->icon;
    m_hWnd->icon = icon;
    return old;
}
int CStatic::GetIcon() const {
    return m_hWnd ? m_hWnd->icon : 0;
}

void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    if (!m_hWnd) return;
    m_hWnd->low = lower;
    m_hWnd->high = upper;
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
    lower = m_hWnd ? m_hWnd->low : 0;
    upper = m_hWnd ? m_hWnd->high : 0;
}

int CSpinButtonCtrl::SetPos32(int pos) {
    if (!m_hWnd) return 0;
    const int old = m_hWnd->pos;
    // The bounds are ordered first because a range may be given upper end first, and std::clamp
    // requires its low bound not to exceed its high one. For low 10 and high 0, a position of 15
    // becomes 10.
    m_hWnd->pos =
        std::clamp(pos, std::min(m_hWnd->low, m_hWnd->high), std::max(m_hWnd->low, m_hWnd->high));
    return old;
}

int CSpinButtonCtrl::GetPos32() const {
    return m_hWnd ? m_hWnd->pos : 0;
}

CWnd* CSpinButtonCtrl::GetBuddy() const {
    if (!m_hWnd || !m_hWnd->parent) return nullptr;
    const auto& siblings = m_hWnd->parent->children;
    // The buddy is the sibling just before the spin in its parent's child list, whatever its kind.
    // The search starts at 1 because the first child has nothing before it.
    for (std::size_t i = 1; i < siblings.size(); ++i) {
        if (siblings[i].get() == m_hWnd) return CWndFromHandle(siblings[i - 1].get());
    }
    return nullptr;
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    if (!m_hWnd) return;
    m_hWnd->low = lower;
    m_hWnd->high = upper;
    // The position is pulled into the new range: at 80 of 0 to 100, a change to 0 to 50 leaves it
    // at 50.
    m_hWnd->pos = std::clamp(m_hWnd->pos, std::min(lower, upper), std::max(lower, upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = m_hWnd ? m_hWnd->low : 0;
    upper = m_hWnd ? m_hWnd->high : 0;
}

int CProgressCtrl::SetPos(int pos) {
    if (!m_hWnd) return 0;
    const int old = m_hWnd->pos;
    m_hWnd->pos =
        std::clamp(pos, std::min(m_hWnd->low, m_hWnd->high), std::max(m_hWnd->low, m_hWnd->high));
    return old;
}

int CProgressCtrl::GetPos() const {
    return m_hWnd ? m_hWnd->pos : 0;
}

namespace mfc {

// Makes the wrapper object for a control kind; the caller owns it and must still link it to its
// window, as CPropertySheet::BuildWindow does for its buttons. Kinds that share a wrapper class
// differ by the window's kind field.
std::unique_ptr<CWnd> MakeControlObject(ControlKind kind) {
    switch (kind) {
        case ControlKind::Edit:
            return std::make_unique<CEdit>();
        case ControlKind::ComboBox:
        case ControlKind::DropList:
            return std::make_unique<CComboBox>();
        case ControlKind::ListBox:
            return std::make_unique<CListBox>();
        case ControlKind::ListView:
            return std::make_unique<CListCtrl>();
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::GroupBox:
            return std::make_unique<CButton>();
        case ControlKind::Spin:
            return std::make_unique<CSpinButtonCtrl>();
        case ControlKind::Progress:
            return std::make_unique<CProgressCtrl>();
        case ControlKind::Static:
        case ControlKind::Icon:
            return std::make_unique<CStatic>();
    }
    return std::make_unique<CWnd>();
}

// Returns the radio buttons that exclude one another, in child order. With children A (group
// start), B, C and D (group start), all radios, asking for C walks back to A, then collects A, B
// and C and stops at D. A null or parentless radio gives an empty group.
std::vector<Window*> RadioGroupOf(Window* radio) {
    std::vector<Window*> group;
    if (!radio || !radio->parent) return group;
    const auto& siblings = radio->parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [radio](const auto& w) { return w.get() == radio; });
    if (it == siblings.end()) return group;
    // Back to the control that starts the group, then forward to the next group start.
    while (it != siblings.begin() && !((*it)->style & kStyleGroup)) --it;
    for (auto member = it; member != siblings.end(); ++member) {
        // The first member may carry the group style itself, so the test for the next group skips
        // it.
        if (member != it && ((*member)->style & kStyleGroup)) break;
        if ((*member)->kind == ControlKind::RadioButton) group.push_back(member->get());
    }
    return group;
}

}  // namespace mfc
