#include "platform/mfc/wnd.h"

#include "platform/mfc/desktop.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The entry with a null handler ends the table, and the null base below ends the whole chain
    // of maps; the search in DispatchThroughMaps relies on both.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map{nullptr, entries};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    // The base is stored as a function, not as a map pointer, so the base map is built when the
    // search first asks for it and static initialisation order does not matter.
    static const AFX_MSGMAP map{&CCmdTarget::GetThisMessageMap, entries};
    return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// What happens to the window depends on who receives its messages. If another object has taken
// over, only the handle is dropped; a control with a framework object of its own goes back to that
// object; otherwise the record is destroyed along with this object.
CWnd::~CWnd() {
    if (!m_hWnd) return;
    if (m_hWnd->wrapper == this) {
        if (m_hWnd->windowClass == mfc::WindowClass::Control && m_hWnd->ownedWrapper) {
            // A subclassed control outlives the product object that subclassed it.
            m_hWnd->wrapper = m_hWnd->ownedWrapper.get();
        } else if (mfc::Desktop::HasCurrent()) {
            // Cleared before the record is destroyed, so that a message sent meanwhile finds no
            // target instead of an object whose derived part is already gone.
            m_hWnd->wrapper = nullptr;
            mfc::Desktop::Current().DestroyWindowRecord(m_hWnd);
        }
    }
    m_hWnd = nullptr;
}

CWnd* CWndFromHandle(mfc::Window* window) {
    return window ? window->wrapper : nullptr;
}

// Runs the handler before returning, without the queue. A null window or one without an object
// answers 0, which a caller cannot tell from a handler's own 0.
LRESULT SendMessageTo(mfc::Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* target = CWndFromHandle(window);
    return target ? target->WindowProc(message, wParam, lParam) : 0;
}

void NotifyParent(mfc::Window* control, UINT code) {
    if (!control || !control->parent) return;
    SendMessageTo(control->parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(control->id), code),
                  static_cast<LPARAM>(control->handle));
}

// Takes over the messages of the window at once. The record's ownedWrapper is left alone, which is
// what allows UnsubclassWindow to hand the control back later.
void CWnd::Attach(mfc::Window* window) {
    m_hWnd = window;
    if (window) window->wrapper = this;
}

CWnd* CWnd::GetParent() const {
    return m_hWnd ? CWndFromHandle(m_hWnd->parent) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
    return m_hWnd ? CWndFromHandle(m_hWnd->FindChild(id)) : nullptr;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent || !parent->m_hWnd) return FALSE;
    mfc::Window* control = parent->m_hWnd->FindChild(static_cast<int>(id));
    if (!control || control->windowClass != mfc::WindowClass::Control) return FALSE;
    // Refuses a control that another product object already holds, since replacing it would leave
    // that object with a handle but no messages. Subclassing the same control twice fails here
    // too.
    if (control->wrapper && control->wrapper != control->ownedWrapper.get()) return FALSE;
    Attach(control);
    return TRUE;
}

mfc::Window* CWnd::UnsubclassWindow() {
    mfc::Window* window = m_hWnd;
    if (window && window->wrapper == this) window->wrapper = window->ownedWrapper.get();
    m_hWnd = nullptr;
    return window;
}

void CWnd::SetWindowText(std::string_view text) {
    if (!m_hWnd) return;
    m_hWnd->text = std::string(text);
    // Called directly after the text is stored, so a derived class can react to the new text;
    // WM_SETTEXT does not pass through the message maps here.
    DefWindowProc(WM_SETTEXT, 0, 0);
}

std::string CWnd::GetWindowText() const {
    return m_hWnd ? m_hWnd->text : std::string();
}
int CWnd::GetWindowTextLength() const {
    return m_hWnd ? static_cast<int>(m_hWnd->text.size()) : 0;
}

void CWnd::SetDlgItemText(int id, std::string_view text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (!m_hWnd) return FALSE;
    // Read before the change, because the result reports the earlier state: TRUE means the window
    // was disabled.
    const bool wasDisabled = !m_hWnd->enabled;
    m_hWnd->enabled = enable != FALSE;
    // A control that loses its enabled state loses the focus too.
    if (!m_hWnd->enabled && mfc::Desktop::Current().Focus() == m_hWnd) {
        mfc::Desktop::Current().SetFocus(m_hWnd->parent);
    }
    return wasDisabled ? TRUE : FALSE;
}

bool CWnd::IsWindowEnabled() const {
    return m_hWnd && m_hWnd->enabled;
}

BOOL CWnd::ShowWindow(int command) {
    if (!m_hWnd) return FALSE;
    const bool wasVisible = m_hWnd->visible;
    m_hWnd->visible = command != SW_HIDE;
    return wasVisible ? TRUE : FALSE;
}

// A window counts as visible only when its whole chain of parents is, so a shown control on a
// hidden page gives false.
bool CWnd::IsWindowVisible() const {
    for (const mfc::Window* window = m_hWnd; window; window = window->parent) {
        if (!window->visible) return false;
    }
    return m_hWnd != nullptr;
}

CWnd* CWnd::SetFocus() {
    auto& desktop = mfc::Desktop::Current();
    // Fetched before the focus moves, as the previous holder is the return value.
    CWnd* old = CWndFromHandle(desktop.Focus());
    if (m_hWnd) desktop.SetFocus(m_hWnd);
    return old;
}

CWnd* CWnd::GetFocus() {
    return CWndFromHandle(mfc::Desktop::Current().Focus());
}

void CWnd::SetForegroundWindow() {
    mfc::Window* top = m_hWnd;
    while (top && top->parent) top = top->parent;
    mfc::Desktop::Current().SetForeground(top);
}

mfc::Rect CWnd::GetClientRect() const {
    if (!m_hWnd) return {};
    // Client coordinates start at 0,0: a window at left 10, top 20, right 110, bottom 70 gives 0,
    // 0, 100, 50.
    return {0, 0, m_hWnd->rect.Width(), m_hWnd->rect.Height()};
}

mfc::Rect CWnd::GetWindowRect() const {
    return m_hWnd ? m_hWnd->rect : mfc::Rect{};
}

void CWnd::MoveWindow(const mfc::Rect& rect) {
    if (m_hWnd) m_hWnd->rect = rect;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? SendMessageTo(m_hWnd, message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd) return FALSE;
    mfc::Desktop::Current().Post(m_hWnd, message, wParam, lParam);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
    // An identifier of 0 is refused because 0 is also the failure result.
    if (!m_hWnd || id == 0) return 0;
    mfc::Desktop::Current().StartTimer(m_hWnd, id, elapseMs);
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return m_hWnd && mfc::Desktop::Current().StopTimer(m_hWnd, id) ? TRUE : FALSE;
}

int CWnd::MessageBox(std::string_view text, std::string_view caption, UINT type) {
    return mfc::Desktop::Current().ShowMessageBox(std::string(text), std::string(caption), type);
}

void CWnd::WinHelp(DWORD_PTR data, UINT command) {
    mfc::Desktop::Current().RecordHelp({"", command, data});
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    mfc::Window* window = m_hWnd;
    // Both links are cut first. If the record owns this object, the destructor then finds no
    // window and does not try to destroy the record again.
    window->wrapper = nullptr;
    m_hWnd = nullptr;
    mfc::Desktop::Current().DestroyWindowRecord(window);
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Searches for a handler and stops at the first match, so a derived class's entry hides a base
// class's entry for the same message. Returns false with *result untouched when nothing matches.
bool CWnd::DispatchThroughMaps(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
        id = LOWORD(wParam);
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) return false;
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
            // A registered entry is compared through its pointer, and message 0 is excluded so
            // that a number not yet assigned cannot match. Other messages compare by number;
            // WM_COMMAND and WM_NOTIFY also need the same code and an identifier within firstId to
            // lastId, both ends included.
            const bool matches = entry->registered
                                     ? *entry->registered == message && message != 0
                                     : entry->message == message &&
                                           (message != WM_COMMAND && message != WM_NOTIFY
                                                ? true
                                                : entry->code == code && entry->firstId <= id &&
                                                      id <= entry->lastId);
            if (matches) {
                *result = entry->handler(*this, wParam, lParam);
                return true;
            }
        }
    }
    return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers can send further messages to this same window. Saving and restoring the current
    // message lets Default() in the outer handler still see its own parameters after a nested
    // call. The restore writes to members, so the object must outlive its handler.
    const UINT savedMessage = currentMessage_;
    const WPARAM savedWParam = currentWParam_;
    const LPARAM savedLParam = currentLParam_;
    currentMessage_ = message;
    currentWParam_ = wParam;
    currentLParam_ = lParam;
    LRESULT result = 0;
    bool handled = false;
    if (message == WM_COMMAND) {
        // OnCommand has no way to pass a result back, so a handled WM_COMMAND returns 0.
        handled = OnCommand(wParam, lParam) != FALSE;
    } else if (message == WM_NOTIFY) {
        handled = OnNotify(wParam, lParam, &result) != FALSE;
    } else {
        handled = DispatchThroughMaps(message, wParam, lParam, &result);
    }
    if (!handled) result = DefWindowProc(message, wParam, lParam);
    currentMessage_ = savedMessage;
    currentWParam_ = savedWParam;
    currentLParam_ = savedLParam;
    return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    return DispatchThroughMaps(WM_COMMAND, wParam, lParam, &result) ? TRUE : FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return DispatchThroughMaps(WM_NOTIFY, wParam, lParam, result) ? TRUE : FALSE;
}

LRESULT CWnd::Default() {
    // Uses the parameters saved by WindowProc, so it belongs inside a handler, while a message is
    // being processed.
    return DefWindowProc(currentMessage_, currentWParam_, currentLParam_);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

void CWnd::OnTimer(UINT_PTR) {
    // Lets a derived handler chain to its base and reach the window's own behaviour. The original
    // message parameters are used, not the arguments given to this call.
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    if (!m_hWnd) return 0;
    std::uint32_t& slot = bigIcon ? m_hWnd->bigIcon : m_hWnd->smallIcon;
    const HICON old = slot;
    slot = icon;
    return old;
}
