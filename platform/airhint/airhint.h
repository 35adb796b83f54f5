// airhint, the applets' context-help library ("AIRHINT.DLL"): CSHInitialize names the help file
// the applets' help requests go to, and the library holds the help text behind each control.
#pragma once

#include <optional>
#include <string>

namespace airhint {

inline constexpr const char* kFileName = "AIRHINT.DLL";

// The library's export: takes the help file and a mode (the applets pass 1). Returns nonzero on
// success; an empty or missing file name is refused.
extern "C" int CSHInitialize(const char* helpFile, int mode);

// What the last successful CSHInitialize set, for the help viewer.
std::optional<std::string> InitialisedHelpFile();
int InitialisedMode();
// Forgets the initialisation, as unloading the library does.
void Unload();

// The context help text for control `controlId` of the applets' dialogs, or none.
std::optional<std::string> HelpText(int controlId);

}  // namespace airhint
