// The exports a setup program calls by name to install or remove the adapter's network
// component through the system's network setup library "NETCFG.DLL", which is loaded for each
// call and released before it returns.
#pragma once

#include "platform/win32/windows.h"

namespace netcfg {

// The statuses of both exports besides the setup library's own.
inline constexpr DWORD kWrongSystem = 1151;        // called on Windows 9x
inline constexpr DWORD kMissingText = 87;          // no component text
inline constexpr DWORD kNoSetupLibrary = 1157;     // "NETCFG.DLL" did not load
inline constexpr DWORD kSetupLibraryLacks = 1154;  // a function it needs is missing

}  // namespace netcfg

// Setup programs call both with the standard convention (the exports carry the decorated names
// _InstallAndBindAdapter@16 and _RemoveAndUnbindAdapter@16).
// Installs the component named by the text's last word (the part before the last space is
// passed as the second component text); the second and fourth arguments are not used.
extern "C" DWORD WINAPI InstallAndBindAdapter(const void* parent, DWORD unused1, const char* text,
                                              DWORD unused2);
// Removes the component the text names.
extern "C" DWORD WINAPI RemoveAndUnbindAdapter(const void* parent, DWORD unused1, const char* text,
                                               DWORD unused2);
