// The dialog framework's Windows face: the window manager's vocabulary comes from the SDK, with
// the few names the framework adds.
#pragma once

#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
// The sheet's Apply button and tab control, as the framework numbers them.
constexpr int ID_APPLY_NOW = 0x3021;
constexpr int AFX_IDC_TAB_CONTROL = 0x3020;
// The first number RegisterWindowMessage gives.
constexpr UINT kFirstRegisteredMessage = 0xC000;
