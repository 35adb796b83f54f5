// The headless desktop: the one user and screen of a test or lab run. It owns every window,
// queues posted messages and window timers on the machine's virtual time, records message boxes
// and answers them from a script, and runs modal dialogs by handing them to the next scripted
// person, who reads, types, selects and clicks in them as a person would.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/desktop.h"
#else

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/scheduler.h"
#include "platform/mfc/notification_area.h"
#include "platform/mfc/window.h"
#include "platform/mfc/winuser.h"
#include "platform/win32/ledger.h"

class CWnd;

namespace mfc {

struct MessageBoxRecord {
    std::string caption;
    std::string text;
    UINT type = 0;
    int answer = 0;
};

// A popup menu as the person saw it, and the command chosen from it (0: dismissed).
struct ShownMenu {
    std::vector<MenuItemResource> items;
    POINT at;
    UINT choice = 0;
};

struct HelpRecord {
    std::string file;
    UINT command = 0;
    DWORD_PTR data = 0;
};

class Desktop {
  public:
    using ModalScript = std::function<void(CWnd& dialog)>;

    explicit Desktop(vm::Scheduler& scheduler);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The desktop most recently created and still alive.
    static Desktop& Current();
    static bool HasCurrent();

    vm::Scheduler& scheduler() { return scheduler_; }

    // Screen shape: pages pick portrait templates from it.
    void SetScreenSize(int width, int height);
    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }

    // Windows.
    Window* CreateWindowRecord(Window* parent);
    void DestroyWindowRecord(Window* window);
    Window* FromHandle(std::uint32_t handle) const;
    std::vector<Window*> TopLevelWindows() const;
    Window* Focus() const { return focus_; }
    void SetFocus(Window* window);
    Window* Foreground() const { return foreground_; }
    void SetForeground(Window* window) { foreground_ = window; }

    // Messages posted to windows, and window timers: both are delivered by Pump, which runs
    // whenever the person waits or acts, as a message loop would.
    void Post(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
    void Pump();
    void StartTimer(Window* window, UINT_PTR id, UINT elapseMs);
    bool StopTimer(Window* window, UINT_PTR id);
    bool TimerRunning(const Window* window, UINT_PTR id) const;
    // The person waits `ms` of virtual time while messages and timers are delivered.
    void Wait(UINT ms);

    // Registered window messages: the same name (without regard to case) gives the same number.
    UINT RegisterWindowMessage(const std::string& name);
    // Sends `message` to every top-level window.
    void Broadcast(UINT message, WPARAM wParam, LPARAM lParam);

    // Message boxes.
    int ShowMessageBox(const std::string& text, const std::string& caption, UINT type);
    void AnswerNextMessageBox(int answer) { answers_.push_back(answer); }
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return messageBoxes_; }
    void ClearMessageBoxes() { messageBoxes_.clear(); }
    // Told of every message box as it is answered.
    void SetMessageBoxHook(std::function<void(const MessageBoxRecord&)> hook) {
        messageBoxHook_ = std::move(hook);
    }

    // Modal dialogs: each DoModal takes the next script; without one the dialog is closed at
    // once, as by a person who closes it unread.
    void ExpectModal(ModalScript script) { scripts_.push_back(std::move(script)); }
    // The script for a dialog that finds no queued one (none: closed unread).
    void SetDefaultModalScript(ModalScript script) { defaultScript_ = std::move(script); }
    ModalScript NextModalScript();
    std::size_t PendingModalScripts() const { return scripts_.size(); }
    int ModalDepth() const { return modalDepth_; }
    void EnterModal() { ++modalDepth_; }
    void LeaveModal() { --modalDepth_; }

    // Popup menus: each shown menu takes the next scripted choice, a command; without one the
    // person dismisses the menu. A hook sees each menu while it is shown.
    void ChooseFromNextMenu(UINT command) { menuChoices_.push_back(command); }
    UINT NextMenuChoice();
    void RecordMenu(ShownMenu menu);
    const std::vector<ShownMenu>& Menus() const { return menus_; }
    void SetMenuHook(std::function<void(const ShownMenu&)> hook) { menuHook_ = std::move(hook); }

    // The shell's notification area.
    NotificationArea& Tray() { return tray_; }
    const NotificationArea& Tray() const { return tray_; }

    // Keys held down by the person.
    void SetKeyDown(UINT key, bool down);
    bool IsKeyDown(UINT key) const;

    // Beeps, the wait cursor and help requests, recorded for tests.
    void Beep(UINT type) { beeps_.push_back(type); }
    const std::vector<UINT>& Beeps() const { return beeps_; }
    void BeginWaitCursor() {
        ++waitCursorDepth_;
        ++waitCursorShown_;
    }
    void EndWaitCursor() {
        if (waitCursorDepth_ > 0) --waitCursorDepth_;
    }
    int WaitCursorDepth() const { return waitCursorDepth_; }
    int WaitCursorTimesShown() const { return waitCursorShown_; }
    void RecordHelp(HelpRecord record) { help_.push_back(std::move(record)); }
    const std::vector<HelpRecord>& HelpRequests() const { return help_; }

  private:
    struct Posted {
        std::uint32_t handle;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct Timer {
        vm::Scheduler::EventId event = 0;
        UINT elapseMs = 0;
        bool queued = false;  // a WM_TIMER waits in the queue; timers coalesce as they do
    };
    using TimerKey = std::pair<std::uint32_t, UINT_PTR>;

    void ArmTimer(const TimerKey& key);
    void ForgetWindow(Window* window);

    vm::Scheduler& scheduler_;
    Desktop* previous_ = nullptr;
    int screenWidth_ = 800;
    int screenHeight_ = 600;
    std::uint32_t nextHandle_ = 0x10000;
    std::map<std::uint32_t, Window*> windows_;
    std::vector<std::unique_ptr<Window> > topLevel_;
    Window* focus_ = nullptr;
    Window* foreground_ = nullptr;
    std::deque<Posted> queue_;
    std::map<TimerKey, Timer> timers_;
    bool pumping_ = false;
    std::map<std::string, UINT> registered_;
    std::vector<MessageBoxRecord> messageBoxes_;
    std::deque<int> answers_;
    std::function<void(const MessageBoxRecord&)> messageBoxHook_;
    std::deque<ModalScript> scripts_;
    ModalScript defaultScript_;
    int modalDepth_ = 0;
    std::vector<UINT> beeps_;
    std::vector<UINT> keysDown_;
    int waitCursorDepth_ = 0;
    int waitCursorShown_ = 0;
    std::vector<HelpRecord> help_;
    std::deque<UINT> menuChoices_;
    std::vector<ShownMenu> menus_;
    std::function<void(const ShownMenu&)> menuHook_;
    NotificationArea tray_{*this};
    // Top-level windows made and not yet destroyed, with where each was made.
    win32::Ledger open_;
};

}  // namespace mfc

// The free functions of the window manager, on the current desktop.
UINT RegisterWindowMessage(const char* name);
// Sends `message` to `window`, or to every top-level window for HWND_BROADCAST; 0 for no window.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int GetSystemMetrics(int index);
// The high bit is set while `key` is held down.
short GetKeyState(int key);
BOOL MessageBeep(UINT type);
// The help viewer: opens `helpFile` at topic `data` (HELP_CONTEXT) for the window's program.
constexpr UINT HELP_CONTEXT = 0x0001;
BOOL WinHelpA(mfc::Window* window, const char* helpFile, UINT command, DWORD_PTR data);
int AfxMessageBox(std::string_view text, UINT type = MB_OK);

// Shows the wait cursor for its lifetime.
class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

#endif  // _WIN32
