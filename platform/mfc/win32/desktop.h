// The window manager's free functions on Windows are the SDK's; the framework adds its message
// box and wait cursor.
#pragma once

#include <string_view>

#include "platform/mfc/win32/wnd.h"

int AfxMessageBox(std::string_view text, UINT type = MB_OK);

class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

  private:
    HCURSOR previous_ = nullptr;
};
