// CWnd and CCmdTarget: the framework object attached to a window, message dispatch through the
// message maps, and the window services the applets use (text, state, focus, timers, messages).
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/wnd.h"
#else

#include <string>
#include <string_view>

#include "platform/mfc/message_map.h"
#include "platform/mfc/notification_area.h"
#include "platform/mfc/window.h"
#include "platform/mfc/winuser.h"

class CCmdTarget {
  public:
    virtual ~CCmdTarget() = default;

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    mfc::Window* m_hWnd = nullptr;

    mfc::Window* GetSafeHwnd() const { return m_hWnd; }
    int GetDlgCtrlID() const { return m_hWnd ? m_hWnd->id : 0; }
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int id) const;
    // Makes this object the one messages of control `id` of `parent` go to.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    // Detaches from the window; the framework's own object takes over again.
    mfc::Window* UnsubclassWindow();

    void SetWindowText(std::string_view text);
    std::string GetWindowText() const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, std::string_view text);
    std::string GetDlgItemText(int id) const;

    BOOL EnableWindow(BOOL enable = TRUE);
    bool IsWindowEnabled() const;
    BOOL ShowWindow(int command);
    bool IsWindowVisible() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void SetForegroundWindow();
    // Sets the window's big or small icon; the previous one.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    mfc::Rect GetClientRect() const;
    // The window's place: on the screen for a top-level window, else in its parent.
    mfc::Rect GetWindowRect() const;
    void MoveWindow(const mfc::Rect& rect);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);
    int MessageBox(std::string_view text, std::string_view caption = {}, UINT type = MB_OK);
    // WinHelp: passed to the desktop's help viewer.
    void WinHelp(DWORD_PTR data, UINT command = 0);

    virtual BOOL DestroyWindow();
    // The message loop offers every keyboard message to the top-level window first; true when
    // the window took it.
    virtual BOOL PreTranslateMessage(MSG* msg);

    // Every message to the window goes through here: the message maps first, then the
    // window's own behaviour.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The window's own handling of the message being processed.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    void OnTimer(UINT_PTR id);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnSysCommand(UINT id, LPARAM lParam);

    // Attaches to a window without owning the object.
    void Attach(mfc::Window* window);

  private:
    bool DispatchThroughMaps(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    UINT currentMessage_ = 0;
    WPARAM currentWParam_ = 0;
    LPARAM currentLParam_ = 0;
};

// The framework object for window `window`, or null.
CWnd* CWndFromHandle(mfc::Window* window);
LRESULT SendMessageTo(mfc::Window* window, UINT message, WPARAM wParam, LPARAM lParam);
// Tells the parent of `control` about a notification in a WM_COMMAND.
void NotifyParent(mfc::Window* control, UINT code);

#endif  // _WIN32
