// The control panel's applet interface: the messages a control panel sends an applet's CPlApplet
// and the information records it fills (laid out as on 32-bit Windows).
#pragma once

#ifdef _WIN32
// The Windows face: the real SDK header.
#include <windows.h>
// After <windows.h>, which it needs.
#include <cpl.h>
#else

#include <cstdint>

#include "platform/win32/windows.h"

constexpr UINT CPL_INIT = 1;
constexpr UINT CPL_GETCOUNT = 2;
constexpr UINT CPL_INQUIRE = 3;
constexpr UINT CPL_SELECT = 4;
constexpr UINT CPL_DBLCLK = 5;
constexpr UINT CPL_STOP = 6;
constexpr UINT CPL_EXIT = 7;
constexpr UINT CPL_NEWINQUIRE = 8;
constexpr UINT CPL_STARTWPARMS = 9;
constexpr UINT CPL_SETUP = 200;

struct CPLINFO {
    std::int32_t idIcon;
    std::int32_t idName;
    std::int32_t idInfo;
    std::int32_t lData;
};
static_assert(sizeof(CPLINFO) == 16);

struct NEWCPLINFOA {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHelpContext;
    std::int32_t lData;
    std::uint32_t hIcon;  // the icon's resource identifier, 0 for none
    CHAR szName[32];
    CHAR szInfo[64];
    CHAR szHelpFile[128];
};
static_assert(sizeof(NEWCPLINFOA) == 244);

#endif  // _WIN32
