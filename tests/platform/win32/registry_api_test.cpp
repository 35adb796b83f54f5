// The Win32 registry functions over the machine's registry store.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win32/system.h"

namespace {

// Runs the Win32 registry calls against a simulated machine and checks their results, both through
// the calls themselves and by looking straight into the machine's store. The tests cover the life
// of keys and handles, enumeration order, the conversion between 8-bit text and the UTF-16 the
// store holds, and access rights. Each test gets its own machine and system, so keys made in one
// are absent from the next. Handles are opened, used and closed within a test, and one test checks
// that none is left.
class RegistryApiTest : public ::testing::Test {
  protected:
    vm::Machine machine;
    // Declared after the machine because it is built from a reference to it; members are destroyed
    // in reverse order, so the machine outlives it.
    win32::System system{machine};
};

// The size passed on includes the terminator that c_str() supplies, so "hello" is written as six
// bytes. Tests that need unterminated text call RegSetValueExA directly.
LONG SetText(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

TEST_F(RegistryApiTest, KeysAreCreatedOpenedEnumeratedAndDeleted) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Test\\B", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Test\\a", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The same path in other letter case finds the existing key, so the disposition changes to
    // opened and no third subkey appears in the listing below.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\test\\b", 0, nullptr, 0, KEY_READ,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    char name[8];
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        // The count goes in as the room in the buffer, terminator included, and comes back as the
        // name's length without it. It has to be set again on each turn, or the next name would be
        // limited to the length of the last one.
        DWORD chars = sizeof name;
        const LONG result =
            RegEnumKeyExA(parent, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        // The end of the list is the one result that leaves the loop normally; another error stops
        // the test, so the loop cannot run on for ever.
        if (result == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        EXPECT_EQ(chars, std::strlen(name));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // in no promised order
    // std::sort compares bytes, so "B" (0x42) comes before "a" (0x61). The names keep the case
    // they were created with.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));
    DWORD one = 1;  // no room for the terminator
    EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &one, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    // Starts as a non-null value so that the check below proves a failed open clears the handle.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\None", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // At 256 characters the name itself is refused, before the question of whether such a key
    // exists.
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), 0, KEY_READ, &missing),
        ERROR_INVALID_PARAMETER);
    // 255 characters are a name the registry takes.
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, std::string(255, 'k').c_str(), 0, KEY_READ, &missing),
        ERROR_FILE_NOT_FOUND);
    // The predefined keys are never closed.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);

    // A key with subkeys stays; a deleted key's open handle reports the deletion.
    HKEY doomed = nullptr;
    ASSERT_EQ(RegOpenKeyExA(parent, "a", 0, KEY_ALL_ACCESS, &doomed), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Test"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(parent, "a"), ERROR_SUCCESS);
    // The handle is still open, so the error is about the key and not about the handle. Closing it
    // works once after this, and the second close finds no such handle.
    EXPECT_EQ(SetText(doomed, "x", "y"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyA(parent, "a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(doomed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(doomed), ERROR_INVALID_HANDLE);
    RegCloseKey(parent);
    // Failed opens and closes of the predefined keys must not disturb the count of open handles.
    EXPECT_EQ(system.OpenKeys(), 0u);
}

// Subkeys come in an order drawn from the system's seed: every one once, the same order again for
// the same seed, name order for seed 0, and other orders for others.
TEST_F(RegistryApiTest, SubkeysEnumerateInAnOrderTheSeedDraws) {
    std::vector<std::string> sorted;
    for (int i = 0; i < 12; ++i) {
        // Numbers from 10 to 21 have two digits each, so creation order is also name order and the
        // list needs no sorting. Starting at 9 would break this, since "Key9" sorts after "Key10".
        sorted.push_back("Key" + std::to_string(10 + i));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("Software\\Order\\" + sorted.back()).c_str(),
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Order", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    // Walks the whole list from index 0 with the seed in force at the time of the call, so two
    // calls in a row show whether the order is stable.
    const auto names = [&] {
        std::vector<std::string> out;
        char name[16];
        for (DWORD i = 0;; ++i) {
            DWORD chars = sizeof name;
            if (RegEnumKeyExA(parent, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            out.emplace_back(name, chars);
        }
        return out;
    };
    system.SetEnumerationSeed(0);
    EXPECT_EQ(names(), sorted);
    int unsorted = 0;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        system.SetEnumerationSeed(seed);
        const auto drawn = names();
        // A caller walks the subkeys by index, one call at a time, so the order must hold between
        // walks or names could be skipped or repeated.
        EXPECT_EQ(names(), drawn);
        auto again = drawn;
        std::sort(again.begin(), again.end());
        // Sorting the drawn names and comparing them with the full list shows that none is missing
        // or doubled.
        EXPECT_EQ(again, sorted);
        unsorted += drawn != sorted ? 1 : 0;
    }
    // None of the four seeds may happen to give name order; a changed way of drawing could make
    // one do so even if it is otherwise correct.
    EXPECT_EQ(unsorted, 4);
    RegCloseKey(parent);
}

TEST_F(RegistryApiTest, ValuesReadBackWithTheirTypesSizesAndTheStoredBytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Values", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "Text", "hello"), ERROR_SUCCESS);
    // Stored lowest byte first, so the table below expects 4, 3, 2, 1.
    const DWORD number = 0x01020304;
    ASSERT_EQ(
        RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
        ERROR_SUCCESS);
    // Text written without its terminator is read back without one.
    ASSERT_EQ(RegSetValueExA(key, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3),
              ERROR_SUCCESS);

    // The store keeps text as UTF-16, so the framework's configuration reader sees the same.
    const vm::RegValue* stored = machine.registry().Open("HKLM\\Software\\Values")->Value("text");
    // The value was written as "Text" and is looked up here as "text", so the store's own lookup
    // ignores case too.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->AsString(), u"hello");

    struct Case {
        const char* name;
        DWORD type;
        std::vector<std::uint8_t> bytes;
    };
    // Sizes are those of the 8-bit form the caller sees: "hello" takes 6 bytes with its
    // terminator, though its UTF-16 form takes 12.
    const Case cases[] = {
        {"TEXT", REG_SZ, {'h', 'e', 'l', 'l', 'o', 0}},
        {"Number", REG_DWORD, {4, 3, 2, 1}},
        {"Bare", REG_SZ, {'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = 0;
        DWORD size = 0;
        // Without a data buffer the call succeeds and reports just the type and the size needed.
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.bytes.size());
        // Two extra bytes filled with 0xEE stand behind the value to reveal a write past its end.
        std::vector<std::uint8_t> data(size + 2, 0xEE);
        DWORD short_size = size - 1;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, data.data(), &short_size),
                  ERROR_MORE_DATA);
        // One byte too few is reported as more data, and the size comes back as what is needed, so
        // the caller can retry.
        EXPECT_EQ(short_size, size);
        EXPECT_EQ(data[0], 0xEE);  // nothing written on a short buffer
        // Goes in as the full buffer and comes back as the bytes used: 8 becomes 6 for the text
        // "hello".
        DWORD room = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, data.data(), &room),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + room), c.bytes);
        EXPECT_EQ(data[room], 0xEE);  // and nothing beyond the value
    }
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    char name[16];
    DWORD chars = sizeof name;
    DWORD type = 0;
    // "Bare" was written last but is first here, since values are listed by name. Three values
    // occupy indexes 0 to 2, so 3 is past the end.
    EXPECT_EQ(RegEnumValueA(key, 0, name, &chars, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Bare");
    // The call before left the name's length, 4, in here.
    chars = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    chars = 4;  // "Bare" and no room for its terminator
    EXPECT_EQ(RegEnumValueA(key, 0, name, &chars, nullptr, &type, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The subkey count starts at 9 so that the 0 expected below must have been written by the
    // call.
    DWORD sub_keys = 9, values = 0, longest_name = 0, longest_data = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values,
                               &longest_name, &longest_data, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 0u);
    EXPECT_EQ(values, 3u);
    // The longest name is "Number", counted without a terminator, while the longest data is
    // "hello" with one, in 8-bit bytes.
    EXPECT_EQ(longest_name, 6u);
    EXPECT_EQ(longest_data, 6u);

    EXPECT_EQ(RegDeleteValueA(key, "bare"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "bare"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// 8-bit text goes through the Western code page both ways, checked against the C library's own
// code page 1252 tables.
TEST_F(RegistryApiTest, AnsiTextConvertsAsTheCodePageDoes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Text", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The target encoding comes first in iconv_open. Naming the byte order keeps a byte order mark
    // out of the output.
    iconv_t cp1252 = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(cp1252, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[4] = {};
        char* from = in;
        char* to = out;
        std::size_t left = 1;
        std::size_t room = sizeof out;
        // The C library leaves the code page's five undefined bytes undefined; Windows reads them
        // as the control characters of the same value.
        std::uint16_t expected = static_cast<std::uint16_t>(byte);
        // The two output bytes are joined low byte first: 0x80 gives AC 20, hence 0x20AC. They are
        // made unsigned first, or a byte such as AC could be sign-extended and spoil the result.
        // If iconv refuses the byte, the expected value stays the byte itself.
        if (iconv(cp1252, &from, &left, &to, &room) != static_cast<std::size_t>(-1))
            expected = static_cast<std::uint16_t>(static_cast<std::uint8_t>(out[0]) |
                                                  (static_cast<std::uint8_t>(out[1]) << 8));
        SCOPED_TRACE(byte);
        ASSERT_EQ(RegSetValueExA(key, "t", 0, REG_SZ, reinterpret_cast<const BYTE*>(in), 1),
                  ERROR_SUCCESS);
        const vm::RegValue* stored = machine.registry().Open("HKLM\\Software\\Text")->Value("t");
        // One byte written without a terminator is one UTF-16 unit in the store, with nothing
        // added.
        ASSERT_EQ(stored->data.size(), 2u);
        EXPECT_EQ(stored->data[0] | (stored->data[1] << 8), expected);
        BYTE back[2] = {};
        DWORD size = sizeof back;
        ASSERT_EQ(RegQueryValueExA(key, "t", nullptr, nullptr, back, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(back[0], byte);
    }
    iconv_close(cp1252);
    // What the code page lacks, written in UTF-16 by the system's other side, reads as '?'.
    machine.registry()
        .Open("HKLM\\Software\\Text")
        ->SetValue("w", vm::RegValue::String(u"\u0100\u0080\u00e9"));
    char text[8] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "w", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    // U+0080 turns into '?' as well, because byte 0x80 stands for the euro sign, while U+00E9 has
    // its own byte. The size counts the terminator, which has to be appended separately since a
    // literal ends at its first zero.
    EXPECT_EQ(std::string(text, size), std::string("??\xE9") + '\0');
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, AccessRightsOfTheHandleAreEnforced) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    SetText(key, "v", "1");
    RegCloseKey(key);
    HKEY reader = nullptr;
    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, KEY_READ, &reader),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, KEY_WRITE, &writer),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(reader, "v", "2"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader, "v"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    // What counts is the right of the handle the child is created under, so asking for just
    // KEY_READ on the child does not help.
    EXPECT_EQ(RegCreateKeyExA(reader, "child", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    DWORD size = 0;
    // Write access does not include reading; even asking for the size is refused.
    EXPECT_EQ(RegQueryValueExA(writer, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetText(writer, "v", "2"), ERROR_SUCCESS);
    // The same value is open through both handles at once, and each is judged by the access it was
    // opened with.
    EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(
        RegQueryValueExA(reinterpret_cast<HKEY>(0x1234), "v", nullptr, nullptr, nullptr, &size),
        ERROR_INVALID_HANDLE);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

}  // namespace
