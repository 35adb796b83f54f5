// The packed name lists airgate hands out, and the process-wide marker and match lists.
#pragma once

#include <string>
#include <string_view>

#include "MacIoctl/airgate.h"

namespace airgate {

// A list being built: the heap block, its byte size and the adapter count.
struct NameList {
    char* data = nullptr;
    int size = 0;
    int count = 0;
    bool out_of_memory = false;
};

// Grows the list on the process heap and copies the text with its terminator; false when memory
// runs out (the list stays as it was).
bool AppendString(NameList& list, std::string_view text);
// Whether a device name is already listed (entries of `stride` strings, the name first).
bool Listed(const NameList& list, int stride, std::string_view name, bool ignore_case,
            bool by_prefix);

// The current marker list (names, ended by an empty string) and match list (or null).
struct Markers {
    const char* markers;
    const char* matches;
};
Markers& CurrentMarkers();
constexpr char kDefaultMarkers[] = "AIRGATE\0MacIoctl\0";

// Longest marker or value name read from a caller's list, and longest match list entry.
constexpr std::size_t kMaxMarkerName = 255;
constexpr std::size_t kMaxMatchName = 128;

}  // namespace airgate
