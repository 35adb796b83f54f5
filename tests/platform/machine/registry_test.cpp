/*
 * Checks that registry keys and values are found whatever their case, keep their types and stored
 * sizes, and that text survives the way from UTF-8 to UTF-16 and back.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TEST(Registry, KeysAndValuesIgnoreCaseAndKeepTheirTypes) {
    Registry reg;
    RegKey* key = reg.Create("HKLM\\System\\Services\\airpci\\Parameters");
    key->SetValue("BusType", RegValue::Dword(8));
    key->SetValue("SSID", RegValue::StringUtf8("velor-lab"));
    key->SetValue("List", RegValue::MultiString({u"a", u"bc"}));
    RegKey* again = reg.Open("hklm\\SYSTEM\\services\\AIRPCI\\parameters");
    ASSERT_EQ(again, key);
    EXPECT_EQ(again->Value("bustype")->AsDword(), 8u);
    EXPECT_EQ(again->Value("ssid")->AsString(), u"velor-lab");
    EXPECT_EQ(again->Value("SSID")->data.size(), 20u);  // 9 characters and the terminator
    EXPECT_EQ(again->Value("List")->data.size(), 12u);  // "a\0bc\0\0" in UTF-16
    // A string asked for as a number gives no value rather than a converted one.
    EXPECT_FALSE(again->Value("SSID")->AsDword().has_value());
    EXPECT_EQ(reg.Open("HKLM\\Nope"), nullptr);
    EXPECT_EQ(again->ValueNames().size(), 3u);
}

TEST(Registry, Utf16RoundTripsBeyondTheBasicPlane) {
    const std::string text = "caf\xC3\xA9 \xF0\x9F\x93\xB6";
    EXPECT_EQ(Utf8(Utf16(text)), text);
    // Five characters take one unit each and the last, beyond U+FFFF, takes a surrogate pair: 5 +
    // 2 = 7.
    EXPECT_EQ(Utf16(text).size(), 7u);
}

}  // namespace
}  // namespace vm
