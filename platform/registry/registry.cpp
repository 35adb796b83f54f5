/*
 * Implements the key tree, the conversion between typed values and their stored bytes, and the
 * UTF-8 and UTF-16 conversions. A path is split at backslashes and walked from the root one key at
 * a time, either stopping at a missing key or creating it. Each key files its children and values
 * under a lower-cased name and keeps the first spelling beside it for listing. Keys own their
 * children and lend out plain pointers, so deleting a key ends every pointer into its subtree.
 */
#include "platform/registry/registry.h"

#include <cctype>

namespace vm {

namespace {

// Writes the low byte first whatever the host's byte order: u'A' (0x0041) becomes 41 00. No
// terminator is added; callers append their own.
void AppendUtf16(std::vector<std::uint8_t>& out, std::u16string_view text) {
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t cut = path.find('\\');
        std::string_view part = path.substr(0, cut);
        if (!part.empty()) parts.push_back(part);
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return parts;
}

}  // namespace

RegValue RegValue::Dword(std::uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    // Low byte first: 0x12345678 is stored as 78 56 34 12, the order AsDword reads back.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return v;
}

RegValue RegValue::String(std::u16string_view text) {
    RegValue v;
    v.type = RegType::String;
    AppendUtf16(v.data, text);
    // The explicit length of 1 matters: a view built from the literal alone would stop at the NUL
    // and append nothing.
    AppendUtf16(v.data, std::u16string_view(u"\0", 1));
    return v;
}

RegValue RegValue::StringUtf8(std::string_view text) {
    return String(Utf16(text));
}

// Each text gets its terminator and one more closes the list: "ab" and "c" take 4 characters and 2
// terminators plus the last one, less nothing else, or 12 bytes with "ab" 0 "c" 0 0. An empty list
// is one terminator, 2 bytes.
RegValue RegValue::MultiString(const std::vector<std::u16string>& texts) {
    RegValue v;
    v.type = RegType::MultiString;
    for (const auto& t : texts) {
        AppendUtf16(v.data, t);
        AppendUtf16(v.data, std::u16string_view(u"\0", 1));
    }
    AppendUtf16(v.data, std::u16string_view(u"\0", 1));
    return v;
}

RegValue RegValue::Binary(std::vector<std::uint8_t> bytes) {
    RegValue v;
    v.type = RegType::Binary;
    v.data = std::move(bytes);
    return v;
}

// Needs both the Dword type and at least four bytes; bytes after the fourth are ignored.
std::optional<std::uint32_t> RegValue::AsDword() const {
    if (type != RegType::Dword || data.size() < 4) return std::nullopt;
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) |
           (static_cast<std::uint32_t>(data[3]) << 24);
}

// Does not look at the type: a multi-string gives its first text. An odd last byte is ignored.
std::u16string RegValue::AsString() const {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

std::string RegKey::Fold(std::string_view name) {
    std::string out(name);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 0x7F become where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

RegKey* RegKey::Child(std::string_view name) const {
    auto it = children_.find(Fold(name));
    return it == children_.end() ? nullptr : it->second.second.get();
}

// Returns the existing child if there is one, with its contents and first spelling untouched. The
// index operator adds an empty slot for a new name, which is filled here.
RegKey* RegKey::CreateChild(std::string_view name) {
    auto& slot = children_[Fold(name)];
    if (!slot.second) slot = {std::string(name), std::make_unique<RegKey>()};
    return slot.second.get();
}

bool RegKey::DeleteChild(std::string_view name) {
    return children_.erase(Fold(name)) != 0;
}

// Names come in the order of their lower-cased forms, not of creation, but spelled as first
// written.
std::vector<std::string> RegKey::ChildNames() const {
    std::vector<std::string> names;
    for (const auto& [folded, child] : children_) names.push_back(child.first);
    return names;
}

// The pointer leads into the map: SetValue under the same name changes what it shows, and
// DeleteValue ends it.
const RegValue* RegKey::Value(std::string_view name) const {
    auto it = values_.find(Fold(name));
    return it == values_.end() ? nullptr : &it->second.value;
}

void RegKey::SetValue(std::string_view name, RegValue value) {
    auto& slot = values_[Fold(name)];
    if (slot.name.empty()) slot.name = std::string(name);
    slot.value = std::move(value);
}

bool RegKey::DeleteValue(std::string_view name) {
    return values_.erase(Fold(name)) != 0;
}

std::vector<std::string> RegKey::ValueNames() const {
    std::vector<std::string> names;
    for (const auto& [folded, named] : values_) names.push_back(named.name);
    return names;
}

// An empty path gives the root. The const_cast lets a const registry hand out a key that can be
// changed.
RegKey* Registry::Open(std::string_view path) const {
    const RegKey* key = &root_;
    for (std::string_view part : SplitPath(path)) {
        key = key->Child(part);
        if (key == nullptr) return nullptr;
    }
    return const_cast<RegKey*>(key);
}

RegKey* Registry::Create(std::string_view path) {
    RegKey* key = &root_;
    for (std::string_view part : SplitPath(path)) key = key->CreateChild(part);
    return key;
}

// The lead byte gives the number of continuation bytes and the top bits; each continuation byte
// adds six more. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        std::size_t extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (std::size_t k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // giving D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf8(std::u16string_view utf16) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size()) {
            // Undoes the split made in Utf16, and ++i consumes the second unit of the pair: D83D
            // DE00 gives 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace vm
