// Bounded registry reads for enumeration: names up to 16 characters, values up to 256 bytes.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/windows.h"

namespace airgate {

constexpr DWORD kMaxSubkeyName = 16;
constexpr DWORD kMaxValueBytes = 256;

// The subkey at `index`: its name, empty when the name is too long; nullopt after the last one.
std::optional<std::string> SubkeyAt(HKEY key, DWORD index);
// A text value of at most 256 bytes, up to its first terminator; nullopt when it is missing, of
// another type or too long.
std::optional<std::string> ReadText(HKEY key, const char* name);
// Whether the key has the value (data of at most 256 bytes), and its data as text when it is one.
bool HasValue(HKEY key, const char* name, std::optional<std::string>* text = nullptr);

}  // namespace airgate
