// The stored key material on its own, without a window: what a profile's key holds after a write
// (checked against a scramble written apart from the product), what a read makes of stored and
// hand-written values, and when material that cannot be read here is kept as it is.
#include "NetCfg/key_material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetCfg/registry_helpers.h"
#include "platform/win32/system.h"
#include "tests/fixtures/key_text_reference.h"

namespace {

using netcfg::KeyMaterial;
using Bytes = std::vector<std::uint8_t>;

const std::string kKey = "Software\\Velor\\Profile";
const std::string kPath = "Software\\\\Tessavo\\Profiles\\Office";
constexpr KeyMaterial::Identity kIdentity = {0x00, 0x60, 0x1D, 0x12, 0x34, 0x56, 'S', 'N', '0',
                                             '0',  '4',  '2',  '7',  '1',  '1',  '9', 0,   0};

class KeyMaterialTest : public ::testing::Test {
  protected:
    std::string Text(const char* name) {
        std::string text = "<none>";
        netcfg::ReadText(HKEY_LOCAL_MACHINE, kKey, name, text);
        return text;
    }
    void Store(const char* name, const std::string& text) {
        ASSERT_TRUE(netcfg::WriteText(HKEY_LOCAL_MACHINE, kKey, name, text));
    }
    // "ProfileID" as the scramble written apart makes it.
    static std::string ProfileId(const std::string& path, const KeyMaterial::Identity& identity,
                                 const Bytes& plain) {
        std::string area = path.substr(0, 128);
        area.resize(128, ' ');
        return area + reference::ScrambleKeyText(std::span(identity).first<6>(),
                                                 std::span(identity).subspan<6, 12>(), plain);
    }
    static bool Scrambled(const std::string& text) {
        return text.find_first_not_of(core::kKeyTextAlphabet) == std::string::npos;
    }

    vm::Machine machine;
    win32::System system{machine, win32::Platform::Win2000};
};

TEST_F(KeyMaterialTest, WrittenMaterialIsTheScrambleAfterTheProfilePathAndMarkedValues) {
    const Bytes keys = {0x01, 0x02, 0x03, 0x04, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    const std::string phrase = "open sesame";
    const std::string longPath(150, 'p');
    struct Case {
        const char* what;
        KeyMaterial::Identity identity;
        bool phrase;
        Bytes plain;
        std::string path;
        char marker;
    } cases[] = {
        {"keys with the adapter's identity", kIdentity, false, keys, kPath, 'l'},
        {"a pass phrase without an identity",
         {},
         true,
         Bytes(phrase.begin(), phrase.end()),
         kPath,
         'm'},
        // Only 52 bytes are stored, and the path's first 128 characters.
        {"too much of both", kIdentity, false, Bytes(60, 0x5A), longPath, 'l'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyMaterial material;
        material.SetIdentity(c.identity);
        material.Write(kKey, c.path, c.phrase, c.plain);
        EXPECT_EQ(material.Marker(), c.marker);
        EXPECT_EQ(Text("ProfileID"), ProfileId(c.path, c.identity, c.plain));
        const std::string defaults = Text("DefaultKeys");
        ASSERT_EQ(defaults.size(), 108u);
        EXPECT_EQ(defaults[0], c.marker);
        EXPECT_TRUE(Scrambled(defaults.substr(1)));
        EXPECT_EQ(Text("EsarHpsSap"), c.phrase ? defaults : std::string());
    }
}

TEST_F(KeyMaterialTest, ReadingGivesBackWhatWasWrittenOrWhatWasWrittenByHand) {
    const std::string phrase = "open sesame";
    const Bytes phraseBytes(phrase.begin(), phrase.end());
    const Bytes keys = {0x01, 0x02, 0x03, 0x04, 0x05, 0,    0,    0,    0,    0,
                        0x61, 0x62, 0x63, 0x64, 0x65, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB};
    const std::string keyText = "010203040500000000006162636465FFFEFDFCFB";
    struct Case {
        const char* what;
        std::string defaults, esar, profileId;
        bool phrase;
        std::string text;
        char marker;
    } cases[] = {
        {"scrambled keys", "l", "", ProfileId(kPath, kIdentity, keys), false, keyText, 'l'},
        {"a scrambled pass phrase", "x", "l", ProfileId(kPath, kIdentity, phraseBytes), true,
         phrase, 'l'},
        {"scrambled with zeros", "m", "", ProfileId(kPath, {}, keys), false, keyText, 'm'},
        {"an installer's plain keys", "0102030405", "", "", false, "0102030405", 0},
        {"a plain pass phrase", "", "opensesame", "", true, "opensesame", 0},
        {"nothing", "", "", "", false, "preset", 0},
        // Marked, but the material is cut short: zero bytes, no crash.
        {"marked and cut short", "mXYZ", "", "short", false, std::string(40, '0'), 'm'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the values a case names are there.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey.c_str());
        if (!c.defaults.empty()) Store("DefaultKeys", c.defaults);
        if (!c.esar.empty()) Store("EsarHpsSap", c.esar);
        if (!c.profileId.empty()) Store("ProfileID", c.profileId);
        KeyMaterial material;
        material.SetIdentity(kIdentity);
        const KeyMaterial::Stored stored = material.Read(kKey, "preset", 5);
        EXPECT_EQ(stored.phrase, c.phrase);
        EXPECT_EQ(stored.text, c.text);
        EXPECT_EQ(material.Marker(), c.marker);
        EXPECT_TRUE(material.Writable());
    }
}

TEST_F(KeyMaterialTest, MaterialOfAnotherIdentityIsKeptUntilNewMaterialIsEntered) {
    const Bytes keys(20, 0x42);
    const std::string stored = ProfileId(kPath, kIdentity, keys);
    Store("DefaultKeys", "l");
    Store("EsarHpsSap", "");
    Store("ProfileID", stored);
    // Without an identity the material cannot be read: it is not written over.
    KeyMaterial material;
    material.Read(kKey, "", 5);
    EXPECT_FALSE(material.Writable());
    material.Write(kKey, kPath, false, Bytes(20, 0));
    EXPECT_EQ(Text("ProfileID"), stored);
    EXPECT_EQ(Text("DefaultKeys")[0], 'l');
    // Keys typed in: written again, scrambled with zeros.
    material.Renew();
    material.Write(kKey, kPath, false, Bytes(20, 0x11));
    EXPECT_EQ(Text("ProfileID"), ProfileId(kPath, {}, Bytes(20, 0x11)));
    EXPECT_EQ(Text("DefaultKeys")[0], 'm');
}

// Each read decides anew: after material that could not be read, the next profile's own keys are
// stored again, not lost under the old marker without a "ProfileID" that holds them.
TEST_F(KeyMaterialTest, TheNextReadMakesMaterialWritableAgain) {
    Store("DefaultKeys", "l");
    Store("ProfileID", ProfileId(kPath, kIdentity, Bytes(20, 0x42)));
    KeyMaterial material;
    material.Read(kKey, "", 5);
    ASSERT_FALSE(material.Writable());
    for (const char* phrase : {"", "opensesame"}) {
        SCOPED_TRACE(phrase);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey.c_str());
        Store("DefaultKeys", "0102030405");
        Store("EsarHpsSap", phrase);
        material.Read(kKey, "", 5);
        EXPECT_TRUE(material.Writable());
        material.Write(kKey, kPath, false, Bytes{0x01, 0x02, 0x03, 0x04, 0x05});
        EXPECT_EQ(Text("ProfileID"), ProfileId(kPath, {}, {0x01, 0x02, 0x03, 0x04, 0x05}));
        material.Read(kKey, "", 5);
        ASSERT_TRUE(material.Writable());
        Store("DefaultKeys", "l");
        material.Read(kKey, "", 5);
        ASSERT_FALSE(material.Writable());
    }
}

}  // namespace
