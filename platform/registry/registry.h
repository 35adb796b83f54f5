// The machine's registry: a tree of keys holding typed values, stored as raw bytes the way the
// real one stores them (strings as UTF-16LE with their terminator). Key and value names compare
// without regard to case. The framework's configuration reader and the Win32 registry services
// both read it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

enum class RegType : std::uint32_t {
    None = 0,
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    Dword = 4,         // REG_DWORD
    MultiString = 7,   // REG_MULTI_SZ
};

struct RegValue {
    RegType type = RegType::None;
    std::vector<std::uint8_t> data;

    static RegValue Dword(std::uint32_t value);
    static RegValue String(std::u16string_view text);
    static RegValue StringUtf8(std::string_view text);
    static RegValue MultiString(const std::vector<std::u16string>& texts);
    static RegValue Binary(std::vector<std::uint8_t> bytes);

    std::optional<std::uint32_t> AsDword() const;
    // The UTF-16 text up to its terminator (or the end of the data).
    std::u16string AsString() const;
};

class RegKey {
  public:
    RegKey* Child(std::string_view name) const;
    RegKey* CreateChild(std::string_view name);
    bool DeleteChild(std::string_view name);
    std::vector<std::string> ChildNames() const;

    const RegValue* Value(std::string_view name) const;
    void SetValue(std::string_view name, RegValue value);
    bool DeleteValue(std::string_view name);
    std::vector<std::string> ValueNames() const;

  private:
    struct Named {
        std::string name;  // as first written
        RegValue value;
    };
    static std::string Fold(std::string_view name);
    std::map<std::string, std::pair<std::string, std::unique_ptr<RegKey>>> children_;
    std::map<std::string, Named> values_;
};

class Registry {
  public:
    // Paths use backslashes, for example "HKLM\\System\\CurrentControlSet\\Services\\airpci".
    RegKey* Open(std::string_view path) const;
    RegKey* Create(std::string_view path);
    RegKey& Root() { return root_; }

  private:
    RegKey root_;
};

std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);

}  // namespace vm
