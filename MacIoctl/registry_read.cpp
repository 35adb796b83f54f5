/*
 * Reads registry names and values into fixed stack buffers, so an oversized entry is reported
 * instead of being cut short.
 */
#include "MacIoctl/registry_read.h"

#include <algorithm>

namespace airgate {

std::optional<std::string> SubkeyAt(HKEY key, DWORD index) {
    char name[kMaxSubkeyName + 1];
    DWORD chars = sizeof name;
    const LONG result = RegEnumKeyExA(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    // A name over 16 characters gives an empty string, not nullopt, so a caller can skip it and go
    // on to the next index.
    if (result == ERROR_MORE_DATA) return std::string();
    if (result != ERROR_SUCCESS) return std::nullopt;
    return std::string(name, chars < sizeof name ? chars : sizeof name - 1);
}

bool HasValue(HKEY key, const char* name, std::optional<std::string>* text) {
    std::uint8_t data[kMaxValueBytes + 1];
    DWORD size = kMaxValueBytes;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
    if (text != nullptr) {
        text->reset();
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            const auto* begin = reinterpret_cast<const char*>(data);
            // Registry text may be stored without a terminator, so the search for one stops at the
            // stored size.
            const auto* end = begin + (size < kMaxValueBytes ? size : kMaxValueBytes);
            *text = std::string(begin, std::find(begin, end, '\0'));
        }
    }
    return true;
}

std::optional<std::string> ReadText(HKEY key, const char* name) {
    std::optional<std::string> text;
    if (!HasValue(key, name, &text)) return std::nullopt;
    return text;
}

}  // namespace airgate
