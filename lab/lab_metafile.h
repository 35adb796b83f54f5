// airlab metafile FILE: writes the firmware metafile built into the drivers to a file.
#pragma once

#include <string>

namespace lab {

// Returns the process exit status; says what went wrong on stderr.
int WriteBuiltinMetafile(const std::string& path);

}  // namespace lab
