#include "NetCfg/profile_store.h"

#include <algorithm>
#include <cctype>

namespace netcfg {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

unsigned ProfileCapacity(std::optional<std::uint32_t> maxProfiles) {
    // A missing value or 5 gives 10, 20 stays 20, and 0xFFFFFFFF gives 32.
    if (!maxProfiles || *maxProfiles <= kDefaultProfileCapacity) return kDefaultProfileCapacity;
    return *maxProfiles > kMostProfiles ? kMostProfiles : *maxProfiles;
}

std::string ProfileKeyPath(std::string_view name) {
    return std::string(kProfilesRoot) + "\\" + std::string(name);
}

bool IsProfileKeyPath(std::string_view path) {
    const std::string prefix = ProfileKeyPath("");
    return path.size() > prefix.size() && EqualNoCase(path.substr(0, prefix.size()), prefix);
}

std::string ProfileSlotName(unsigned slot) {
    return std::to_string(slot);
}

void RememberProfile(std::vector<std::string>& list, const std::string& name, unsigned capacity) {
    // Old entries go before the size is checked, so saving a known name again in a full list of 10
    // leaves 9 and pushes no other profile out.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& entry) { return EqualNoCase(entry, name); }),
               list.end());
    if (!list.empty() && list.size() >= capacity) list.pop_back();
    list.insert(list.begin(), name);
}

std::string BuildKeyText(const std::array<std::string, 4>& keys, unsigned keyLength) {
    const std::size_t slot = 2 * static_cast<std::size_t>(keyLength);
    // With L = 5 a slot is 10 characters and the text 40, so key 1 fills positions 10 to 19. A
    // shorter key keeps the '0's behind it: "AB" in its slot reads "AB00000000".
    std::string text(4 * slot, '0');
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // A key is exactly 2L digits by the time it is stored; anything longer is cut to its slot.
        text.replace(k * slot, std::min(keys[k].size(), slot), keys[k].substr(0, slot));
    }
    return text;
}

std::array<std::string, 4> SplitKeyText(std::string_view text, unsigned keyLength) {
    const std::size_t slot = 2 * static_cast<std::size_t>(keyLength);
    std::array<std::string, 4> keys;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // A text of 25 characters with L = 5 yields keys 0 and 1; key 2 would need 30 and stays
        // empty.
        if (text.size() >= (k + 1) * slot) keys[k] = std::string(text.substr(k * slot, slot));
    }
    return keys;
}

std::vector<std::uint8_t> HexPairsToBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Only whole pairs are taken: "ABC" gives the single byte 0xAB.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        if (text[i] == '\0' || text[i + 1] == '\0') break;
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        // A pair that is not hexadecimal counts as zero digits, as a missing digit does.
        bytes.push_back(
            static_cast<std::uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low)));
    }
    return bytes;
}

std::string BytesToUpperHex(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0x5C becomes "5C", the order HexPairsToBytes reads.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace netcfg
