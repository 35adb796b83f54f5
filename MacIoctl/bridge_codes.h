// The I/O controls airgate sends: the framework's query on the NT family, the bridge's on Win9x.
#pragma once

#include "platform/win32/windows.h"

constexpr DWORD kQueryGlobalStats = 0x00170002;
constexpr DWORD kBridgeSelectAdapter = 0x0B0B000C;
constexpr DWORD kBridgeReleaseAdapter = 0x0B0B0010;
constexpr DWORD kBridgeListAdapters = 0x0B0B0014;
constexpr DWORD kBridgeListSize = 2048;
