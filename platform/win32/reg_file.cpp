/*
 * Writes a registry subtree as REGEDIT4 text and applies such text to a registry. Saving walks the
 * keys depth first and picks for each value the most readable form that fits its bytes, falling
 * back to typed hex. Loading splits the text into lines, joins continued ones and keeps a current
 * key, set by a [key] line, that the value lines after it change. Both directions translate
 * between the store's short root names and the long ones in the file, and between stored UTF-16
 * and the file's 8-bit text, so a change to one side usually needs its counterpart in the other.
 */
#include "platform/win32/reg_file.h"

#include <cstdio>
#include <vector>

namespace win32 {

namespace {

// The header that saving writes; loading takes kHeader5 as well.
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

// One root under its two names: `store` begins paths inside the registry, `text` begins key names
// in the file.
struct Root {
    std::string_view store;
    std::string_view text;
};
constexpr Root kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKU", "HKEY_USERS"}};

std::string ToText(std::string_view path) {
    for (const Root& r : kRoots) {
        // The prefix must end the path or be followed by a backslash, so HKLM\Software becomes
        // HKEY_LOCAL_MACHINE\Software while a name such as HKLMX is left alone. A path under no
        // known root is returned unchanged.
        if (path.substr(0, r.store.size()) == r.store &&
            (path.size() == r.store.size() || path[r.store.size()] == '\\'))
            return std::string(r.text) + std::string(path.substr(r.store.size()));
    }
    return std::string(path);
}

// The reverse of ToText, but strict: an unknown root gives false and leaves `out` untouched. The
// comparison is case-sensitive.
bool ToStore(std::string_view path, std::string& out) {
    for (const Root& r : kRoots) {
        if (path.substr(0, r.text.size()) == r.text &&
            (path.size() == r.text.size() || path[r.text.size()] == '\\')) {
            out = std::string(r.store) + std::string(path.substr(r.text.size()));
            return true;
        }
    }
    return false;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped, which is what ReadQuoted undoes: C:\a is
        // written as "C:\\a".
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// The 8-bit bytes of stored UTF-16 text; false for an odd length, or, unless `lossy`, when a unit
// does not fit in a byte (lossy: it becomes '?').
bool NarrowBytes(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out,
                 bool lossy = false) {
    if (data.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        // Units are stored low byte first, so 41 00 narrows to 41, while AC 20 has a high byte and
        // either fails or becomes '?'. On failure `out` may already hold the units before it.
        if (data[i + 1] != 0 && !lossy) return false;
        out.push_back(data[i + 1] != 0 ? '?' : data[i]);
    }
    return true;
}

std::string HexLine(std::string prefix, const std::vector<std::uint8_t>& bytes) {
    std::string out = std::move(prefix);
    std::size_t column = out.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
        column += 2;
        // A comma, and with it a line break, follows only when another byte comes, so the last
        // line never ends in a continuation mark.
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            // A continuation line starts at column 2 and grows by 3 per byte, so it breaks after
            // 25 bytes, at column 77. A long value name can make the first line longer, since the
            // check comes only after a byte.
            if (column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
    return out;
}

std::string ValueLine(const std::string& name, const vm::RegValue& value) {
    // A value with an empty name is the key's default value and is written as @; LoadRegText turns
    // @ back into the empty name.
    const std::string lhs = (name.empty() ? std::string("@") : Quoted(name)) + "=";
    std::vector<std::uint8_t> narrow;
    switch (value.type) {
        case vm::RegType::String:
            // Plain text only when it reads back the same: one terminator at the end, no other
            // NUL, no line breaks.
            if (NarrowBytes(value.data, narrow) && !narrow.empty() && narrow.back() == 0) {
                // The terminator is left out of the text because ReadValue adds one. Stored 41 00
                // 00 00 narrows to 41 00 and is written as "A". Strings that fail the tests above
                // are written as hex(1): with their stored bytes, which loading takes over
                // unchanged.
                narrow.pop_back();
                bool plain = true;
                for (std::uint8_t c : narrow) plain = plain && c != 0 && c != '\n' && c != '\r';
                if (plain) return lhs + Quoted(std::string(narrow.begin(), narrow.end()));
            }
            break;
        case vm::RegType::Dword:
            // A value marked as a dword but not four bytes long has no dword: form and falls
            // through to typed hex, hex(4):.
            if (value.data.size() == 4) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "dword:%08x", *value.AsDword());
                return lhs + hex;
            }
            break;
        case vm::RegType::Binary:
            return HexLine(lhs + "hex:", value.data);
        case vm::RegType::ExpandString:
        case vm::RegType::MultiString:
            // The 8-bit file holds these as 8-bit text only.
            if (NarrowBytes(value.data, narrow, true))
                return HexLine(
                    lhs + (value.type == vm::RegType::ExpandString ? "hex(2):" : "hex(7):"),
                    narrow);
            break;
        default:
            break;
    }
    // Anything else keeps its exact bytes; text types then hold UTF-16 as stored.
    char prefix[24];
    // The longest prefix, with eight digits of type, is 14 characters and the terminator, so it
    // fits the buffer.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    return HexLine(lhs + prefix, value.data);
}

void SaveKey(const vm::RegKey& key, const std::string& path, std::string& out) {
    // The key's line is written even when it has no values, so that loading creates empty keys
    // too. Values must come before the children, because a value line belongs to the nearest [key]
    // line above it.
    out += "\n[" + ToText(path) + "]\n";
    for (const std::string& name : key.ValueNames())
        out += ValueLine(name, *key.Value(name)) + "\n";
    for (const std::string& child : key.ChildNames())
        SaveKey(*key.Child(child), path + "\\" + child, out);
}

// ---- reading ----

bool ReadQuoted(std::string_view& line, std::string& out) {
    // Consumes the quoted text from `line` and leaves what follows the closing quote for the
    // caller to check. A backslash makes the next character literal, whatever it is. On false,
    // `out` may hold part of the text.
    if (line.empty() || line.front() != '"') return false;
    line.remove_prefix(1);
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') return true;
        if (c == '\\') {
            if (line.empty()) return false;
            c = line.front();
            line.remove_prefix(1);
        }
        out.push_back(c);
    }
    return false;
}

bool ReadHex(std::string_view text, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        unsigned byte = 0;
        int digits = 0;
        while (i < text.size() && digits < 2 &&
               std::isxdigit(static_cast<unsigned char>(text[i]))) {
            const char c = text[i++];
            // Setting bit 0x20 folds upper case to lower, so F and f both give 15.
            byte = byte * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            ++digits;
        }
        // Two digits at most make a byte, so "abc" fails at the c, while a single digit is
        // accepted: "1,2" reads as 01 02. Empty text is valid and gives no bytes.
        if (digits == 0 || (i < text.size() && text[i] != ',' && text[i] != ' ')) return false;
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return true;
}

// Puts a zero high byte after each 8-bit character, the counterpart of NarrowBytes: 41 becomes 41
// 00.
std::vector<std::uint8_t> Widen(const std::vector<std::uint8_t>& narrow) {
    std::vector<std::uint8_t> wide;
    for (std::uint8_t b : narrow) {
        wide.push_back(b);
        wide.push_back(0);
    }
    return wide;
}

// On text it cannot read, `expected` says what should have been there.
bool ReadValue(std::string_view rhs, vm::RegValue& value, bool& remove, std::string& expected) {
    remove = false;
    // Only a bare minus sign deletes; `value` is then left as it was and the caller must look at
    // `remove` first.
    if (rhs == "-") {
        remove = true;
        return true;
    }
    if (!rhs.empty() && rhs.front() == '"') {
        std::string text;
        if (!ReadQuoted(rhs, text)) {
            expected = "a closing quote after the text";
            return false;
        }
        if (!rhs.empty()) {
            expected = "the end of the line after the closing quote";
            return false;
        }
        std::vector<std::uint8_t> narrow(text.begin(), text.end());
        narrow.push_back(0);
        value.type = vm::RegType::String;
        value.data = Widen(narrow);
        return true;
    }
    if (rhs.substr(0, 6) == "dword:") {
        rhs.remove_prefix(6);
        // Set ahead of the checks so that each early return carries it, and cleared once the
        // digits have been read.
        expected = "1 to 8 hexadecimal digits after dword:";
        if (rhs.empty() || rhs.size() > 8) return false;
        std::uint32_t v = 0;
        for (char c : rhs) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            // At most eight digits get here, so the 32-bit value cannot overflow: dword:1f gives 1
            // * 16 + 15 = 31.
            v = v * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        expected.clear();
        value = vm::RegValue::Dword(v);
        return true;
    }
    // Plain hex: has no type of its own and means binary, type 3.
    unsigned type = 3;
    if (rhs.substr(0, 4) == "hex(") {
        const std::size_t close = rhs.find("):");
        expected = "a hexadecimal type and \"):\" after hex(";
        // The digits start at index 4, so a position of 4 means none and 12 means eight, the most
        // that fit in 32 bits.
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        type = 0;
        for (char c : rhs.substr(4, close - 4)) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            type = type * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        expected.clear();
        rhs.remove_prefix(close + 2);
    } else if (rhs.substr(0, 4) == "hex:") {
        rhs.remove_prefix(4);
    } else {
        expected = "a value: \"text\", dword:, hex:, hex(N): or - to delete it";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadHex(rhs, bytes)) {
        expected = "bytes as two-digit hexadecimal numbers separated by commas";
        return false;
    }
    value.type = static_cast<vm::RegType>(type);
    // REGEDIT4 holds expandable and multiple strings as 8-bit text.
    value.data = (type == 2 || type == 7) ? Widen(bytes) : std::move(bytes);
    return true;
}

}  // namespace

std::string SaveRegText(const vm::Registry& registry, const std::string& path) {
    const vm::RegKey* key = registry.Open(path);
    // A missing key gives an empty text without even the header, which LoadRegText would refuse.
    if (key == nullptr) return {};
    std::string out(kHeader);
    out += "\n";
    SaveKey(*key, path, out);
    return out;
}

// Changes are made line by line as they are read. When a later line fails, those already made stay
// in the registry.
bool LoadRegText(vm::Registry& registry, std::string_view text, std::string* error) {
    std::vector<std::string> lines;
    std::string current;
    // Joins continued lines (a trailing backslash) and drops carriage returns.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The loop runs one step past the end so that a last line without a newline is stored too.
        // `lines` therefore has at least one entry, even for empty text.
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(current);
            current.clear();
            continue;
        }
        if (text[i] != '\r') current.push_back(text[i]);
    }
    auto fail = [&](std::size_t line, const std::string& expected) {
        if (error != nullptr)
            *error = "line " + std::to_string(line + 1) + ": expected " + expected;
        return false;
    };
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    if (first == lines.size() || (lines[first] != kHeader && lines[first] != kHeader5))
        return fail(
            first < lines.size() ? first : 0,
            "the header \"" + std::string(kHeader) + "\" or \"" + std::string(kHeader5) + "\"");
    vm::RegKey* key = nullptr;
    for (std::size_t n = first + 1; n < lines.size(); ++n) {
        std::string line = lines[n];
        // Joining moves `n` on, so errors name the line on which the joined text began.
        const std::size_t start = n;
        while (!line.empty() && line.back() == '\\' && n + 1 < lines.size()) {
            line.pop_back();
            std::string_view next = lines[++n];
            while (!next.empty() && (next.front() == ' ' || next.front() == '\t'))
                next.remove_prefix(1);
            line += next;
        }
        // The view points into `line`, so it may be taken only after joining, which can move the
        // string's storage.
        std::string_view view = line;
        while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
            view.remove_prefix(1);
        if (view.empty() || view.front() == ';') continue;
        if (view.front() == '[') {
            // Requiring both brackets also means at least two characters, so the size - 2 below
            // cannot wrap round.
            if (view.back() != ']') return fail(start, "a ']' closing the key's name");
            std::string_view name = view.substr(1, view.size() - 2);
            const bool remove = !name.empty() && name.front() == '-';
            if (remove) name.remove_prefix(1);
            std::string path;
            if (!ToStore(name, path))
                return fail(start, "a key under a root such as HKEY_LOCAL_MACHINE");
            if (remove) {
                const std::size_t cut = path.rfind('\\');
                // A bare root has no backslash and so no parent: deleting it is accepted and does
                // nothing, as is deleting a key whose parent does not exist.
                vm::RegKey* parent =
                    cut == std::string::npos ? nullptr : registry.Open(path.substr(0, cut));
                if (parent != nullptr) parent->DeleteChild(path.substr(cut + 1));
                // The current key may have been inside the deleted subtree. Clearing it makes
                // value lines that follow fail instead of using a dangling pointer.
                key = nullptr;
            } else {
                key = registry.Create(path);
            }
            continue;
        }
        std::string name;
        if (view.front() == '@') {
            view.remove_prefix(1);
        } else if (!ReadQuoted(view, name)) {
            return fail(start, "a [key] or a value line \"name\"=value");
        }
        if (view.empty() || view.front() != '=') return fail(start, "'=' after the value's name");
        if (key == nullptr) return fail(start, "a [key] before its values");
        view.remove_prefix(1);
        vm::RegValue value;
        bool remove = false;
        std::string expected;
        if (!ReadValue(view, value, remove, expected)) return fail(start, expected);
        if (remove) {
            key->DeleteValue(name);
        } else {
            key->SetValue(name, std::move(value));
        }
    }
    return true;
}

}  // namespace win32
