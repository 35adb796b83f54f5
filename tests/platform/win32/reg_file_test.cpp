// `.reg` text: what is saved reads back as the same registry, and hand-written files load.
#include "platform/win32/reg_file.h"

#include <gtest/gtest.h>

namespace {

// Checks the registry text writer and reader against each other and against fixed strings. The
// first test builds a registry in memory, compares its saved text character for character, then
// loads that text into an empty registry and compares the two key by key. The second loads text
// with CRLF line ends, deletions and a continued line, and then runs a table of broken inputs
// whose messages must match exactly.
TEST(RegFileTest, SavedTextIsRegedit4AndLoadsBackTheSameValues) {
    vm::Registry registry;
    vm::RegKey* key = registry.Create("HKLM\\Software\\Tessavo\\Profiles");
    // Quotes and backslashes both have to be escaped on saving, so c:\x comes out with two
    // backslashes and loads back with one.
    key->SetValue("Name", vm::RegValue::StringUtf8("lab \"one\" c:\\x"));
    // The empty name is the key's default value, which the text form writes as @ instead of a
    // quoted name.
    key->SetValue("", vm::RegValue::StringUtf8("default"));
    key->SetValue("Count", vm::RegValue::Dword(0x2A));
    key->SetValue("Blob", vm::RegValue::Binary({0x00, 0xFF, 0x10}));
    // List is written one byte per character with a terminator after each string and one more at
    // the end: 61,00 then 62,63,00 then 00.
    key->SetValue("List", vm::RegValue::MultiString({u"a", u"bc"}));
    vm::RegValue bare;  // text without a terminator keeps its exact bytes
    bare.type = vm::RegType::String;
    bare.data = {'h', 0, 'i', 0};
    key->SetValue("Bare", bare);
    // Only the type is changed here, so the data keeps the terminator that shows up as the final
    // 00 of the hex(2) line.
    vm::RegValue expand = vm::RegValue::String(u"%SystemRoot%");
    expand.type = vm::RegType::ExpandString;
    key->SetValue("Path", expand);
    registry.Create("HKLM\\Software\\Tessavo\\Profiles\\1")->SetValue("x", vm::RegValue::Dword(1));

    // Saving starts one level above Profiles. Tessavo came into being on the way to Profiles and
    // holds no values, so it gets a bare header. Values come out by name and not in the order they
    // were set, which makes an exact comparison possible.
    const std::string text = win32::SaveRegText(registry, "HKLM\\Software\\Tessavo");
    EXPECT_EQ(text,
              "REGEDIT4\n"
              "\n[HKEY_LOCAL_MACHINE\\Software\\Tessavo]\n"
              "\n[HKEY_LOCAL_MACHINE\\Software\\Tessavo\\Profiles]\n"
              "@=\"default\"\n"
              "\"Bare\"=hex(1):68,00,69,00\n"
              "\"Blob\"=hex:00,ff,10\n"
              "\"Count\"=dword:0000002a\n"
              "\"List\"=hex(7):61,00,62,63,00,00\n"
              "\"Name\"=\"lab \\\"one\\\" c:\\\\x\"\n"
              "\"Path\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,00\n"
              "\n[HKEY_LOCAL_MACHINE\\Software\\Tessavo\\Profiles\\1]\n"
              "\"x\"=dword:00000001\n");

    vm::Registry loaded;
    std::string error;
    ASSERT_TRUE(win32::LoadRegText(loaded, text, &error)) << error;
    for (const char* path :
         {"HKLM\\Software\\Tessavo\\Profiles", "HKLM\\Software\\Tessavo\\Profiles\\1"}) {
        const vm::RegKey* a = registry.Open(path);
        const vm::RegKey* b = loaded.Open(path);
        // Stops the test here if loading lost the key, because the lines below read through b.
        ASSERT_NE(b, nullptr) << path;
        EXPECT_EQ(a->ValueNames(), b->ValueNames());
        for (const std::string& name : a->ValueNames()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(a->Value(name)->type, b->Value(name)->type);
            EXPECT_EQ(a->Value(name)->data, b->Value(name)->data);
        }
    }
    // A path with no key saves as empty text, without even the header line.
    EXPECT_EQ(win32::SaveRegText(registry, "HKLM\\Software\\None"), "");
}

TEST(RegFileTest, HandWrittenFilesLoadAndBadLinesAreReportedByNumber) {
    vm::Registry registry;
    // The deletions in the text need something to remove, so both targets exist before loading.
    registry.Create("HKLM\\Software\\Old\\Gone");
    registry.Create("HKLM\\Software\\Keep")->SetValue("drop", vm::RegValue::Dword(1));
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Old\\Gone]\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Keep]\r\n"
        "\"drop\"=-\r\n"
        "\"long\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"n\"=dword:FFFFFFFF\r\n"
        "  \"nine\"=dword:90\r\n";
    std::string error;
    ASSERT_TRUE(win32::LoadRegText(registry, text, &error)) << error;
    EXPECT_EQ(registry.Open("HKLM\\Software\\Old\\Gone"), nullptr);
    const vm::RegKey* keep = registry.Open("HKLM\\Software\\Keep");
    EXPECT_EQ(keep->Value("drop"), nullptr);
    // The backslash at the line's end joins the next line to it, indentation ignored: 01,02 and
    // 03,04 become one value of four bytes.
    EXPECT_EQ(keep->Value("long")->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(keep->Value("n")->AsDword(), 0xFFFFFFFFu);
    // The digits after dword: are hexadecimal even without padding, so 90 means 0x90, which is
    // 144. The line's leading spaces are skipped.
    EXPECT_EQ(keep->Value("nine")->AsDword(), 0x90u);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case bad[] = {
        {"not a registry file\n",
         "line 1: expected the header \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\""},
        {"REGEDIT4\n\"v\"=dword:1\n", "line 2: expected a [key] before its values"},
        {"REGEDIT4\n[HKEY_NOWHERE\\x]\n",
         "line 2: expected a key under a root such as HKEY_LOCAL_MACHINE"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=dword:123456789\n",
         "line 3: expected 1 to 8 hexadecimal digits after dword:"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=hex:1g\n",
         "line 3: expected bytes as two-digit hexadecimal numbers separated by commas"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=\"open\n",
         "line 3: expected a closing quote after the text"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=\"a\" b\n",
         "line 3: expected the end of the line after the closing quote"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=hex(zz):00\n",
         "line 3: expected a hexadecimal type and \"):\" after hex("},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=hex(123456789):00\n",
         "line 3: expected a hexadecimal type and \"):\" after hex("},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=word:1\n",
         "line 3: expected a value: \"text\", dword:, hex:, hex(N): or - to delete it"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\" dword:1\n",
         "line 3: expected '=' after the value's name"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\nv=dword:1\n",
         "line 3: expected a [key] or a value line \"name\"=value"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x\n", "line 2: expected a ']' closing the key's name"},
        {"",
         "line 1: expected the header \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\""},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        // A fresh registry for each row keeps keys loaded before the bad line out of the next
        // case.
        vm::Registry scratch;
        std::string message;
        EXPECT_FALSE(win32::LoadRegText(scratch, c.text, &message));
        EXPECT_EQ(message, c.error);
    }
}

}  // namespace
