// airtray's program entry: one running copy (a second start passes "STOP" or "START" on to it
// and ends), the resource and help libraries, and the hidden tray window run modally.
#pragma once

#include <string>

#include "platform/win32/windows.h"

namespace netstat {

inline constexpr const char* kProgramFile = "AIRTRAY.EXE";
inline constexpr const char* kInstanceLockName = "Tessavo Status Tray Applet";
inline constexpr const char* kStopMessageName = "AIRTRAY.EXE STOP";
inline constexpr const char* kStartMessageName = "AIRTRAY.EXE START";
inline constexpr const char* kTaskbarCreatedName = "TaskbarCreated";
inline constexpr const char* kTrayHelpFile = "AIRTRAY.hlp";

// The program's main: runs until the tray window ends; the exit code (0).
DWORD TrayMain(const std::string& commandLine);

}  // namespace netstat
