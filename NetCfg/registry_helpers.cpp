#include "NetCfg/registry_helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace netcfg {

namespace {

// Closes a key on every path out.
class OpenKey {
  public:
    // With `create` a missing key is made; without it a missing key is a failure. Either way
    // failure shows as a null get(), which users of the class must test.
    OpenKey(HKEY root, const std::string& path, REGSAM access, bool create) {
        const LONG result =
            create ? RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     access, nullptr, &key_, nullptr)
                   : RegOpenKeyExA(root, path.c_str(), 0, access, &key_);
        if (result != ERROR_SUCCESS) key_ = nullptr;
    }
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// Text values only: a number or binary stored under a text's name is not a text.
bool ReadTextOfAtMost(HKEY root, const std::string& path, const std::string& name,
                      std::size_t chars, std::string& text) {
    const OpenKey key(root, path, KEY_READ, false);
    if (key.get() == nullptr) return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query asks only for type and size, so the buffer can be made to fit.
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::vector<BYTE> data(size);
    if (size != 0 && RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, data.data(),
                                      &size) != ERROR_SUCCESS)
        return false;
    // `size` now holds what the second query delivered, which can be less than the buffer if the
    // value shrank in between.
    std::string read(data.begin(), data.begin() + size);
    read = read.substr(0, read.find('\0'));  // a value may come without its terminator
    text = read.substr(0, chars);
    return true;
}

// A whole number of the given base with optional blanks and sign; 32 bits, either signedness
// (what "%ld" wrote for a value above 2^31 reads back as the same 32 bits).
bool ParseNumber(const std::string& text, int base, DWORD& value) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an earlier ERANGE would otherwise
    // reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(start, &end, base);
    // `end` still at the start means there were no digits, as in an empty text.
    if (end == start || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Anything but blanks after the number rejects the whole text: "12 " is 12, "12x" fails.
    if (*end != '\0') return false;
    // "-1" and "4294967295" both pass and give the same 0xFFFFFFFF.
    if (parsed < -0x80000000LL || parsed > 0xFFFFFFFFLL) return false;
    value = static_cast<DWORD>(parsed);
    return true;
}

// Installers, the system and NT 4 keep numbers as 32-bit binary values, the applet outside NT 4
// as text, and the drivers read both: so must the applet, or it shows defaults and OK writes them.
bool ReadEitherForm(HKEY root, const std::string& path, const std::string& name, int base,
                    DWORD& value) {
    if (ReadDword(root, path, name, value)) return true;
    std::string text;
    if (!ReadText(root, path, name, text)) return false;
    return ParseNumber(text, base, value);
}

}  // namespace

bool NumbersAreBinary() {
    const DWORD version = GetVersion();
    const bool ntFamily = (version & 0x80000000u) == 0;
    // The low byte is the major version. NT 4 therefore uses binary numbers, while Windows 2000,
    // which is 5.0, and the 9x family use text.
    return ntFamily && (version & 0xFF) < 5;
}

bool ReadText(HKEY root, const std::string& path, const std::string& name, std::string& text) {
    return ReadTextOfAtMost(root, path, name, kTextBufferChars, text);
}

bool WriteText(HKEY root, const std::string& path, const std::string& name,
               const std::string& text) {
    const OpenKey key(root, path, KEY_ALL_ACCESS, true);
    if (key.get() == nullptr) return false;
    // The length includes the terminating zero, as the registry expects for REG_SZ.
    return RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool ReadNumber(HKEY root, const std::string& path, const std::string& name, DWORD& value) {
    return ReadEitherForm(root, path, name, 10, value);
}

bool WriteNumber(HKEY root, const std::string& path, const std::string& name, DWORD value) {
    if (NumbersAreBinary()) return WriteDword(root, path, name, value);
    char text[16];
    // Goes through a signed 32-bit value, so 0xFFFFFFFF is written as "-1"; ParseNumber turns it
    // back into the same bits.
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<std::int32_t>(value)));
    return WriteText(root, path, name, text);
}

bool ReadHexNumber(HKEY root, const std::string& path, const std::string& name, DWORD& value) {
    return ReadEitherForm(root, path, name, 16, value);
}

bool WriteHexNumber(HKEY root, const std::string& path, const std::string& name, DWORD value) {
    if (NumbersAreBinary()) return WriteDword(root, path, name, value);
    char text[16];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
    return WriteText(root, path, name, text);
}

bool ReadDword(HKEY root, const std::string& path, const std::string& name, DWORD& value) {
    const OpenKey key(root, path, KEY_READ, false);
    if (key.get() == nullptr) return false;
    DWORD type = REG_NONE;
    BYTE data[4] = {};
    // Goes in as the room available; a value longer than four bytes makes the query fail.
    DWORD size = sizeof data;
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS)
        return false;
    // Four bytes stored as REG_BINARY count as a number too; a shorter value is refused.
    if ((type != REG_DWORD && type != REG_BINARY) || size != sizeof data) return false;
    // Lowest byte first, so 00 03 00 00 gives 0x300. The top byte is widened before its shift
    // because 0x80 << 24 does not fit a signed int.
    value = static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) |
                               (static_cast<DWORD>(data[3]) << 24));
    return true;
}

bool WriteDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
    const OpenKey key(root, path, KEY_ALL_ACCESS, true);
    if (key.get() == nullptr) return false;
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, data, sizeof data) ==
           ERROR_SUCCESS;
}

// Creates the path one level at a time, holding only the newest key open. Returns null on failure
// and also for a path with no named part, since `root` belongs to the caller and is never handed
// back.
HKEY CreateKeyPath(HKEY root, const std::string& path) {
    HKEY current = root;
    bool owned = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        // Leading, trailing and doubled separators give empty parts. Skipping them lets a path
        // such as kProfilesRoot, with its doubled separator, name the same three levels as a
        // single one would.
        if (part.empty()) continue;
        HKEY next = nullptr;
        const LONG result =
            RegCreateKeyExA(current, part.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &next, nullptr);
        // The parent is closed before the result is tested, so a failure leaves no key open.
        // `owned` is false on the first level, which protects the caller's root.
        if (owned) RegCloseKey(current);
        if (result != ERROR_SUCCESS) return nullptr;
        current = next;
        owned = true;
    }
    return owned ? current : nullptr;
}

}  // namespace netcfg
