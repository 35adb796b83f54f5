#include "MacIoctl/name_list.h"

#include <cctype>
#include <cstring>

namespace airgate {

Markers& CurrentMarkers() {
    static Markers markers{kDefaultMarkers, nullptr};
    return markers;
}

bool AppendString(NameList& list, std::string_view text) {
    // Size 5 plus "ab" gives 8: the text goes to 5 and 6, the terminator to 7.
    const std::size_t grown = static_cast<std::size_t>(list.size) + text.size() + 1;
    void* block = list.data == nullptr ? HeapAlloc(GetProcessHeap(), 0, grown)
                                       : HeapReAlloc(GetProcessHeap(), 0, list.data, grown);
    if (block == nullptr) {
        // A failed HeapReAlloc leaves the old block valid, so the list keeps its data and size.
        list.out_of_memory = true;
        return false;
    }
    list.data = static_cast<char*>(block);
    if (!text.empty()) std::memcpy(list.data + list.size, text.data(), text.size());
    list.data[grown - 1] = '\0';
    list.size = static_cast<int>(grown);
    return true;
}

// Compares only the first of each adapter's `stride` strings. By prefix, a listed "AB12" matches
// the name "AB", but a listed "AB" does not match "AB12".
bool Listed(const NameList& list, int stride, std::string_view name, bool ignore_case,
            bool by_prefix) {
    const char* at = list.data;
    const char* end = list.data + list.size;
    for (int entry = 0; entry < list.count && at < end; ++entry) {
        const std::string_view listed(at);
        bool same = false;
        if (by_prefix) {
            same = listed.substr(0, name.size()) == name;
        } else if (ignore_case) {
            same = listed.size() == name.size() &&
                   std::equal(listed.begin(), listed.end(), name.begin(), [](char a, char b) {
                       return std::toupper(static_cast<unsigned char>(a)) ==
                              std::toupper(static_cast<unsigned char>(b));
                   });
        } else {
            same = listed == name;
        }
        if (same) return true;
        for (int s = 0; s < stride && at < end; ++s) at += std::strlen(at) + 1;
    }
    return false;
}

}  // namespace airgate

void WINAPI MacFreeNames(char* list) {
    if (list != nullptr) HeapFree(GetProcessHeap(), 0, list);
}
