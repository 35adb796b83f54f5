// CWnd and CCmdTarget on Windows: a framework object attached to a real window. Messages reach
// the object through its window procedure (a dialog procedure for dialogs and pages, a subclass
// for controls and the sheet), then the message maps, then the window's own behaviour.
#pragma once

#include <string>
#include <string_view>

#include "platform/mfc/message_map.h"
#include "platform/mfc/win32/resources.h"
#include "platform/mfc/win32/winuser.h"

namespace mfc {
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
}  // namespace mfc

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

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int id) const;
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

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
    HICON SetIcon(HICON icon, BOOL bigIcon);
    mfc::Rect GetClientRect() const;
    mfc::Rect GetWindowRect() const;
    void MoveWindow(const mfc::Rect& rect);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);
    int MessageBox(std::string_view text, std::string_view caption = {}, UINT type = MB_OK);
    void WinHelp(DWORD_PTR data, UINT command = 0);

    virtual BOOL DestroyWindow();
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The window procedure's entry: runs WindowProc and says whether the window's own
    // behaviour was asked for (Default) and not yet given.
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool* wantsDefault);

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    void OnTimer(UINT_PTR id);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnSysCommand(UINT id, LPARAM lParam);

    // Attaches to `window` (the object stays the caller's); a window procedure of its own
    // replaces the window's, which gives the window's own behaviour.
    void Attach(HWND window);
    void SubclassAttached();
    void Detach();

  private:
    friend LRESULT CALLBACK AfxSubclassProc(HWND, UINT, WPARAM, LPARAM);
    bool DispatchThroughMaps(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    WNDPROC superProc_ = nullptr;
    bool defaultAsked_ = false;
    UINT currentMessage_ = 0;
    WPARAM currentWParam_ = 0;
    LPARAM currentLParam_ = 0;
};

// The framework object attached to `window`, or null.
CWnd* CWndFromPermanent(HWND window);
// The object for `window`: its own, or one the framework keeps for it while it lives.
CWnd* CWndFromHandle(HWND window);
LRESULT CALLBACK AfxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
