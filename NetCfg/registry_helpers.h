// The registry helpers both applets use. Each opens the key per call (a path relative to the
// root key, empty for the root key itself), closes it again and reports success as true or false.
// A value that cannot be read leaves the caller's value as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/windows.h"

namespace netcfg {

// Texts are read into a buffer of 259 characters and a terminator; longer texts are cut there.
constexpr std::size_t kTextBufferChars = 259;

bool ReadText(HKEY root, const std::string& path, const std::string& name, std::string& text);
// Creates the key when needed and writes the text with its terminator.
bool WriteText(HKEY root, const std::string& path, const std::string& name,
               const std::string& text);

// Numbers are written as decimal text, except on Windows NT 4, where they are 32-bit binary
// values; either form is read on every system.
bool ReadNumber(HKEY root, const std::string& path, const std::string& name, DWORD& value);
bool WriteNumber(HKEY root, const std::string& path, const std::string& name, DWORD value);
// As the number helpers, with upper-case hexadecimal text.
bool ReadHexNumber(HKEY root, const std::string& path, const std::string& name, DWORD& value);
bool WriteHexNumber(HKEY root, const std::string& path, const std::string& name, DWORD value);
// A 32-bit binary value, on every system.
bool ReadDword(HKEY root, const std::string& path, const std::string& name, DWORD& value);
bool WriteDword(HKEY root, const std::string& path, const std::string& name, DWORD value);

// Creates `path` one component at a time; the last key (the caller closes it), or null at the
// first component that cannot be created.
HKEY CreateKeyPath(HKEY root, const std::string& path);

// Windows NT 4: an NT-family system whose major version is below 5.
bool NumbersAreBinary();

}  // namespace netcfg
