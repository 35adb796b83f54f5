// Starting and stopping the tray program, and its entry among the programs that start with the
// system.
#pragma once

namespace netcfg {

inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kTrayValue = "AIRTRAY.EXE";

// Starts "AIRTRAY.EXE START" and writes the start-up entry.
void StartTrayProgram();
// Starts "AIRTRAY.EXE STOP" and removes the start-up entry.
void StopTrayProgram();

}  // namespace netcfg
