// The Win32 registry functions over the machine's registry store. A key handle remembers its
// path and the access it was opened with; every call finds the key again, so a key deleted under
// an open handle is reported rather than touched.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/win32/objects.h"
#include "platform/win32/registry_handles.h"

using win32::Narrow;
using win32::System;
using win32::Widen;

namespace {

// The limit applies to each component between backslashes, not to the whole path, and it leaves
// out the terminator.
constexpr DWORD kMaxKeyNameLength = 255;

// What a caller's HKEY stands for: a store path and the access granted to it. Path and access mean
// something only while `error` is ERROR_SUCCESS, so callers test that first.
struct Resolved {
    LONG error = ERROR_SUCCESS;
    std::string path;
    REGSAM access = 0;
};

// Turns a key handle into a path without looking at the store, so success does not prove that the
// key still exists. Callers follow up with KeyAt. Predefined keys are matched by value and get
// full access, while other values must be in the handle table and carry the access asked for when
// they were opened.
Resolved Resolve(HKEY key) {
    Resolved r;
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    if (key == HKEY_LOCAL_MACHINE) {
        r.path = "HKLM";
    } else if (key == HKEY_CURRENT_USER) {
        r.path = "HKCU";
    } else if (key == HKEY_CLASSES_ROOT) {
        // The classes root is an alias into HKLM, so a key made through either route is visible
        // through the other.
        r.path = "HKLM\\Software\\Classes";
    } else if (key == HKEY_USERS) {
        r.path = "HKU";
    } else {
        const win32::KeyHandle* handle = win32::Keys().Find(value);
        if (handle == nullptr) {
            r.error = ERROR_INVALID_HANDLE;
            return r;
        }
        r.path = handle->path;
        r.access = handle->access;
        return r;
    }
    r.access = KEY_ALL_ACCESS;
    return r;
}

// Gives null when no key has this path. Callers look the key up in each call and do not keep the
// pointer, because a deletion between two calls would leave it dangling.
vm::RegKey* KeyAt(const std::string& path) {
    return System::Current().machine().registry().Open(path);
}

// A null or empty subkey names the base key itself, so opening with one yields a second handle to
// the same path. "HKLM" and "Software" give "HKLM\Software".
std::string Join(const std::string& path, LPCSTR sub_key) {
    if (sub_key == nullptr || *sub_key == '\0') return path;
    return path + "\\" + sub_key;
}

// Names longer than the registry allows are refused as the system refuses them.
bool SubKeyFits(LPCSTR sub_key) {
    // Counts the characters since the last backslash and starts again at each one. Two components
    // of 200 characters each pass although the whole is 401 long; a single one of 256 fails.
    if (sub_key == nullptr) return true;
    std::size_t part = 0;
    for (const char* c = sub_key; *c != '\0'; ++c) {
        part = *c == '\\' ? 0 : part + 1;
        if (part > kMaxKeyNameLength) return false;
    }
    return true;
}

// The bytes an 8-bit caller sees of a stored value: text through the code page, one byte per
// UTF-16 unit, exactly as long as it is stored (a missing terminator stays missing).
std::vector<std::uint8_t> AnsiData(const vm::RegValue& value) {
    // The type alone decides whether bytes are converted. Dwords, binary data and unknown types go
    // out unchanged, since treating them as text would halve and corrupt them.
    switch (value.type) {
        case vm::RegType::String:
        case vm::RegType::ExpandString:
        case vm::RegType::MultiString: {
            std::vector<std::uint8_t> out;
            // Units are stored low byte first: AC 20 becomes 0x20AC, which the code page writes as
            // the single byte 0x80. The bound `i + 1` drops an odd last byte, so five stored bytes
            // give two characters.
            for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
                const char16_t c = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
                out.push_back(static_cast<std::uint8_t>(win32::WideToAnsi(c)));
            }
            return out;
        }
        default:
            return value.data;
    }
}

// The subkeys of `key` in the order the system enumerates them: drawn from the seed, so that no
// reader can come to rely on name order.
std::vector<std::string> EnumerationOrder(const vm::RegKey& key) {
    // Seed zero keeps the store's own order. Any other seed sorts by a hash of the name, which
    // gives the same order on every call while the set of subkeys stays the same. Callers that
    // step through indexes depend on that.
    std::vector<std::string> names = key.ChildNames();
    const std::uint64_t seed = System::Current().enumeration_seed();
    if (seed == 0) return names;
    auto rank = [seed](const std::string& name) {
        std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
        for (char c : name) {
            // Upper-casing first makes the rank independent of the case a key was created with.
            h ^= static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
            h *= 0x100000001b3ull;
        }
        h ^= h >> 31;
        h *= 0x9e3779b97f4a7c15ull;
        return h ^ (h >> 29);
    };
    // Names with equal rank keep the order ChildNames gave them, so the result stays repeatable
    // even when two hashes collide.
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return names;
}

// Follows the registry's two-step protocol: ask with a null buffer for the size, then call again
// with room for it. The size is also written when the buffer is too small. With four bytes of data
// and room for two, the caller gets ERROR_MORE_DATA, a size of 4 and an untouched buffer.
LONG CopyOut(const std::vector<std::uint8_t>& data, LPBYTE out, LPDWORD size) {
    // Without a size there is no telling how much fits, so a buffer alone is refused. Neither
    // buffer nor size is fine: the caller only wants to know that the value exists, or its type.
    if (size == nullptr) return out == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    // The caller's capacity has to be read before the next line overwrites it with the real
    // length.
    const DWORD room = *size;
    *size = static_cast<DWORD>(data.size());
    if (out == nullptr) return ERROR_SUCCESS;
    if (room < data.size()) return ERROR_MORE_DATA;
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!data.empty()) std::memcpy(out, data.data(), data.size());
    return ERROR_SUCCESS;
}

// `chars` counts differently on the way in and out: capacity with the terminator in, length
// without it out. "Run" needs a capacity of at least 4 and reports 3. When the name does not fit,
// both the buffer and the count stay as they were.
LONG CopyName(const std::string& name, LPSTR out, LPDWORD chars) {
    if (out == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
    if (*chars <= name.size()) return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), name.size() + 1);
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Enters the key in the handle table and in the ledger, which records who was running when it was
// opened. RegCloseKey has to undo both entries, or the handle is reported as leaked.
HKEY NewHandle(std::string path, REGSAM access) {
    System& system = System::Current();
    // The description is built before the path is moved into the table; afterwards the string
    // could no longer be relied on.
    const std::string what = "\"" + path + "\"";
    const std::uintptr_t value = system.keys.Add(std::move(path), access);
    system.ledger.Open(win32::Ledger::Kind::Key, value, what, system.Running());
    return reinterpret_cast<HKEY>(value);
}

}  // namespace

// The requested access is stored with the handle, not judged here; later calls test it for their
// own operation. The result is cleared before the other checks, so a failure past that point
// leaves the caller with a null handle.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if (!SubKeyFits(lpSubKey)) return ERROR_INVALID_PARAMETER;
    std::string path = Join(base.path, lpSubKey);
    // A missing target has two causes. If the base key is gone as well, the handle itself is stale
    // and the answer is ERROR_KEY_DELETED; if only the subkey is absent, it is
    // ERROR_FILE_NOT_FOUND.
    if (KeyAt(path) == nullptr)
        return KeyAt(base.path) == nullptr ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    *phkResult = NewHandle(std::move(path), samDesired);
    return ERROR_SUCCESS;
}

// Opens the key if it exists and creates it otherwise. Only real creation needs KEY_CREATE_SUB_KEY
// on the base handle, so a handle opened for reading can still reach an existing subkey through
// this call.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if (!SubKeyFits(lpSubKey)) return ERROR_INVALID_PARAMETER;
    // A path without a backslash is one of the roots, which is not reported as deleted. For deeper
    // paths this test must precede Create, which would otherwise work below a key that has been
    // removed.
    if (KeyAt(base.path) == nullptr && base.path.find('\\') != std::string::npos)
        return ERROR_KEY_DELETED;
    std::string path = Join(base.path, lpSubKey);
    // Has to be asked before Create, since the disposition reported below depends on whether the
    // key was there beforehand.
    const bool existed = KeyAt(path) != nullptr;
    if (!existed) {
        if ((base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        System::Current().machine().registry().Create(path);
    }
    if (lpdwDisposition != nullptr)
        *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = NewHandle(std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    const auto value = reinterpret_cast<std::uintptr_t>(hKey);
    // Predefined keys resolve without an entry in the handle table, so closing one succeeds and
    // touches neither table nor ledger.
    if (value >= 0x80000000u && value <= 0x80000003u) return ERROR_SUCCESS;
    // Removal fails for a value that is not in the table, so closing a handle twice gives
    // ERROR_INVALID_HANDLE and the ledger is not told a second time.
    if (!win32::Keys().Remove(value)) return ERROR_INVALID_HANDLE;
    System::Current().ledger.Close(win32::Ledger::Kind::Key, value);
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    // An empty name would make Join return the base key itself. Refusing it also guarantees that
    // the path holds a backslash for the split below.
    if (lpSubKey == nullptr || *lpSubKey == '\0') return ERROR_INVALID_PARAMETER;
    const std::string path = Join(base.path, lpSubKey);
    vm::RegKey* key = KeyAt(path);
    if (key == nullptr) return ERROR_FILE_NOT_FOUND;
    // As on the NT family, a key with subkeys is not deleted.
    if (!key->ChildNames().empty()) return ERROR_ACCESS_DENIED;
    // The store deletes a child through its parent, so the path is split at the last backslash:
    // "HKLM\Software\Foo" becomes parent "HKLM\Software" and child "Foo".
    const std::size_t cut = path.rfind('\\');
    vm::RegKey* parent = KeyAt(path.substr(0, cut));
    if (parent == nullptr || !parent->DeleteChild(path.substr(cut + 1)))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if ((base.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    vm::RegKey* key = KeyAt(base.path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    // A null name means the default value, which the store keeps under the empty name. Querying
    // and setting map it the same way.
    return key->DeleteValue(lpValueName == nullptr ? "" : lpValueName) ? ERROR_SUCCESS
                                                                       : ERROR_FILE_NOT_FOUND;
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR,
                   LPDWORD, PVOID) {
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if ((base.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    vm::RegKey* key = KeyAt(base.path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    // The list is built anew for each index. Adding or deleting subkeys between calls can
    // therefore shift the positions, and a caller deleting while it enumerates may skip some.
    const std::vector<std::string> names = EnumerationOrder(*key);
    if (dwIndex >= names.size()) return ERROR_NO_MORE_ITEMS;
    return CopyName(names[dwIndex], lpName, lpcchName);
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if ((base.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    vm::RegKey* key = KeyAt(base.path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    const std::vector<std::string> names = key->ValueNames();
    if (dwIndex >= names.size()) return ERROR_NO_MORE_ITEMS;
    // The name comes first: if it does not fit, type and data are left alone. If only the data is
    // too small, name and type have already been delivered when ERROR_MORE_DATA is returned.
    const LONG named = CopyName(names[dwIndex], lpValueName, lpcchValueName);
    if (named != ERROR_SUCCESS) return named;
    // Cannot be null, because the name was taken from this same key a few lines above.
    const vm::RegValue* value = key->Value(names[dwIndex]);
    if (lpType != nullptr) *lpType = static_cast<DWORD>(value->type);
    return CopyOut(AnsiData(*value), lpData, lpcbData);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if ((base.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    vm::RegKey* key = KeyAt(base.path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    const vm::RegValue* value = key->Value(lpValueName == nullptr ? "" : lpValueName);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    // Written before the data is copied, so the type is known even when the call ends with
    // ERROR_MORE_DATA.
    if (lpType != nullptr) *lpType = static_cast<DWORD>(value->type);
    return CopyOut(AnsiData(*value), lpData, lpcbData);
}

// Stores 8-bit text as UTF-16 and everything else byte for byte, the reverse of AnsiData. The
// three bytes of "AB" with its terminator become 41 00 42 00 00 00. No terminator is added if the
// caller's count leaves it out.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if ((base.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    // Null data is accepted only with a count of zero, which stores an empty value; otherwise the
    // loop below would read through the null pointer.
    if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    vm::RegKey* key = KeyAt(base.path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    vm::RegValue value;
    value.type = static_cast<vm::RegType>(dwType);
    const bool text = dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ;
    for (DWORD i = 0; i < cbData; ++i) {
        if (!text) {
            value.data.push_back(lpData[i]);
            continue;
        }
        const char16_t wide = win32::AnsiToWide(lpData[i]);
        value.data.push_back(static_cast<std::uint8_t>(wide & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(wide >> 8));
    }
    key->SetValue(lpValueName == nullptr ? "" : lpValueName, std::move(value));
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR, LPDWORD, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD, PVOID) {
    const Resolved base = Resolve(hKey);
    if (base.error != ERROR_SUCCESS) return base.error;
    if ((base.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    vm::RegKey* key = KeyAt(base.path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    // Only the count and the longest name are needed, so the seeded enumeration order does not
    // matter here.
    const auto children = key->ChildNames();
    const auto values = key->ValueNames();
    DWORD max_child = 0, max_name = 0, max_data = 0;
    for (const auto& c : children) max_child = std::max(max_child, static_cast<DWORD>(c.size()));
    for (const auto& v : values) {
        max_name = std::max(max_name, static_cast<DWORD>(v.size()));
        // Measured after conversion, in the bytes RegQueryValueExA would return: a stored "abc"
        // with terminator takes 8 bytes but counts as 4. Name lengths exclude the terminator, so
        // callers add one for their buffers.
        max_data = std::max(max_data, static_cast<DWORD>(AnsiData(*key->Value(v)).size()));
    }
    if (lpcSubKeys != nullptr) *lpcSubKeys = static_cast<DWORD>(children.size());
    if (lpcbMaxSubKeyLen != nullptr) *lpcbMaxSubKeyLen = max_child;
    if (lpcValues != nullptr) *lpcValues = static_cast<DWORD>(values.size());
    if (lpcbMaxValueNameLen != nullptr) *lpcbMaxValueNameLen = max_name;
    if (lpcbMaxValueLen != nullptr) *lpcbMaxValueLen = max_data;
    return ERROR_SUCCESS;
}
