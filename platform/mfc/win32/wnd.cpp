#include "platform/mfc/win32/wnd.h"

#include <map>
#include <memory>

namespace {

// The programs are single-threaded: one map of the objects attached to windows, and one of the
// plain objects the framework keeps for other windows it was asked about.
std::map<HWND, CWnd*>& Permanent() {
    static std::map<HWND, CWnd*> map;
    return map;
}
std::map<HWND, std::unique_ptr<CWnd>>& Temporary() {
    static std::map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

// Forgets the kept objects of windows that are gone.
void SweepTemporary() {
    auto& temporary = Temporary();
    for (auto it = temporary.begin(); it != temporary.end();) {
        it = IsWindow(it->first) ? std::next(it) : temporary.erase(it);
    }
}

class CTempWnd : public CWnd {
  public:
    explicit CTempWnd(HWND window) { m_hWnd = window; }
    ~CTempWnd() override { m_hWnd = nullptr; }
};

}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map{nullptr, entries};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map{&CCmdTarget::GetThisMessageMap, entries};
    return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

CWnd::~CWnd() {
    Detach();
}

CWnd* CWndFromPermanent(HWND window) {
    auto it = Permanent().find(window);
    return it != Permanent().end() ? it->second : nullptr;
}

CWnd* CWndFromHandle(HWND window) {
    if (window == nullptr) return nullptr;
    if (CWnd* own = CWndFromPermanent(window)) return own;
    SweepTemporary();
    auto& slot = Temporary()[window];
    if (!slot) slot = std::make_unique<CTempWnd>(window);
    return slot.get();
}

void CWnd::Attach(HWND window) {
    m_hWnd = window;
    if (window != nullptr) {
        Permanent()[window] = this;
        Temporary().erase(window);
    }
}

void CWnd::SubclassAttached() {
    if (m_hWnd == nullptr || superProc_ != nullptr) return;
    superProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxSubclassProc)));
}

void CWnd::Detach() {
    if (m_hWnd == nullptr) return;
    if (superProc_ != nullptr) {
        if (IsWindow(m_hWnd))
            SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
        superProc_ = nullptr;
    }
    auto it = Permanent().find(m_hWnd);
    if (it != Permanent().end() && it->second == this) Permanent().erase(it);
    m_hWnd = nullptr;
}

LRESULT CALLBACK AfxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* object = CWndFromPermanent(window);
    if (object == nullptr || object->superProc_ == nullptr)
        return ::DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        const WNDPROC super = object->superProc_;
        object->Detach();
        return CallWindowProcA(super, window, message, wParam, lParam);
    }
    bool wantsDefault = false;
    const LRESULT result = object->Dispatch(message, wParam, lParam, &wantsDefault);
    return result;
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd != nullptr ? ::GetDlgCtrlID(m_hWnd) : 0;
}

CWnd* CWnd::GetParent() const {
    return m_hWnd != nullptr ? CWndFromHandle(::GetParent(m_hWnd)) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
    return m_hWnd != nullptr ? CWndFromHandle(::GetDlgItem(m_hWnd, id)) : nullptr;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (parent == nullptr || parent->m_hWnd == nullptr) return FALSE;
    HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    if (control == nullptr || CWndFromPermanent(control) != nullptr) return FALSE;
    Attach(control);
    SubclassAttached();
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    HWND window = m_hWnd;
    Detach();
    return window;
}

void CWnd::SetWindowText(std::string_view text) {
    if (m_hWnd != nullptr) ::SetWindowTextA(m_hWnd, std::string(text).c_str());
}

std::string CWnd::GetWindowText() const {
    if (m_hWnd == nullptr) return {};
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(m_hWnd)) + 1, '\0');
    const int length = ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

int CWnd::GetWindowTextLength() const {
    return m_hWnd != nullptr ? ::GetWindowTextLengthA(m_hWnd) : 0;
}

void CWnd::SetDlgItemText(int id, std::string_view text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd* item = GetDlgItem(id);
    return item != nullptr ? item->GetWindowText() : std::string();
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return m_hWnd != nullptr ? ::EnableWindow(m_hWnd, enable) : FALSE;
}
bool CWnd::IsWindowEnabled() const {
    return m_hWnd != nullptr && ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::ShowWindow(int command) {
    return m_hWnd != nullptr ? ::ShowWindow(m_hWnd, command) : FALSE;
}
bool CWnd::IsWindowVisible() const {
    return m_hWnd != nullptr && ::IsWindowVisible(m_hWnd);
}

CWnd* CWnd::SetFocus() {
    return CWndFromHandle(m_hWnd != nullptr ? ::SetFocus(m_hWnd) : ::GetFocus());
}
CWnd* CWnd::GetFocus() {
    return CWndFromHandle(::GetFocus());
}
void CWnd::SetForegroundWindow() {
    if (m_hWnd != nullptr) ::SetForegroundWindow(m_hWnd);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    if (m_hWnd == nullptr) return nullptr;
    return reinterpret_cast<HICON>(::SendMessageA(
        m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

mfc::Rect CWnd::GetClientRect() const {
    RECT rect{};
    if (m_hWnd != nullptr) ::GetClientRect(m_hWnd, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

mfc::Rect CWnd::GetWindowRect() const {
    RECT rect{};
    if (m_hWnd == nullptr) return {};
    ::GetWindowRect(m_hWnd, &rect);
    // A child's place is in its parent's client area, as MoveWindow takes it.
    if (HWND parent = ::GetParent(m_hWnd);
        parent != nullptr && (GetWindowLongA(m_hWnd, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

void CWnd::MoveWindow(const mfc::Rect& rect) {
    if (m_hWnd != nullptr)
        ::MoveWindow(m_hWnd, rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd != nullptr ? ::SendMessageA(m_hWnd, message, wParam, lParam) : 0;
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd != nullptr ? ::PostMessageA(m_hWnd, message, wParam, lParam) : FALSE;
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
    if (m_hWnd == nullptr || id == 0) return 0;
    return ::SetTimer(m_hWnd, id, elapseMs, nullptr);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return m_hWnd != nullptr ? ::KillTimer(m_hWnd, id) : FALSE;
}

int CWnd::MessageBox(std::string_view text, std::string_view caption, UINT type) {
    return ::MessageBoxA(m_hWnd, std::string(text).c_str(), std::string(caption).c_str(), type);
}

void CWnd::WinHelp(DWORD_PTR data, UINT command) {
    ::WinHelpA(m_hWnd, "", command, data);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    HWND window = m_hWnd;
    Detach();
    return ::DestroyWindow(window);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

bool CWnd::DispatchThroughMaps(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
        id = LOWORD(wParam);
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr) return false;
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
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

LRESULT CWnd::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool* wantsDefault) {
    const bool saved = defaultAsked_;
    defaultAsked_ = false;
    const LRESULT result = WindowProc(message, wParam, lParam);
    *wantsDefault = defaultAsked_;
    defaultAsked_ = saved;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const UINT savedMessage = currentMessage_;
    const WPARAM savedWParam = currentWParam_;
    const LPARAM savedLParam = currentLParam_;
    currentMessage_ = message;
    currentWParam_ = wParam;
    currentLParam_ = lParam;
    LRESULT result = 0;
    bool handled = false;
    if (message == WM_COMMAND) {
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
    return DefWindowProc(currentMessage_, currentWParam_, currentLParam_);
}

// A subclassed window's own behaviour is the procedure it had; a dialog's is the dialog
// manager's, which runs once the dialog procedure says it did not take the message.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (superProc_ != nullptr) return CallWindowProcA(superProc_, m_hWnd, message, wParam, lParam);
    defaultAsked_ = true;
    return 0;
}

void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
