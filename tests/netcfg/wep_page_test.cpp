// The encryption page: modes, keys typed as characters or hexadecimal digits, pass phrases, the
// exchange's refusals, the stored (scrambled) material and the driver push.
#include "NetCfg/wep_page.h"

#include <nettle/md5.h>

#include <algorithm>

#include "NetCfg/config_sheet.h"
#include "NetCfg/profile_store.h"
#include "core/keytext/key_text.h"
#include "tests/fixtures/key_text_reference.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;
using netcfg::ProfileKeyPath;

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The 128-bit key of a pass phrase: MD5 of the phrase repeated to 64 bytes, first 13 bytes.
std::string Md5Key(const std::string& phrase) {
    std::string block;
    while (block.size() < 64) block += phrase;
    block.resize(64);
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, block.size(), reinterpret_cast<const std::uint8_t*>(block.data()));
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof digest, digest);
    return Hex(digest, 13);
}

// The 64-bit keys of a pass phrase: the phrase folded into a seed, then 20 outputs of the
// generator x' = 214013 x + 2531011, each its bits 16..23.
std::array<std::string, 4> LcgKeys(const std::string& phrase) {
    std::uint32_t seed = 0;
    for (std::size_t i = 0; i < phrase.size(); ++i)
        seed ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(phrase[i])) << (8 * (i % 4));
    std::array<std::string, 4> keys;
    for (auto& key : keys) {
        std::uint8_t bytes[5];
        for (auto& b : bytes) {
            seed = seed * 214013u + 2531011u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        key = Hex(bytes, 5);
    }
    return keys;
}

class WepPageTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        WriteText(kAdapterKey, "ProfileName", "Office");
        WriteText(kAdapterKey, "SSID", "velor-wep");
    }
    CConfigProperites& Open() {
        sheet = std::make_unique<CConfigProperites>(adapter, 0);
        sheet->AddPages("WEP");
        EXPECT_TRUE(sheet->Create());
        person = std::make_unique<mfc::Person>(*sheet);
        Driver().sent.clear();
        return *sheet;
    }
    CWepPage& Page() { return sheet->WepPage(); }
    // The MIB requests of a push, by item: the data bytes each set.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> Items(
        const std::vector<SentRequest>& sent) {
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> items;
        for (const SentRequest& r : sent) {
            if (r.oid != applet_codes::OID_AIR_SET_MIB) continue;
            const std::size_t length = r.bytes[8];
            items.emplace_back(MibItem(r), std::vector<std::uint8_t>(
                                               r.bytes.begin() + 12,
                                               r.bytes.begin() + 12 + static_cast<long>(length)));
        }
        return items;
    }

    std::unique_ptr<CConfigProperites> sheet;
    std::unique_ptr<mfc::Person> person;
};

TEST_F(WepPageTest, FiveCharacterKeysAreStoredAsHexAndSentAsTheirBytes) {
    Open();
    ASSERT_TRUE(person->Select(IDC_WEP_MODE, 1));
    EXPECT_EQ(Page().EntryMethod(), 1);
    EXPECT_EQ(person->Text(IDC_KEYS_AS_HEX), AfxLoadString(IDS_KEYS_HEX_5));
    EXPECT_TRUE(person->Enabled(IDC_RELOAD));  // a change enables reloading
    ASSERT_TRUE(person->Click(IDC_KEYS_AS_TEXT));
    EXPECT_EQ(person->Text(IDC_KEYS_AS_TEXT), AfxLoadString(IDS_KEYS_TEXT_5));
    ASSERT_TRUE(person->Type(IDC_KEY1, "abcde"));
    ASSERT_TRUE(person->Type(IDC_KEY3, "Velor"));
    ASSERT_TRUE(person->Select(IDC_DEFAULT_KEY, 2));
    ASSERT_TRUE(person->PressApply());

    const std::vector<SentRequest> wep = TakeSent();  // the configuration page has no changes
    ASSERT_EQ(wep[0].oid, applet_codes::OID_AIR_SET_ENCRYPTION);
    EXPECT_EQ(wep[0].bytes, (std::vector<std::uint8_t>{2}));
    const auto items = Items(wep);
    ASSERT_EQ(items.size(), 1u + 8u + 1u);
    EXPECT_EQ(items[0], std::make_pair(0x01050102u, std::vector<std::uint8_t>{3}));
    EXPECT_EQ(items[1], std::make_pair(0x01030101u, std::vector<std::uint8_t>{1}));
    EXPECT_EQ(items[2],
              std::make_pair(0x01030102u, std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(items[4], std::make_pair(0x01030102u, std::vector<std::uint8_t>(5, 0)));
    EXPECT_EQ(items[6],
              std::make_pair(0x01030102u, std::vector<std::uint8_t>{'V', 'e', 'l', 'o', 'r'}));
    EXPECT_EQ(items[9], std::make_pair(0x01050101u, std::vector<std::uint8_t>{2}));
    EXPECT_EQ(wep.back().oid, applet_codes::OID_AIR_RECONNECT);
    EXPECT_EQ(wep.back().bytes, (std::vector<std::uint8_t>{2, 0, 0, 0}));

    // Stored: marker 'l' (the adapter's identity was read), the profile path and the scrambled
    // material in ProfileID; the keys read back as hexadecimal.
    for (const std::string& key : {std::string(kAdapterKey), ProfileKeyPath("Office")}) {
        EXPECT_EQ(Number(key, "WepReq"), 2u);
        EXPECT_EQ(Number(key, "DefaultKeyId"), 3u);
        const std::string defaults = Text(key, "DefaultKeys");
        ASSERT_EQ(defaults.size(), 108u);
        EXPECT_EQ(defaults[0], 'l');
        EXPECT_EQ(Text(key, "EsarHpsSap"), "");
        const std::string profile = Text(key, "ProfileID");
        ASSERT_EQ(profile.size(), 236u);
        EXPECT_EQ(profile.substr(0, 128),
                  netcfg::ProfileKeyPath("Office") +
                      std::string(128 - ProfileKeyPath("Office").size(), ' '));
        EXPECT_EQ(profile.find_first_not_of(core::kKeyTextAlphabet, 128), std::string::npos);
        EXPECT_EQ(profile.find("abcde"), std::string::npos);
    }
    sheet.reset();
    Open();
    EXPECT_EQ(Page().Keys()[0], "6162636465");
    EXPECT_EQ(Page().Keys()[1], "0000000000");
    EXPECT_EQ(Page().Keys()[2], "56656C6F72");
    EXPECT_EQ(Page().DefaultKey(), 2);
    // Stored keys never show: only placeholders.
    EXPECT_EQ(person->Text(IDC_KEY1), std::string(10, 'F'));
}

TEST_F(WepPageTest, PassPhrasesGiveTheGeneratorsKeys) {
    Open();
    ASSERT_TRUE(person->Select(IDC_WEP_MODE, 1));
    ASSERT_TRUE(person->Select(IDC_DEFAULT_KEY, 3));
    ASSERT_TRUE(person->Click(IDC_USE_PASS_PHRASE));
    EXPECT_TRUE(person->Enabled(IDC_PASS_PHRASE));
    EXPECT_FALSE(person->Enabled(IDC_KEY1));
    ASSERT_TRUE(person->Type(IDC_PASS_PHRASE, "open sesame"));
    EXPECT_EQ(Page().Keys(), LcgKeys("open sesame"));
    EXPECT_EQ(Page().DefaultKey(), 3);  // 64-bit leaves the default key alone
    // Back to typed keys: the pass phrase goes and key 1 takes the focus.
    ASSERT_TRUE(person->Click(IDC_USE_KEYS));
    EXPECT_EQ(Page().PassPhrase(), "");
    EXPECT_EQ(desktop.Focus(), person->Find(IDC_KEY1));
    ASSERT_TRUE(person->Click(IDC_USE_PASS_PHRASE));
    ASSERT_TRUE(person->Type(IDC_PASS_PHRASE, "open sesame"));
    ASSERT_TRUE(person->PressApply());
    sheet.reset();
    Open();
    EXPECT_EQ(Page().DefaultKey(), 3);  // stored with the 64-bit pass phrase
    EXPECT_EQ(Page().Keys(), LcgKeys("open sesame"));

    ASSERT_TRUE(person->Select(IDC_WEP_MODE, 2));  // 128-bit
    EXPECT_EQ(Page().Keys(), (std::array<std::string, 4>{}));
    EXPECT_EQ(Page().DefaultKey(), 0);
    ASSERT_TRUE(person->Click(IDC_USE_PASS_PHRASE));
    ASSERT_TRUE(person->Select(IDC_DEFAULT_KEY, 2));
    ASSERT_TRUE(person->Type(IDC_PASS_PHRASE, "open sesame"));
    const std::string key = Md5Key("open sesame");
    EXPECT_EQ(Page().Keys(), (std::array<std::string, 4>{key, key, key, key}));
    EXPECT_EQ(Page().DefaultKey(), 0);
    ASSERT_TRUE(person->PressApply());
    EXPECT_EQ(Text(kAdapterKey, "EsarHpsSap")[0], 'l');
    EXPECT_EQ(Number(kAdapterKey, "WepReq"), 6u);

    // The pass phrase reloads from the scrambled material.
    sheet.reset();
    Open();
    EXPECT_EQ(Page().EntryMethod(), 0);
    EXPECT_EQ(Page().PassPhrase(), "open sesame");
    EXPECT_EQ(Page().Keys()[3], key);
    EXPECT_EQ(person->Text(IDC_PASS_PHRASE), std::string(11, 'F'));
}

TEST_F(WepPageTest, LongAndEmptyPassPhrases) {
    Open();
    person->Select(IDC_WEP_MODE, 2);
    person->Click(IDC_USE_PASS_PHRASE);
    const std::string sixty = std::string(30, 'a') + std::string(30, 'b');
    person->Type(IDC_PASS_PHRASE, sixty);
    // Keys come from the part that is stored, so a restarted driver derives the same ones.
    EXPECT_EQ(Page().Keys()[0], Md5Key(sixty.substr(0, 52)));
    ASSERT_TRUE(person->PressApply());
    sheet.reset();
    Open();
    EXPECT_EQ(Page().PassPhrase(), sixty.substr(0, 52));
    EXPECT_EQ(Page().Keys()[0], Md5Key(sixty.substr(0, 52)));

    person->Focus(IDC_PASS_PHRASE);
    person->Paste(IDC_PASS_PHRASE, std::string(300, 'p'));
    EXPECT_LE(person->Text(IDC_PASS_PHRASE).size(), 127u);
    // An emptied pass phrase keeps the keys it made.
    person->Retype(IDC_PASS_PHRASE, "x");
    const std::array<std::string, 4> keys = Page().Keys();
    person->Backspace(IDC_PASS_PHRASE);
    EXPECT_EQ(Page().PassPhrase(), "");
    EXPECT_EQ(Page().Keys(), keys);
    // With WEP on no keys come from an empty pass phrase: the page refuses it, here and when the
    // configuration page applies both parts, and stores and pushes nothing.
    desktop.ClearMessageBoxes();
    TakeSent();
    const std::string stored = Text(kAdapterKey, "ProfileID");
    person->Focus(IDC_WEP_MODE);
    person->PressApply();
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{AfxLoadString(IDS_PASS_PHRASE_EMPTY)});
    EXPECT_EQ(sheet->GetActivePage(), &Page());
    EXPECT_EQ(desktop.Focus(), Page().GetDlgItem(IDC_PASS_PHRASE)->m_hWnd);
    desktop.ClearMessageBoxes();
    person->PressOk();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{AfxLoadString(IDS_PASS_PHRASE_EMPTY)});
    EXPECT_FALSE(sheet->m_hWnd->ended);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Text(kAdapterKey, "ProfileID"), stored);
    desktop.ClearMessageBoxes();
    ASSERT_TRUE(person->SwitchToPage(1));
    ASSERT_TRUE(person->Retype(IDC_SSID, "velor-wep2"));
    person->PressOk();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{AfxLoadString(IDS_PASS_PHRASE_EMPTY)});
    EXPECT_FALSE(sheet->m_hWnd->ended);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-wep");
    // A pass phrase typed in applies.
    desktop.ClearMessageBoxes();
    ASSERT_TRUE(person->SwitchToPage(2));
    ASSERT_TRUE(person->Type(IDC_PASS_PHRASE, "phrase"));
    ASSERT_TRUE(person->PressApply());
    EXPECT_TRUE(desktop.MessageBoxes().empty());
    EXPECT_EQ(Page().Keys()[0], Md5Key("phrase"));
}

TEST_F(WepPageTest, KeyFieldsRefuseWhatIsNotAKey) {
    Open();
    person->Select(IDC_WEP_MODE, 1);
    ASSERT_TRUE(person->Click(IDC_KEYS_AS_HEX));
    const std::size_t beeps = desktop.Beeps().size();
    person->Type(IDC_KEY1, "12G");
    EXPECT_EQ(person->Text(IDC_KEY1), "12");
    EXPECT_EQ(desktop.Beeps().size(), beeps + 1);

    person->Retype(IDC_KEY1, "123456789");
    EXPECT_FALSE(person->PressApply() && desktop.MessageBoxes().empty());
    ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
    EXPECT_EQ(desktop.MessageBoxes()[0].text,
              "The key has 9 characters.\nEnter exactly 10 characters.");
    EXPECT_EQ(Number(kAdapterKey, "WepReq"), 0xDEADBEEFu);  // nothing stored
    desktop.ClearMessageBoxes();
    EXPECT_FALSE(Page().Apply());  // the page's own apply refuses it too
    EXPECT_EQ(desktop.MessageBoxes().size(), 1u);
    desktop.ClearMessageBoxes();

    person->Retype(IDC_KEY1, "");
    // A first change longer than one character replaces the placeholder by nothing, so the
    // person types a digit before pasting.
    person->Type(IDC_KEY2, "1");
    person->Paste(IDC_KEY2, "2-45zz890");
    person->PressApply();
    ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
    EXPECT_EQ(desktop.MessageBoxes()[0].text,
              AfxLoadString(IDS_KEY_NOT_HEX) + "\n" + AfxLoadString(IDS_KEY_HEX_HINT));
    EXPECT_EQ(sheet->GetActivePage(), &Page());
    EXPECT_EQ(desktop.Focus(), person->Find(IDC_KEY2));
}

TEST_F(WepPageTest, ModeOffClearsTheMaterialAndPushesOnlyTheSwitches) {
    WriteNumber(kAdapterKey, "WepReq", 2);
    WriteText(kAdapterKey, "DefaultKeys", "0102030405");
    Open();
    person->Select(IDC_WEP_MODE, 0);
    EXPECT_FALSE(person->Enabled(IDC_USE_KEYS));
    EXPECT_FALSE(person->Enabled(IDC_DEFAULT_KEY));
    ASSERT_TRUE(person->PressApply());
    const std::vector<SentRequest> wep = TakeSent();
    EXPECT_EQ(Codes(wep), (std::vector<std::uint32_t>{
                              applet_codes::OID_AIR_SET_ENCRYPTION, applet_codes::OID_AIR_SET_MIB,
                              applet_codes::OID_AIR_SET_MIB, applet_codes::OID_AIR_RECONNECT}));
    EXPECT_EQ(Number(kAdapterKey, "WepReq"), 0u);
    EXPECT_EQ(Text(kAdapterKey, "EsarHpsSap"), "");
    EXPECT_EQ(Number(kAdapterKey, "DefaultKeyId"), 1u);
}

TEST_F(WepPageTest, StoredMaterialOfAnotherAdapterSurvivesWithoutOne) {
    // Saved with this adapter: marker 'l'.
    Open();
    person->Select(IDC_WEP_MODE, 1);
    person->Type(IDC_KEY1, "0011223344");
    ASSERT_TRUE(person->PressApply());
    const std::string material = Text(kAdapterKey, "ProfileID");
    sheet.reset();

    // Without the adapter the page reads zeros as its identity: it keeps the marker and does
    // not rewrite the material it cannot read.
    host.Halt(started);
    Open();
    EXPECT_FALSE(Page().MaterialWritable());
    person->Select(IDC_DEFAULT_KEY, 1);
    ASSERT_TRUE(person->PressOk());
    sheet->WepPage().SaveSettings(false);
    EXPECT_EQ(Text(kAdapterKey, "ProfileID"), material);
    EXPECT_EQ(Text(kAdapterKey, "DefaultKeys")[0], 'l');
    EXPECT_EQ(Number(kAdapterKey, "DefaultKeyId"), 2u);

    // Typing new keys makes the material writable again, now under marker 'm'.
    sheet.reset();
    Open();
    person->Retype(IDC_KEY1, "5566778899");
    ASSERT_TRUE(person->PressApply());
    EXPECT_EQ(Text(kAdapterKey, "DefaultKeys")[0], 'm');
    sheet.reset();
    Open();
    EXPECT_EQ(Page().Keys()[0], "5566778899");
}

// Material this adapter cannot read stays untouched only in the profile that holds it: the keys
// of the next profile picked are stored whole, not as a marker with nothing behind it.
TEST_F(WepPageTest, TheNextProfilesKeysSurviveMaterialThatCouldNotBeRead) {
    Open();
    person->Select(IDC_WEP_MODE, 1);
    person->Type(IDC_KEY1, "0011223344");
    ASSERT_TRUE(person->PressApply());
    sheet.reset();
    const std::string home = ProfileKeyPath("Home");
    WriteText(netcfg::kProfilesRoot, "0", "Office");
    WriteText(netcfg::kProfilesRoot, "1", "Home");
    WriteText(home, "ProfileName", "Home");
    WriteNumber(home, "WepReq", 2);
    WriteText(home, "DefaultKeys", "0102030405AABBCCDDEE");

    host.Halt(started);
    sheet = std::make_unique<CConfigProperites>(adapter, 0);
    sheet->AddPages("CONFIGURE");
    ASSERT_TRUE(sheet->Create());
    person = std::make_unique<mfc::Person>(*sheet);
    ASSERT_FALSE(Page().MaterialWritable());
    ASSERT_TRUE(person->Select(IDC_PROFILE, 1));
    ASSERT_TRUE(person->PressApply());
    sheet.reset();
    Open();
    EXPECT_EQ(Page().Keys()[0], "0102030405");
    EXPECT_EQ(Page().Keys()[1], "AABBCCDDEE");
}

// The bytes behind scrambled characters, two characters each.
std::vector<std::uint8_t> Nibbles(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    const std::string alphabet = core::kKeyTextAlphabet;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(alphabet.find(text[i]) << 4 | alphabet.find(text[i + 1])));
    }
    return bytes;
}

// The filler after the marker and the scrambled material come from one keystream: were the
// filler the scramble of known bytes, the two side by side would give the keys away.
TEST_F(WepPageTest, TheStoredValuesAloneRevealNothingOfTheKeys) {
    Open();
    ASSERT_TRUE(person->Select(IDC_WEP_MODE, 1));
    ASSERT_TRUE(person->Click(IDC_KEYS_AS_HEX));
    ASSERT_TRUE(person->Type(IDC_KEY1, "0102030405"));
    ASSERT_TRUE(person->PressApply());
    const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::string> fillers;
    for (const std::string& key : {std::string(kAdapterKey), ProfileKeyPath("Office")}) {
        const std::string defaults = Text(key, "DefaultKeys");
        ASSERT_EQ(defaults[0], 'l');
        fillers.push_back(defaults.substr(1));
        const std::vector<std::uint8_t> filler = Nibbles(defaults.substr(1));
        const std::vector<std::uint8_t> material = Nibbles(Text(key, "ProfileID").substr(128));
        ASSERT_GE(filler.size(), plain.size());
        ASSERT_GE(material.size(), plain.size());
        std::vector<std::uint8_t> combined;
        for (std::size_t i = 0; i < plain.size(); ++i) combined.push_back(filler[i] ^ material[i]);
        EXPECT_NE(combined, plain);
        EXPECT_EQ(std::search(combined.begin(), combined.end(), plain.begin(), plain.begin() + 5),
                  combined.end());
    }
    // Each write draws its own filler.
    EXPECT_NE(fillers[0], fillers[1]);
    // The keys still come back from the material.
    sheet.reset();
    Open();
    EXPECT_EQ(Page().Keys()[0], "0102030405");
}

// The material is scrambled with the identity the adapter gives: its station address and its
// serial number, each asked for in its own size.
TEST_F(WepPageTest, TheMaterialIsScrambledWithTheAdaptersAddressAndSerialNumber) {
    Driver().sent.clear();
    sheet = std::make_unique<CConfigProperites>(adapter, 0);
    std::map<std::uint32_t, std::size_t> sizes;
    for (const SentRequest& r : Driver().sent) sizes[r.oid] = r.bytes.size();
    EXPECT_EQ(sizes[OID_802_3_PERMANENT_ADDRESS], 6u);
    EXPECT_EQ(sizes[netcfg::OID_AIR_GET_SERIAL_NUMBER], 12u);
    sheet.reset();
    Open();
    ASSERT_TRUE(person->Select(IDC_WEP_MODE, 1));
    ASSERT_TRUE(person->Click(IDC_KEYS_AS_HEX));
    ASSERT_TRUE(person->Type(IDC_KEY1, "0102030405"));
    ASSERT_TRUE(person->PressApply());
    const std::uint8_t address[6] = {0x00, 0x60, 0x1D, 0x12, 0x34, 0x56};
    const std::uint8_t serial[12] = {'9', '9', 'S', 'N', '0', '0', '1', '2', '3', '4', '5', '6'};
    std::vector<std::uint8_t> plain(20, 0);
    for (std::uint8_t i = 0; i < 5; ++i) plain[i] = static_cast<std::uint8_t>(i + 1);
    const std::string path = ProfileKeyPath("Office");
    EXPECT_EQ(Text(kAdapterKey, "ProfileID"),
              path + std::string(128 - path.size(), ' ') +
                  reference::ScrambleKeyText(address, serial, plain));
}

// "DefaultKeyId" counts from 1; 0 and numbers past the fourth key still choose one of the four.
TEST_F(WepPageTest, TheStoredDefaultKeyIdChoosesOneOfTheFourKeys) {
    WriteNumber(kAdapterKey, "WepReq", 2);
    WriteText(kAdapterKey, "DefaultKeys", "0102030405");
    const struct {
        DWORD stored;
        int shown;
    } cases[] = {{0, 0}, {1, 0}, {4, 3}, {5, 0}, {6, 1}};
    for (const auto& c : cases) {
        WriteNumber(kAdapterKey, "DefaultKeyId", c.stored);
        Open();
        EXPECT_EQ(Page().DefaultKey(), c.shown) << c.stored;
        sheet.reset();
    }
}

// The push waits for the rejoin, sends each MIB item in its layout, and a refused request shows
// its step's number: the encryption switch 20, the privacy item 22 (after the key id's 21), the
// reconnect 23.
TEST_F(WepPageTest, ThePushWaitsForTheRejoinAndARefusalShowsItsStep) {
    const struct {
        std::uint32_t refused;
        const char* status;
    } cases[] = {{0, nullptr},
                 {netcfg::OID_AIR_SET_ENCRYPTION, "Status 20."},
                 {netcfg::OID_AIR_SET_MIB, "Status 22."},
                 {netcfg::OID_AIR_RECONNECT, "Status 23."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        Driver().failing = {c.refused};
        desktop.ClearMessageBoxes();
        Open();
        ASSERT_TRUE(person->Select(IDC_WEP_MODE, 1));
        ASSERT_TRUE(person->Click(IDC_KEYS_AS_HEX));
        ASSERT_TRUE(person->Type(IDC_KEY1, "0102030405"));
        const std::uint64_t before = machine.scheduler().Now();
        ASSERT_TRUE(person->PressApply());
        if (c.status == nullptr) {
            EXPECT_GE(machine.scheduler().Now() - before, 3000 * vm::kMillisecond);
            EXPECT_TRUE(desktop.MessageBoxes().empty());
            std::vector<std::size_t> sizes;
            for (const SentRequest& r : TakeSent()) {
                if (r.oid == netcfg::OID_AIR_SET_MIB) sizes.push_back(r.bytes.size());
            }
            // Key id, four selectors each with its 5-byte key in a 16-byte area, privacy.
            EXPECT_EQ(sizes, (std::vector<std::size_t>{16, 16, 28, 16, 28, 16, 28, 16, 28, 16}));
        } else {
            ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
            EXPECT_NE(desktop.MessageBoxes()[0].text.find(c.status), std::string::npos)
                << desktop.MessageBoxes()[0].text;
        }
        sheet.reset();
    }
}

TEST_F(WepPageTest, HandWrittenAndDamagedValuesLoadWithoutHarm) {
    struct Case {
        std::string defaults;
        std::string phrase;
        std::string profileId;
        std::array<std::string, 4> keys;
        std::string passPhrase;
    };
    const std::string zero(10, '0');
    const Case cases[] = {
        // An installer's plain hexadecimal keys, one slot short.
        {"0102030405AABBCCDDEE1112131415",
         "",
         "",
         {"0102030405", "AABBCCDDEE", "1112131415", ""},
         ""},
        // A plain pass phrase.
        {"", "opensesame", "", LcgKeys("opensesame"), "opensesame"},
        // Marked material whose ProfileID is cut short.
        {"mXYZ", "", "short", {zero, zero, zero, zero}, ""},
        {"", "m", "", {}, ""},
    };
    for (const Case& c : cases) {
        WriteNumber(kAdapterKey, "WepReq", 2);
        WriteText(kAdapterKey, "DefaultKeys", c.defaults);
        WriteText(kAdapterKey, "EsarHpsSap", c.phrase);
        WriteText(kAdapterKey, "ProfileID", c.profileId);
        Open();
        EXPECT_EQ(Page().Keys(), c.keys) << c.defaults << c.phrase;
        EXPECT_EQ(Page().PassPhrase(), c.passPhrase) << c.defaults << c.phrase;
        sheet.reset();
    }
    // Scrambled text that is not the scramble's: whatever it decodes to, the page loads.
    WriteText(kAdapterKey, "EsarHpsSap", "m");
    WriteText(kAdapterKey, "ProfileID",
              std::string(128, ' ') + "0123456789!!" + std::string(200, 'Z'));
    Open();
    for (const std::string& key : Page().Keys()) EXPECT_TRUE(key.empty() || key.size() == 10u);
}

}  // namespace
