// The basic types (UCHAR, ULONG, BOOLEAN, ...) of code that the drivers and the applets share:
// the framework's in the drivers, the SDK's in user-mode programs on Windows, which may not
// include the DDK's headers. Both name the same types.
#pragma once

#if defined(_WIN32) && defined(VELOR_USER_MODE)
#include <windows.h>
#else
#include "platform/ndis/ndis.h"
#endif
