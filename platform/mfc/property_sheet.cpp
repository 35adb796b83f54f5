/*
 * Runs a tabbed dialog: the sheet builds its own window, tab strip and buttons, creates a page's
 * window when it is first needed, and passes the pages through activation, apply and cancel.
 * Buttons arrive through OnCommand and go to PressButton, which calls ApplyAll or Cancel; both may
 * end the dialog through EndDialog or be stopped by a page. SetActivePage does the page switching
 * for tabs, keys and messages. The sheet holds plain pointers to pages it does not own, so page
 * and sheet each clear the link to the other when they are destroyed. active_ is an index into the
 * pages, or -1 when none is shown.
 */
#include "platform/mfc/property_sheet.h"

#include <algorithm>

#include "platform/mfc/desktop.h"

namespace {
// Margins of the sheet around its tabs and pages, and its button row, in dialog units.
constexpr int kMargin = 4;
constexpr int kTabHeight = 14;
constexpr int kButtonWidth = 44;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 3;
}  // namespace

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId) {}

// If the sheet went first, its destructor has already cleared sheet_, so there is nothing to call
// back.
CPropertyPage::~CPropertyPage() {
    // A page that goes before its sheet leaves it.
    if (sheet_) sheet_->Forget(this);
}

// A page that belongs to no sheet ignores the call, as there is no Apply button to update.
void CPropertyPage::SetModified(BOOL changed) {
    if (sheet_) sheet_->PageChanged(this, changed != FALSE);
}

BOOL CPropertyPage::OnSetActive() {
    // The first activation follows the dialog's own initialisation, which filled the controls.
    if (m_bFirstSetActive) {
        m_bFirstSetActive = false;
    } else {
        // On later visits the controls are filled again from the page's members, so changes made
        // to them by other pages show up.
        UpdateData(FALSE);
    }
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    // Moves the controls' values into the members. A failed validation returns FALSE, which makes
    // the sheet stay on this page.
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    // Runs the page's OnOK, so a page that does its saving there takes part in OK and Apply
    // without overriding OnApply.
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() {
    OnCancel();
}
BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}
LRESULT CPropertyPage::OnWizardBack() {
    return 0;
}
LRESULT CPropertyPage::OnWizardNext() {
    return 0;
}
BOOL CPropertyPage::OnWizardFinish() {
    return TRUE;
}

// A page's OK and Cancel belong to the sheet; the page's own do nothing.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    return CWnd::OnCommand(wParam, lParam);
}

CPropertySheet::CPropertySheet(std::string caption, CWnd*, UINT selectPage)
    : caption_(std::move(caption)) {
    // The start page is just stored here, since no pages have been added yet; Create checks it
    // against the page count.
    m_psh.nStartPage = selectPage;
}

CPropertySheet::~CPropertySheet() {
    // Pages belong to the product; their windows go with the sheet's.
    for (CPropertyPage* page : pages_) {
        // The link is cleared before the window is destroyed, so a page that calls SetModified on
        // its way out does not reach the dying sheet.
        page->sheet_ = nullptr;
        if (page->m_hWnd) page->DestroyWindow();
    }
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->sheet_ = this;
    pages_.push_back(page);
    // On a sheet that is already open the page gets its hidden window at once; before that, the
    // window waits until the page is first shown.
    if (m_hWnd) CreatePageWindow(page);
    UpdateTabs();
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    CPropertyPage* page = pages_[static_cast<std::size_t>(index)];
    // Drops the page from the changed list while its pointer is still valid, and turns Apply off
    // if it was the last changed page.
    PageChanged(page, false);
    if (page->m_hWnd) page->DestroyWindow();
    page->sheet_ = nullptr;
    pages_.erase(pages_.begin() + index);
    if (active_ > index) {
        // Pages after the removed one move down by one, and the shown page with them: with page 3
        // shown, removing page 1 makes it 2.
        --active_;
    } else if (active_ == index) {
        // The shown page went: the one now in its place (or the last) is shown.
        active_ = -1;
        // active_ was set to -1 first, since SetActivePage would otherwise take an equal index as
        // already shown and do nothing. Removing the last of three pages, index 2, shows min(2, 1)
        // = 1.
        if (!pages_.empty()) SetActivePage(std::min(index, GetPageCount() - 1));
    }
    UpdateTabs();
}

// Called from a page's destructor, so it touches the sheet's own lists and makes no call on the
// page. Unlike RemovePage, it does not bring up another page when the shown one goes.
void CPropertySheet::Forget(CPropertyPage* page) {
    const int index = GetPageIndex(page);
    if (index < 0) return;
    changed_.erase(std::remove(changed_.begin(), changed_.end(), page), changed_.end());
    pages_.erase(pages_.begin() + index);
    if (active_ == index) {
        active_ = -1;
    } else if (active_ > index) {
        --active_;
    }
    UpdateApplyButton();
    UpdateTabs();
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    // With no page shown, active_ is -1 and GetPage turns that into null, which callers have to
    // check.
    return GetPage(active_);
}

void CPropertySheet::SetTitle(std::string_view title) {
    caption_ = std::string(title);
    if (m_hWnd) m_hWnd->text = caption_;
}

bool CPropertySheet::CreatePageWindow(CPropertyPage* page) {
    // Repeated calls are harmless: a page keeps the window, and so the control contents, that it
    // already has.
    if (page->m_hWnd) return true;
    if (!m_hWnd) return false;
    const ResourceModule* module = AfxGetResourceHandle();
    const DialogTemplate* dialog =
        module ? module->FindDialog(static_cast<int>(page->GetTemplateId())) : nullptr;
    if (!dialog) return false;
    mfc::Window* window = mfc::CreateDialogWindow(*dialog, m_hWnd);
    // Moves the window to the page area's corner while keeping its own size, so a small page is
    // not stretched to the largest one.
    window->rect = {pageArea_.left, pageArea_.top, pageArea_.left + window->rect.Width(),
                    pageArea_.top + window->rect.Height()};
    // Starts hidden; SetActivePage makes it visible once the old page has agreed to be left.
    window->visible = false;
    page->Attach(window);
    page->SendMessage(WM_INITDIALOG);
    // The page's initialisation handler may have closed the window, so its presence is checked
    // again after the message.
    return page->m_hWnd != nullptr;
}

void CPropertySheet::BuildWindow() {
    auto& desktop = mfc::Desktop::Current();
    mfc::Window* window = desktop.CreateWindowRecord(nullptr);
    window->windowClass = mfc::WindowClass::PropertySheet;
    window->text = caption_;
    Attach(window);

    // The page area fits the largest page.
    int pageWidth = 0;
    int pageHeight = 0;
    const ResourceModule* module = AfxGetResourceHandle();
    for (CPropertyPage* page : pages_) {
        const DialogTemplate* dialog =
            module ? module->FindDialog(static_cast<int>(page->GetTemplateId())) : nullptr;
        // A page without a template adds nothing to the size.
        if (!dialog) continue;
        pageWidth = std::max(pageWidth, dialog->cx);
        pageHeight = std::max(pageHeight, dialog->cy);
    }
    using mfc::DialogUnitsToPixelsX;
    using mfc::DialogUnitsToPixelsY;
    const int tabBottom = kMargin + kTabHeight;
    // The page area starts one unit inside the tab frame: left 4 + 1 = 5 and top 4 + 14 + 1 = 19
    // dialog units. Sizes are added up in dialog units and converted to pixels at the end.
    pageArea_ = {DialogUnitsToPixelsX(kMargin + 1), DialogUnitsToPixelsY(tabBottom + 1),
                 DialogUnitsToPixelsX(kMargin + 1 + pageWidth),
                 DialogUnitsToPixelsY(tabBottom + 1 + pageHeight)};
    const int buttonCount =
        2 + ((m_psh.dwFlags & PSH_NOAPPLYNOW) ? 0 : 1) + ((m_psh.dwFlags & PSH_HASHELP) ? 1 : 0);
    const int buttonRow = buttonCount * kButtonWidth + (buttonCount - 1) * kButtonGap;
    // The sheet is as wide as the page or the button row needs, whichever is more. With three
    // buttons the row is 3 * 44 + 2 * 3 = 138, or 146 with margins; a page 200 wide needs 4 + 1 +
    // 200 + 1 + 4 = 210, so 210 wins.
    const int sheetWidth = std::max(kMargin + 1 + pageWidth + 1 + kMargin, buttonRow + 2 * kMargin);
    const int buttonsTop = tabBottom + 1 + pageHeight + 1 + kMargin;
    const int sheetHeight = buttonsTop + kButtonHeight + kMargin;
    window->rect = {0, 0, DialogUnitsToPixelsX(sheetWidth), DialogUnitsToPixelsY(sheetHeight)};

    mfc::Window* tab = desktop.CreateWindowRecord(window);
    tab->windowClass = mfc::WindowClass::Tab;
    tab->id = AFX_IDC_TAB_CONTROL;
    tab->rect = {DialogUnitsToPixelsX(kMargin), DialogUnitsToPixelsY(kMargin),
                 DialogUnitsToPixelsX(kMargin + 2 + pageWidth),
                 DialogUnitsToPixelsY(tabBottom + 2 + pageHeight)};
    // The window record owns the wrapper object, and the two are linked both ways: m_hWnd leads to
    // the window, wrapper back to the object.
    tab->ownedWrapper = std::make_unique<CWnd>();
    tab->ownedWrapper->m_hWnd = tab;
    tab->wrapper = tab->ownedWrapper.get();

    struct ButtonSpec {
        int id;
        const char* text;
    };
    std::vector<ButtonSpec> buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_APPLY_NOW, "&Apply"});
    if (m_psh.dwFlags & PSH_HASHELP) buttons.push_back({IDHELP, "Help"});
    // Buttons are placed from the right edge leftwards, hence the reverse loop. For a sheet 210
    // wide with OK, Cancel and Apply, Apply spans 162 to 206, Cancel 115 to 159 and OK 68 to 112.
    int right = sheetWidth - kMargin;
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        mfc::Window* button = desktop.CreateWindowRecord(window);
        button->windowClass = mfc::WindowClass::Control;
        button->kind = ControlKind::PushButton;
        button->id = it->id;
        button->text = it->text;
        button->style = it->id == IDOK ? kStyleDefault : 0;
        button->enabled = it->id != ID_APPLY_NOW;  // Apply waits for a change
        button->rect = {DialogUnitsToPixelsX(right - kButtonWidth),
                        DialogUnitsToPixelsY(buttonsTop), DialogUnitsToPixelsX(right),
                        DialogUnitsToPixelsY(buttonsTop + kButtonHeight)};
        button->ownedWrapper = mfc::MakeControlObject(ControlKind::PushButton);
        button->ownedWrapper->m_hWnd = button;
        button->wrapper = button->ownedWrapper.get();
        right -= kButtonWidth + kButtonGap;
    }
    // The tab control is drawn under the pages, which come after the buttons.
    systemMenu_.CreatePopupMenu();
    systemMenu_.AppendMenu(MF_STRING, 0xF120, "&Restore");
    systemMenu_.AppendMenu(MF_STRING, 0xF010, "&Move");
    systemMenu_.AppendMenu(MF_SEPARATOR);
    systemMenu_.AppendMenu(MF_STRING, 0xF060, "&Close");
}

BOOL CPropertySheet::OnInitDialog() {
    return TRUE;
}

BOOL CPropertySheet::Create(CWnd*) {
    // A sheet whose window exists is not built a second time.
    if (m_hWnd) return FALSE;
    BuildWindow();
    // Initialisation and the callback run before any page is activated, so they can still add or
    // remove pages; the start page is checked against the list after them.
    OnInitDialog();
    if (m_psh.pfnCallback) m_psh.pfnCallback(this, PSCB_INITIALIZED, 0);
    const int start = m_psh.nStartPage < pages_.size() ? static_cast<int>(m_psh.nStartPage) : 0;
    // If the chosen page cannot be shown, the first one is tried. The sheet counts as created even
    // if that fails too.
    if (!pages_.empty() && !SetActivePage(start)) SetActivePage(0);
    return TRUE;
}

std::intptr_t CPropertySheet::DoModal() {
    auto& desktop = mfc::Desktop::Current();
    Create(nullptr);
    if (!m_hWnd) return -1;
    // Handlers may destroy the window while the dialog runs, so it is looked up by this handle
    // before each later use.
    const std::uint32_t handle = m_hWnd->handle;
    desktop.EnterModal();
    desktop.Pump();
    if (auto script = desktop.NextModalScript(); script && desktop.FromHandle(handle)) {
        script(*this);
    }
    // A dialog that nobody ended is cancelled, so the call does not wait for input. If the active
    // page refuses the cancel, the result is still IDCANCEL.
    if (desktop.FromHandle(handle) && !m_hWnd->ended) PressButton(PSBTN_CANCEL);
    int result = IDCANCEL;
    if (desktop.FromHandle(handle) && m_hWnd->ended) result = m_hWnd->result;
    desktop.LeaveModal();
    // Page windows go before the sheet's. The page objects stay in the list with their data, so
    // the caller can read them after the dialog closes.
    for (CPropertyPage* page : pages_) {
        if (page->m_hWnd) page->DestroyWindow();
    }
    if (desktop.FromHandle(handle)) DestroyWindow();
    // Without this, a second run would take the old index as already shown and skip activating
    // that page.
    active_ = -1;
    return result;
}

void CPropertySheet::EndDialog(int result) {
    if (!m_hWnd) return;
    // Marks the dialog as finished and hides it; the window itself stays so that DoModal can read
    // the result before destroying it.
    m_hWnd->ended = true;
    m_hWnd->result = result;
    m_hWnd->visible = false;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
    return SetActivePage(GetPageIndex(page));
}

BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* next = GetPage(index);
    if (!next || !m_hWnd) return FALSE;
    if (index == active_) return TRUE;
    CPropertyPage* current = GetActivePage();
    // The page being left is asked first, so a failed validation stops the switch before anything
    // has changed.
    if (current && current->m_hWnd && !current->OnKillActive()) return FALSE;
    // A missing template ends the switch here, with the old page still visible and still active.
    if (!CreatePageWindow(next)) return FALSE;
    if (current && current->m_hWnd) current->m_hWnd->visible = false;
    // Set before OnSetActive runs, so a page that asks for the active page in its handler gets
    // itself.
    active_ = index;
    next->m_hWnd->visible = true;
    UpdateTabs();
    // With no earlier page to return to, a refusal is passed over and the new page stays shown.
    if (!next->OnSetActive() && current && current->m_hWnd) {
        // The page declined to be shown; the sheet stays where it was.
        next->m_hWnd->visible = false;
        // The index is looked up again rather than saved, since OnSetActive may have added or
        // removed pages.
        active_ = GetPageIndex(current);
        current->m_hWnd->visible = true;
        UpdateTabs();
        return FALSE;
    }
    return TRUE;
}

void CPropertySheet::PageChanged(CPropertyPage* page, bool changed) {
    auto it = std::find(changed_.begin(), changed_.end(), page);
    // A page is listed once however often it reports a change, so a single erase is enough to
    // clear it.
    if (changed && it == changed_.end()) changed_.push_back(page);
    if (!changed && it != changed_.end()) changed_.erase(it);
    UpdateApplyButton();
}

void CPropertySheet::UpdateTabs() {
    mfc::Window* tab = m_hWnd ? m_hWnd->FindChild(AFX_IDC_TAB_CONTROL) : nullptr;
    if (!tab) return;
    // A tab for every page, shown or not, titled with its template's caption.
    tab->items.clear();
    const ResourceModule* module = AfxGetResourceHandle();
    for (CPropertyPage* page : pages_) {
        const DialogTemplate* dialog =
            module ? module->FindDialog(static_cast<int>(page->GetTemplateId())) : nullptr;
        // A page with a window shows that window's current text; one not created yet falls back to
        // its template's caption, or to an empty title without a template.
        tab->items.push_back(page->m_hWnd ? page->m_hWnd->text
                                          : (dialog ? dialog->caption : std::string()));
    }
    tab->curSel = active_;
}

void CPropertySheet::UpdateApplyButton() {
    if (!m_hWnd) return;
    // The button is absent under PSH_NOAPPLYNOW; the changed list is kept all the same.
    if (mfc::Window* apply = m_hWnd->FindChild(ID_APPLY_NOW)) apply->enabled = !changed_.empty();
}

bool CPropertySheet::IsApplyEnabled() const {
    const mfc::Window* apply = m_hWnd ? m_hWnd->FindChild(ID_APPLY_NOW) : nullptr;
    return apply && apply->enabled;
}

bool CPropertySheet::ApplyAll() {
    CPropertyPage* current = GetActivePage();
    // The shown page hands over its controls' values first; if they are invalid, no page is
    // applied.
    if (current && current->m_hWnd && !current->OnKillActive()) return false;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        CPropertyPage* page = pages_[i];
        if (!page->m_hWnd) continue;  // never shown: nothing of it to apply
        if (!page->OnApply()) {
            // Brings up the page that refused, so the user can see what to correct. Pages before
            // it have already been applied, and the changed list is kept, so Apply stays
            // available.
            SetActivePage(static_cast<int>(i));
            return false;
        }
    }
    // Reached when every created page has accepted, so there is nothing left to apply.
    changed_.clear();
    UpdateApplyButton();
    // The current page was left by the apply; it is shown again.
    if (current && current->m_hWnd && GetActivePage() == current) current->OnSetActive();
    return true;
}

void CPropertySheet::Cancel() {
    CPropertyPage* current = GetActivePage();
    // The active page alone may veto the cancel; after that, each page with a window is told to
    // reset.
    if (current && current->m_hWnd && !current->OnQueryCancel()) return;
    for (CPropertyPage* page : pages_) {
        if (page->m_hWnd) page->OnReset();
    }
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::PressButton(int button) {
    if (!m_hWnd || m_hWnd->ended) return FALSE;
    switch (button) {
        case PSBTN_OK:
            // The sheet stays open if a page refuses. The result is TRUE either way: it says that
            // the press was taken, not that the apply succeeded.
            if (ApplyAll()) EndDialog(IDOK);
            return TRUE;
        case PSBTN_APPLYNOW:
            if (!IsApplyEnabled()) return FALSE;
            ApplyAll();
            return TRUE;
        case PSBTN_CANCEL:
            Cancel();
            return TRUE;
        case PSBTN_HELP:
            // Help is passed on to the shown page as a command, so each page can answer with its
            // own topic.
            if (CPropertyPage* page = GetActivePage()) page->SendMessage(WM_COMMAND, IDHELP);
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The sheet's own command handlers get the first chance, so a derived sheet can take over a
    // standard button.
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
            return PressButton(PSBTN_OK);
        case IDCANCEL:
            return PressButton(PSBTN_CANCEL);
        case ID_APPLY_NOW:
            return PressButton(PSBTN_APPLYNOW);
        case IDHELP:
            return PressButton(PSBTN_HELP);
        default:
            return FALSE;
    }
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    // The page index travels in wParam, and a nonzero answer means that the page is now shown.
    if (message == PSM_SETCURSEL) return SetActivePage(static_cast<int>(wParam));
    return 0;
}

BOOL CPropertySheet::IsDialogMessage(const MSG* msg) {
    // GetKeyState is negative while a key is down, so this returns early unless Ctrl is held:
    // Ctrl+Tab and Ctrl+Page Down go forward, Ctrl+Shift+Tab and Ctrl+Page Up back.
    if (!msg || msg->message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0) return FALSE;
    int step = 0;
    if (msg->wParam == VK_TAB) step = GetKeyState(VK_SHIFT) < 0 ? -1 : 1;
    if (msg->wParam == VK_NEXT) step = 1;
    if (msg->wParam == VK_PRIOR) step = -1;
    if (step == 0 || pages_.empty()) return FALSE;
    const int count = GetPageCount();
    // Adding the count keeps the sum from going negative before the remainder. With three pages,
    // going back from 0 gives (0 - 1 + 3) % 3 = 2, and going forward from 2 gives (2 + 1 + 3) % 3
    // = 0.
    SetActivePage(((active_ < 0 ? 0 : active_) + step + count) % count);
    // The key is used up even when the current page refuses to be left, so it does not reach the
    // focused control.
    return TRUE;
}

CMenu* CPropertySheet::GetSystemMenu(BOOL) {
    // The menu is filled while the window is built, so callers get null until then and must check
    // for it.
    return m_hWnd ? &systemMenu_ : nullptr;
}
