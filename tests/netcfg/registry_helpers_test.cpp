// The registry helpers: texts, numbers as decimal or hexadecimal text (32-bit binary values on
// NT 4), binary values, key paths, and values that are missing or of the wrong form.
#include "NetCfg/registry_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/system.h"

namespace {

using namespace netcfg;

// Checks the registry helpers from both sides: what they write is compared with the raw type and
// bytes the plain registry calls return, and what they read is first stored as raw bytes,
// malformed forms included. Each test runs on newly built machine and system objects that start as
// Windows 2000. The platform set there decides whether the number helpers use text or REG_DWORD,
// so a test that needs another form sets it before the first number call. Sentinel values such as
// "kept" and 77 show that a failed read leaves its output alone.
const std::string kKey = "Software\\Velor\\Test";

class RegistryHelpersTest : public ::testing::Test {
  protected:
    // The raw value as stored: its type and bytes.
    std::pair<DWORD, std::string> Stored(const std::string& path, const char* name) {
        // Opens without creating, so a missing key stays missing. Both failures come back as
        // REG_NONE with a marker text, which makes a failed comparison readable.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {REG_NONE, "<no key>"};
        // A value larger than this buffer makes the query fail with ERROR_MORE_DATA and is
        // reported as "<no value>".
        char data[512];
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        const LONG result =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return {REG_NONE, "<no value>"};
        // Built by length, not as a C string, so the terminator and inner zero bytes take part in
        // the comparison.
        return {type, std::string(data, size)};
    }
    // Stores the bytes exactly as given, so the caller supplies any terminator. A failed assertion
    // here leaves only this method; the test that called it runs on.
    void Store(const char* name, DWORD type, const std::string& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }

    // Must be declared before the system, which is constructed on it and has to be destroyed
    // first.
    vm::Machine machine;
    win32::System system{machine, win32::Platform::Win2000};
};

TEST_F(RegistryHelpersTest, TextsAreWrittenWithTheirTerminatorAndReadBackCutAt259) {
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kKey, "SSID", "velor-wep"));
    // The explicit length of 10 keeps the zero after the nine characters; without it the string
    // would end before that zero.
    EXPECT_EQ(Stored(kKey, "SSID"), std::make_pair(REG_SZ, std::string("velor-wep\0", 10)));
    std::string text = "kept";
    ASSERT_TRUE(ReadText(HKEY_LOCAL_MACHINE, kKey, "SSID", text));
    EXPECT_EQ(text, "velor-wep");

    // Of 300 characters 259 come back, and the read still reports success: the result does not
    // tell the caller that text was lost.
    const std::string long_text(300, 'x');
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kKey, "Long", long_text));
    ASSERT_TRUE(ReadText(HKEY_LOCAL_MACHINE, kKey, "Long", text));
    EXPECT_EQ(text, std::string(259, 'x'));

    Store("Bare", REG_SZ, "abc");  // stored without a terminator
    ASSERT_TRUE(ReadText(HKEY_LOCAL_MACHINE, kKey, "Bare", text));
    EXPECT_EQ(text, "abc");
    // A value of no bytes at all is a successful read that replaces the text, unlike a missing
    // value, which leaves it.
    Store("Empty", REG_SZ, "");
    ASSERT_TRUE(ReadText(HKEY_LOCAL_MACHINE, kKey, "Empty", text));
    EXPECT_EQ(text, "");
}

TEST_F(RegistryHelpersTest, UnreadableValuesKeepTheCallersValue) {
    Store("Number", REG_DWORD, std::string("\x05\0\0\0", 4));
    Store("Short", REG_DWORD, std::string("\x05\0", 2));
    Store("Words", REG_SZ, std::string("eleven\0", 7));
    Store("Trailing", REG_SZ, std::string("11x\0", 4));
    Store("Huge", REG_SZ, std::string("99999999999\0", 12));
    Store("BelowInt32", REG_SZ, std::string("-2147483649\0", 12));
    Store("Blank", REG_SZ, std::string("\0", 1));

    std::string text = "kept";
    EXPECT_FALSE(ReadText(HKEY_LOCAL_MACHINE, kKey, "Number", text));  // a number is no text
    EXPECT_FALSE(ReadText(HKEY_LOCAL_MACHINE, kKey, "Missing", text));
    EXPECT_FALSE(ReadText(HKEY_LOCAL_MACHINE, "Software\\Nowhere", "SSID", text));
    EXPECT_EQ(text, "kept");

    for (const char* name :
         {"Short", "Words", "Trailing", "Huge", "BelowInt32", "Blank", "Missing"}) {
        DWORD value = 77;
        EXPECT_FALSE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, name, value)) << name;
        EXPECT_FALSE(ReadHexNumber(HKEY_LOCAL_MACHINE, kKey, name, value)) << name;
        EXPECT_EQ(value, 77u) << name;
    }
    DWORD value = 77;
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, kKey, "Short", value));
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, kKey, "Words", value));
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, kKey, "Missing", value));
    EXPECT_EQ(value, 77u);
    ASSERT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, kKey, "Number", value));
    EXPECT_EQ(value, 5u);
}

TEST_F(RegistryHelpersTest, NumbersAreDecimalOrHexadecimalTextOutsideNt4) {
    for (win32::Platform platform : {win32::Platform::Win2000, win32::Platform::Win9x}) {
        system.SetPlatform(platform);
        ASSERT_FALSE(NumbersAreBinary());
        ASSERT_TRUE(WriteNumber(HKEY_LOCAL_MACHINE, kKey, "DSChannel", 11));
        EXPECT_EQ(Stored(kKey, "DSChannel"), std::make_pair(REG_SZ, std::string("11\0", 3)));
        // Decimal text is signed: 0xFFFFFFFF is written as -1 and wraps back to the same 32 bits
        // when read.
        ASSERT_TRUE(WriteNumber(HKEY_LOCAL_MACHINE, kKey, "Negative", 0xFFFFFFFFu));
        EXPECT_EQ(Stored(kKey, "Negative"), std::make_pair(REG_SZ, std::string("-1\0", 3)));
        ASSERT_TRUE(WriteHexNumber(HKEY_LOCAL_MACHINE, kKey, "IoBaseAddress", 0x3E0));
        EXPECT_EQ(Stored(kKey, "IoBaseAddress"), std::make_pair(REG_SZ, std::string("3E0\0", 4)));

        DWORD value = 0;
        ASSERT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, "DSChannel", value));
        EXPECT_EQ(value, 11u);
        ASSERT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, "Negative", value));
        EXPECT_EQ(value, 0xFFFFFFFFu);
        ASSERT_TRUE(ReadHexNumber(HKEY_LOCAL_MACHINE, kKey, "IoBaseAddress", value));
        EXPECT_EQ(value, 0x3E0u);
    }
    // Accepted texts span both the signed and the unsigned 32-bit range; -2147483648 wraps to
    // 0x80000000. These run on Windows 9x, the platform the loop above left set.
    const std::pair<const char*, DWORD> decimal[] = {
        {" 42 ", 42}, {"4294967295", 0xFFFFFFFFu}, {"-2147483648", 0x80000000u}, {"+7", 7}};
    for (const auto& [text, expected] : decimal) {
        Store("Typed", REG_SZ, std::string(text) + '\0');
        DWORD value = 0;
        EXPECT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, "Typed", value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    // The base comes from the helper called, not from the text: "ff" is no decimal number but is
    // 255 in hexadecimal, lower case included.
    Store("Typed", REG_SZ, std::string("ff\0", 3));
    DWORD value = 0;
    EXPECT_FALSE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, "Typed", value));
    ASSERT_TRUE(ReadHexNumber(HKEY_LOCAL_MACHINE, kKey, "Typed", value));
    EXPECT_EQ(value, 0xFFu);
}

TEST_F(RegistryHelpersTest, Nt4KeepsEveryNumberAsA32BitBinaryValue) {
    system.SetPlatform(win32::Platform::Nt4);
    ASSERT_TRUE(NumbersAreBinary());
    ASSERT_TRUE(WriteNumber(HKEY_LOCAL_MACHINE, kKey, "DSChannel", 11));
    EXPECT_EQ(Stored(kKey, "DSChannel"), std::make_pair(REG_DWORD, std::string("\x0B\0\0\0", 4)));
    ASSERT_TRUE(WriteHexNumber(HKEY_LOCAL_MACHINE, kKey, "IoBaseAddress", 0x12345678));
    EXPECT_EQ(Stored(kKey, "IoBaseAddress"),
              std::make_pair(REG_DWORD, std::string("\x78\x56\x34\x12", 4)));
    DWORD value = 0;
    ASSERT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, "IoBaseAddress", value));
    EXPECT_EQ(value, 0x12345678u);
    // Text written on another system still reads.
    Store("Text", REG_SZ, std::string("11\0", 3));
    ASSERT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, "Text", value));
    EXPECT_EQ(value, 11u);
    ASSERT_TRUE(ReadHexNumber(HKEY_LOCAL_MACHINE, kKey, "Text", value));
    EXPECT_EQ(value, 0x11u);
}

// What installers, the system and NT 4 store, and what the drivers read on every system.
TEST_F(RegistryHelpersTest, BinaryNumbersReadOnEverySystem) {
    Store("Channel", REG_DWORD, std::string("\x0B\0\0\0", 4));
    Store("Base", REG_BINARY, std::string("\xE0\x03\0\0", 4));
    for (win32::Platform platform :
         {win32::Platform::Win2000, win32::Platform::Win9x, win32::Platform::Nt4}) {
        system.SetPlatform(platform);
        DWORD value = 0;
        ASSERT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, kKey, "Channel", value));
        EXPECT_EQ(value, 11u);
        ASSERT_TRUE(ReadHexNumber(HKEY_LOCAL_MACHINE, kKey, "Base", value));
        EXPECT_EQ(value, 0x3E0u);
    }
}

TEST_F(RegistryHelpersTest, WritesCreateTheKeyAndKeyPathsAreBuiltOneComponentAtATime) {
    ASSERT_TRUE(WriteDword(HKEY_LOCAL_MACHINE, "Software\\A\\B", "Value", 0xA1B2C3D4));
    EXPECT_EQ(Stored("Software\\A\\B", "Value"),
              std::make_pair(REG_DWORD, std::string("\xD4\xC3\xB2\xA1", 4)));

    HKEY key = CreateKeyPath(HKEY_LOCAL_MACHINE, "Software\\Velor\\Deep\\Deeper");
    ASSERT_NE(key, nullptr);
    // Two bytes: the character and the terminator of the literal.
    EXPECT_EQ(RegSetValueExA(key, "Here", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Stored("Software\\Velor\\Deep\\Deeper", "Here").second, std::string("x\0", 2));
    EXPECT_EQ(system.OpenKeys(), 0u);  // every component opened on the way is closed

    // An empty path yields null, not a handle to the root.
    EXPECT_EQ(CreateKeyPath(HKEY_LOCAL_MACHINE, ""), nullptr);
    // The middle component is over the registry's limit of 255 characters for a key name. The
    // failure comes after "Software" could be opened, so the zero count of open keys covers the
    // failing path as well.
    const std::string too_long = "Software\\" + std::string(300, 'k') + "\\Below";
    EXPECT_EQ(CreateKeyPath(HKEY_LOCAL_MACHINE, too_long), nullptr);
    EXPECT_EQ(system.OpenKeys(), 0u);
    EXPECT_FALSE(WriteText(HKEY_LOCAL_MACHINE, too_long, "Name", "x"));
}

}  // namespace
