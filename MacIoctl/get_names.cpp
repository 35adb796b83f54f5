// The exported name lists and the picks from them.
#include <cstring>
#include <string_view>

#include "MacIoctl/enumerate.h"

using airgate::EnumerateOptions;
using airgate::NameList;

namespace {

constexpr char kClassKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";

// Entries already in the list stay and new ones are added behind them. An unsupported platform
// adds nothing.
void Enumerate(int platform, NameList& list, const EnumerateOptions& options) {
    switch (platform) {
        case kPlatformNt4:
            airgate::EnumerateNt4Cards(list, options);
            break;
        case kPlatformWin9x:
            airgate::EnumerateBridgeAdapters(list, options);
            break;
        case kPlatformWin2000:
            airgate::EnumerateClassKey(kClassKey, list, options);
            break;
        default:
            break;
    }
}

// Where the enumeration makes the open test, adapters that open come ahead of those the second
// pass adds. The block returned belongs to the caller, who frees it with MacFreeNames.
char* GetNames(int* count, int* size, bool with_keys, bool include_inactive) {
    NameList list;
    const int platform = ClassifyPlatform();
    Enumerate(platform, list, EnumerateOptions{with_keys, true});
    // The second pass adds the adapters that do not open; those listed already are skipped.
    if (include_inactive && !list.out_of_memory)
        Enumerate(platform, list, EnumerateOptions{with_keys, false});
    // The closing empty string adds one byte to the size but no adapter to the count: the pair
    // "A", "B" takes 2 + 2 + 1 = 5 bytes.
    if (list.count > 0) airgate::AppendString(list, "");
    if (count != nullptr) *count = list.count;
    if (size != nullptr) *size = list.size;
    return list.data;
}

// Copies `text` with its terminator when it fits in `size` bytes.
bool Fits(std::string_view text, DWORD size) {
    // Strictly less leaves room for the terminator: 7 characters need a size of at least 8.
    return text.size() < size;
}

}  // namespace

char* WINAPI MacGetNames(int* count, int* size) {
    return GetNames(count, size, false, false);
}

char* WINAPI MacGetNamesEx(int* count, int* size, bool include_inactive) {
    return GetNames(count, size, true, include_inactive);
}

char* WINAPI MacGetNamesUsingKeys(int* count, int* size, bool include_inactive, const char* markers,
                                  const char* matches) {
    airgate::Markers& current = airgate::CurrentMarkers();
    const airgate::Markers saved = current;
    if (markers != nullptr) current.markers = markers;
    current.matches = matches;
    char* list = MacGetNamesEx(count, size, include_inactive);
    current = saved;
    return list;
}

bool WINAPI MacFindFirstMatch(char* name, DWORD name_size) {
    if (name == nullptr || name_size == 0) return false;
    const std::string_view filter(name, strnlen(name, name_size));
    int count = 0;
    int size = 0;
    char* list = MacGetNames(&count, &size);
    bool found = false;
    const char* at = list;
    for (int i = 0; i < count && !found; ++i) {
        const std::string_view device(at);
        at += device.size() + 1;
        const std::string_view description(at);
        at += description.size() + 1;
        if (description.find(filter) == std::string_view::npos) continue;
        if (Fits(device, name_size)) {
            std::memcpy(name, device.data(), device.size() + 1);
            found = true;
        }
        break;
    }
    MacFreeNames(list);
    return found;
}

bool WINAPI MacFindFirstMatchEx(char* name, DWORD name_size, char* description,
                                DWORD description_size, char* key, DWORD key_size,
                                bool include_inactive) {
    if (name == nullptr || name_size == 0 || description == nullptr || key == nullptr) return false;
    const std::string_view wanted(name, strnlen(name, name_size));
    const std::string_view filter =
        description_size == 0
            ? std::string_view()
            : std::string_view(description, strnlen(description, description_size));
    int count = 0;
    int size = 0;
    char* list = MacGetNamesEx(&count, &size, include_inactive);
    bool found = false;
    const char* at = list;
    for (int i = 0; i < count; ++i) {
        const std::string_view device(at);
        at += device.size() + 1;
        const std::string_view text(at);
        at += text.size() + 1;
        const std::string_view path(at);
        at += path.size() + 1;
        const bool chosen =
            wanted.empty() ? text.find(filter) != std::string_view::npos : device == wanted;
        if (!chosen) continue;
        if (Fits(device, name_size) && Fits(text, description_size) && Fits(path, key_size)) {
            std::memcpy(name, device.data(), device.size() + 1);
            std::memcpy(description, text.data(), text.size() + 1);
            std::memcpy(key, path.data(), path.size() + 1);
            found = true;
        }
        break;
    }
    MacFreeNames(list);
    return found;
}
