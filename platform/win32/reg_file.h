// The registry as `.reg` text in the REGEDIT4 form that every Windows registry editor imports:
// "[HKEY_LOCAL_MACHINE\...]" sections, "name"="text", "name"=dword:xxxxxxxx, "name"=hex:..,
// hex(2) and hex(7) for expandable and multiple strings, hex(N) for other types, @ for the
// default value. Text is 8-bit, one byte per UTF-16 unit of the store.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace win32 {

// The key at `path` ("HKLM\\Software\\...") and everything below it; empty when it is missing.
std::string SaveRegText(const vm::Registry& registry, const std::string& path);
// Applies the text: sections create keys ("[-...]" deletes one), "name"=- deletes a value. On a
// line it cannot read it stops and returns false, with the line's number and what was expected
// there in `error` ("line 4: expected ...").
bool LoadRegText(vm::Registry& registry, std::string_view text, std::string* error = nullptr);

}  // namespace win32
