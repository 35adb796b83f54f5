// The whole system on the lab machine: airpanel ("AIRPANEL.CPL"), airtray ("AIRTRAY.EXE"), the
// resource and help libraries installed beside airgate and the drivers, and a person who works
// them by the scenario's steps, with pictures of the screen when asked.
#pragma once

#include <string>

#include "lab/lab_session.h"

namespace lab {

// Installs the applets' libraries on the machine's user mode (the tray program is installed by
// the run, which starts it at the person's message loop).
void InstallApplets(win32::System& system);

// Starts the adapters and runs the session to its end with the person's steps; pictures of the
// open windows and the tray go into `screenshots` at every step and whenever the tray icon
// changes (none when empty). False with `error` when the folder cannot be made.
bool RunWithPerson(Session& session, const std::string& screenshots, std::string& error);

// The machine's registry from a .reg file, and HKEY_LOCAL_MACHINE to one.
bool LoadRegistryFile(Session& session, const std::string& path, std::string& error);
bool SaveRegistryFile(Session& session, const std::string& path, std::string& error);

}  // namespace lab
