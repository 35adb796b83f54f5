#include "platform/mfc/desktop.h"

#include <algorithm>
#include <cctype>

#include "platform/mfc/wnd.h"

namespace mfc {

namespace {
// Desktops nest like a stack: each remembers the one before it and puts it back when destroyed, so
// they must be destroyed in reverse order of creation.
Desktop* g_current = nullptr;

std::string Folded(const std::string& text) {
    std::string folded = text;
    // The cast to unsigned char matters, since tolower is undefined for negative values other than
    // EOF.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}
}  // namespace

Window* Window::FindChild(int childId) {
    // All direct children are tried before any grandchild, so a control of this window wins over
    // one with the same id inside a nested page.
    for (auto& child : children) {
        if (child->id == childId) return child.get();
    }
    for (auto& child : children) {
        if (Window* found = child->FindChild(childId)) return found;
    }
    return nullptr;
}

Desktop::Desktop(vm::Scheduler& scheduler) : scheduler_(scheduler), previous_(g_current) {
    g_current = this;
}

Desktop::~Desktop() {
    for (auto& [key, timer] : timers_) scheduler_.Cancel(timer.event);
    timers_.clear();
    // A program's window still open when the desktop goes was never destroyed: a fault. It goes
    // with the desktop all the same; its framework object is detached first so that no message
    // reaches it.
    for (const auto& window : topLevel_)
        open_.Rename(win32::Ledger::Kind::Window, window->handle, "\"" + window->text + "\"");
    for (const std::string& leak : open_.TakeLeaks(nullptr)) win32::ReportFault(leak);
    while (!topLevel_.empty()) DestroyWindowRecord(topLevel_.back().get());
    g_current = previous_;
}

Desktop& Desktop::Current() {
    return *g_current;
}
bool Desktop::HasCurrent() {
    return g_current != nullptr;
}

void Desktop::SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

Window* Desktop::CreateWindowRecord(Window* parent) {
    auto window = std::make_unique<Window>();
    window->handle = nextHandle_++;
    window->parent = parent;
    Window* raw = window.get();
    windows_[raw->handle] = raw;
    if (parent) {
        parent->children.push_back(std::move(window));
    } else {
        open_.Open(win32::Ledger::Kind::Window, raw->handle, "", "");
        topLevel_.push_back(std::move(window));
    }
    return raw;
}

void Desktop::ForgetWindow(Window* window) {
    // Children go first, while the tree is still whole, so no handle, timer or focus pointer into
    // the subtree remains.
    for (auto& child : window->children) ForgetWindow(child.get());
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == window->handle) {
            scheduler_.Cancel(it->second.event);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    tray_.ForgetOwner(window->handle);
    if (focus_ == window) focus_ = nullptr;
    if (foreground_ == window) foreground_ = nullptr;
    // Only a wrapper still attached to this very window is detached; one that has since moved to
    // another window keeps it.
    if (window->wrapper && window->wrapper->m_hWnd == window) window->wrapper->m_hWnd = nullptr;
    if (window->ownedWrapper) window->ownedWrapper->m_hWnd = nullptr;
    window->wrapper = nullptr;
    windows_.erase(window->handle);
}

void Desktop::DestroyWindowRecord(Window* window) {
    if (window->parent == nullptr) open_.Close(win32::Ledger::Kind::Window, window->handle);
    ForgetWindow(window);
    auto& siblings = window->parent ? window->parent->children : topLevel_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [window](const auto& owned) { return owned.get() == window; });
    if (it != siblings.end()) siblings.erase(it);
}

Window* Desktop::FromHandle(std::uint32_t handle) const {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<Window*> Desktop::TopLevelWindows() const {
    std::vector<Window*> result;
    for (const auto& window : topLevel_) result.push_back(window.get());
    return result;
}

void Desktop::SetFocus(Window* window) {
    if (window == focus_) return;
    Window* old = focus_;
    // Changed before either message is sent, so a handler that asks for the focus already sees the
    // new window.
    focus_ = window;
    if (old) SendMessageTo(old, WM_KILLFOCUS, 0, 0);
    // The old window's handler may have moved the focus on; only a focus still here is told.
    if (window && focus_ == window) SendMessageTo(window, WM_SETFOCUS, 0, 0);
}

void Desktop::Post(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return;
    queue_.push_back({window->handle, message, wParam, lParam});
}

void Desktop::Pump() {
    // A handler that pumps again returns at once; the outer loop delivers whatever was queued.
    // Wait lifts this guard on purpose.
    if (pumping_) return;
    pumping_ = true;
    while (!queue_.empty()) {
        // Copied and removed before delivery, because the handler may post more messages or run a
        // nested Wait that empties the queue.
        Posted posted = queue_.front();
        queue_.pop_front();
        Window* window = FromHandle(posted.handle);
        if (posted.message == WM_TIMER) {
            auto it = timers_.find({posted.handle, posted.wParam});
            if (it == timers_.end()) continue;  // killed while its tick waited
            // Cleared before the handler runs, so a tick that falls due during a long handler can
            // be queued again.
            it->second.queued = false;
        }
        if (window) SendMessageTo(window, posted.message, posted.wParam, posted.lParam);
    }
    pumping_ = false;
}

void Desktop::ArmTimer(const TimerKey& key) {
    Timer& timer = timers_[key];
    timer.event =
        scheduler_.After(timer.elapseMs * vm::kMillisecond, vm::EventKind::Dispatch, [this, key] {
            // Looked up afresh by key, since the timer may have been stopped since it was armed.
            auto it = timers_.find(key);
            if (it == timers_.end()) return;
            // At most one tick per timer waits. If 350 ms pass without pumping, a 100 ms timer
            // falls due three times but leaves a single WM_TIMER.
            if (!it->second.queued) {
                it->second.queued = true;
                queue_.push_back({key.first, WM_TIMER, key.second, 0});
            }
            ArmTimer(key);
        });
}

void Desktop::StartTimer(Window* window, UINT_PTR id, UINT elapseMs) {
    TimerKey key{window->handle, id};
    auto it = timers_.find(key);
    // Restarting a timer cancels its pending event first; otherwise two chains of events would
    // tick for the same key.
    if (it != timers_.end()) scheduler_.Cancel(it->second.event);
    // A zero period would tick without end at one instant; the window manager raises it too.
    timers_[key].elapseMs = std::max<UINT>(elapseMs, 10);
    ArmTimer(key);
}

bool Desktop::StopTimer(Window* window, UINT_PTR id) {
    auto it = timers_.find({window->handle, id});
    if (it == timers_.end()) return false;
    // A tick already in the queue is not removed here; Pump discards it because the timer's entry
    // is gone.
    scheduler_.Cancel(it->second.event);
    timers_.erase(it);
    return true;
}

bool Desktop::TimerRunning(const Window* window, UINT_PTR id) const {
    return timers_.count({window->handle, id}) != 0;
}

void Desktop::Wait(UINT ms) {
    // A wait is a message loop of its own: inside a handler (a modal dialog opened by a posted
    // message) it delivers the messages that arrive meanwhile, as a nested modal loop does.
    const bool outer = pumping_;
    pumping_ = false;
    const vm::Nanoseconds end = scheduler_.Now() + ms * vm::kMillisecond;
    Pump();
    while (scheduler_.Now() < end) {
        // Stops as soon as a message is queued, so it is handled at its own instant and not at the
        // end of the wait. Wait(100) with a 30 ms timer pumps at 30, 60 and 90, then runs the last
        // 10 ms. The loop test keeps the remaining time from going below zero when a handler
        // itself advances the clock past the end.
        scheduler_.RunUntil([this] { return !queue_.empty(); }, end - scheduler_.Now());
        Pump();
    }
    pumping_ = outer;
}

UINT Desktop::RegisterWindowMessage(const std::string& name) {
    if (name.empty()) return 0;
    const std::string key = Folded(name);
    auto it = registered_.find(key);
    if (it != registered_.end()) return it->second;
    // Names are never removed, so the count of known names gives the next free number: the first
    // name gets the base value, the second the base plus one.
    const UINT number = kFirstRegisteredMessage + static_cast<UINT>(registered_.size());
    registered_[key] = number;
    return number;
}

void Desktop::Broadcast(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers may open or close windows, which would upset a walk over the live list. Windows
    // closed meanwhile are skipped, and those opened meanwhile are not told.
    std::vector<std::uint32_t> handles;
    for (const auto& window : topLevel_) handles.push_back(window->handle);
    for (std::uint32_t handle : handles) {
        if (Window* window = FromHandle(handle)) SendMessageTo(window, message, wParam, lParam);
    }
}

namespace {
int DefaultAnswer(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
    };
    // The type's low bits pick the row and its default-button bits the column. MB_YESNO with
    // MB_DEFBUTTON2 gives row 4, column 1: IDNO. Rows with fewer than three buttons repeat the
    // last one, and a fourth default button counts as the third.
    const UINT kind = type & MB_TYPEMASK;
    if (kind >= std::size(kButtons)) return IDOK;
    const UINT which = (type & MB_DEFMASK) >> 8;
    return kButtons[kind][std::min<UINT>(which, 2)];
}
}  // namespace

int Desktop::ShowMessageBox(const std::string& text, const std::string& caption, UINT type) {
    int answer = DefaultAnswer(type);
    // A scripted answer is returned as it is, without a check that the box has such a button.
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    messageBoxes_.push_back({caption, text, type, answer});
    if (messageBoxHook_) messageBoxHook_(messageBoxes_.back());
    return answer;
}

void Desktop::SetKeyDown(UINT key, bool down) {
    auto it = std::find(keysDown_.begin(), keysDown_.end(), key);
    // The list acts as a set: a repeated key-down adds nothing, so a single key-up releases the
    // key.
    if (down && it == keysDown_.end()) keysDown_.push_back(key);
    if (!down && it != keysDown_.end()) keysDown_.erase(it);
}

bool Desktop::IsKeyDown(UINT key) const {
    return std::find(keysDown_.begin(), keysDown_.end(), key) != keysDown_.end();
}

Desktop::ModalScript Desktop::NextModalScript() {
    // The default script is copied and stays in place for later dialogs, while a queued one is
    // used up.
    if (scripts_.empty()) return defaultScript_;
    ModalScript script = std::move(scripts_.front());
    scripts_.pop_front();
    return script;
}

UINT Desktop::NextMenuChoice() {
    if (menuChoices_.empty()) return 0;
    const UINT choice = menuChoices_.front();
    menuChoices_.pop_front();
    return choice;
}

void Desktop::RecordMenu(ShownMenu menu) {
    menus_.push_back(std::move(menu));
    if (menuHook_) menuHook_(menus_.back());
}

}  // namespace mfc

UINT RegisterWindowMessage(const char* name) {
    // A null name is treated as empty, for which the desktop returns 0 and registers nothing.
    return mfc::Desktop::Current().RegisterWindowMessage(name ? name : "");
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST) {
        mfc::Desktop::Current().Broadcast(message, wParam, lParam);
        return 0;
    }
    return window != nullptr ? SendMessageTo(window, message, wParam, lParam) : 0;
}

int GetSystemMetrics(int index) {
    auto& desktop = mfc::Desktop::Current();
    if (index == SM_CXSCREEN) return desktop.ScreenWidth();
    if (index == SM_CYSCREEN) return desktop.ScreenHeight();
    return 0;
}

short GetKeyState(int key) {
    // With the high bit set the short is negative, so callers can test either the bit or the sign.
    return mfc::Desktop::Current().IsKeyDown(static_cast<UINT>(key)) ? static_cast<short>(0x8000)
                                                                     : static_cast<short>(0);
}

BOOL MessageBeep(UINT type) {
    mfc::Desktop::Current().Beep(type);
    return TRUE;
}

BOOL WinHelpA(mfc::Window*, const char* helpFile, UINT command, DWORD_PTR data) {
    if (helpFile == nullptr) return FALSE;
    mfc::Desktop::Current().RecordHelp({helpFile, command, data});
    return TRUE;
}

int AfxMessageBox(std::string_view text, UINT type) {
    return mfc::Desktop::Current().ShowMessageBox(std::string(text), "", type);
}

CWaitCursor::CWaitCursor() {
    mfc::Desktop::Current().BeginWaitCursor();
}
CWaitCursor::~CWaitCursor() {
    mfc::Desktop::Current().EndWaitCursor();
}
