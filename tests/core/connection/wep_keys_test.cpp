// Key material for LoadWepKeys: hexadecimal DefaultKeys, pass phrases with both derivations,
// scrambled "l" and "m" texts; the key records written from it, and the plain key writers.
#include <nettle/md5.h>

#include "core/bus_operations.h"
#include "core/keytext/key_text.h"
#include "tests/fixtures/sequence_fixture.h"

namespace seqbench {
namespace {

using core::kProceed;

std::vector<UCHAR> KeyBytes(const ChipOp* op, std::size_t length) {
    std::vector<UCHAR> out;
    for (USHORT w : op->words) {
        out.push_back(static_cast<UCHAR>(w));
        out.push_back(static_cast<UCHAR>(w >> 8));
    }
    out.resize(length);
    return out;
}

std::vector<UCHAR> Slot(const core::AdapterContext* a, int slot, std::size_t length) {
    return {a->connection.key_slots[slot], a->connection.key_slots[slot] + length};
}

TEST_F(SequenceTest, ConnectionDefaultKeysHexFillsTheSlotsInOrderAndNonHexIsZero) {
    SetNumber("WepReq", 1);
    SetNumber("DefaultKeyId", 3);
    SetString("DefaultKeys", "0a0B0c0D0e1112131415212223242531323334zz");
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC24), 5),
              (std::vector<UCHAR>{0x0A, 0x0B, 0x0C, 0x0D, 0x0E}));
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC26), 5),
              (std::vector<UCHAR>{0x21, 0x22, 0x23, 0x24, 0x25}));
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC27), 5),
              (std::vector<UCHAR>{0x31, 0x32, 0x33, 0x34, 0x00}));
    EXPECT_EQ(chip.LastWrite(0xFC23)->words[0],
              2);  // DefaultKeyId 3 is slot 2, unchanged by hex keys
    EXPECT_EQ(a->iv[3], 2 << 6);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(a->connection.key_slots[s][core::kKeySlotValidByte], 1);
}

TEST_F(SequenceTest, ConnectionShortDefaultKeysLeaveZeroKeyBytes) {
    SetNumber("WepReq", 6);  // 13-byte keys
    SetString("DefaultKeys", "ffeeddccbbaa99887766554433");
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.LastWrite(0xFC24)->words.size(), 7u);  // record length (13 + 1) / 2 + 1 = 8
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC24), 13),
              (std::vector<UCHAR>{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88, 0x77, 0x66, 0x55,
                                  0x44, 0x33}));
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC25), 13), std::vector<UCHAR>(13, 0));
    (void)a;
}

TEST_F(SequenceTest, ConnectionPassPhraseFiveByteKeysUseTheGenerator) {
    SetNumber("WepReq", 1);
    SetString("EsarHpsSap", "abc");
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    std::uint32_t seed = 0x636261;  // 'a' 'b' 'c' in seed bytes 0..2
    for (int slot = 0; slot < 4; ++slot) {
        std::vector<UCHAR> expected;
        for (int k = 0; k < 5; ++k) {
            seed = seed * 214013u + 2531011u;
            expected.push_back(static_cast<UCHAR>(seed >> 16));
        }
        EXPECT_EQ(KeyBytes(chip.LastWrite(static_cast<USHORT>(0xFC24 + slot)), 5), expected)
            << slot;
    }
    EXPECT_EQ(a->params.transmit_key_index, 'a' & 3);
    EXPECT_EQ(chip.LastWrite(0xFC23)->words[0], 'a' & 3);
}

TEST_F(SequenceTest, ConnectionPassPhraseThirteenByteKeysUseMd5InEverySlot) {
    SetNumber("WepReq", 6);
    SetNumber("DefaultKeyId", 2);
    SetString("EsarHpsSap", "velor wireless");
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    const std::string phrase = "velor wireless";
    std::string block;
    while (block.size() < 64) block += phrase;
    block.resize(64);
    uint8_t digest[16];
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, 64, reinterpret_cast<const uint8_t*>(block.data()));
    md5_digest(&md5, 16, digest);
    const std::vector<UCHAR> expected(digest, digest + 13);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(KeyBytes(chip.LastWrite(static_cast<USHORT>(0xFC24 + slot)), 13), expected)
            << slot;
    }
    EXPECT_EQ(a->params.transmit_key_index, 0);
}

// Scrambled material: the applet's encoding of plain key bytes or a pass phrase, behind a
// 128-character profile area in ProfileID.
std::string Scrambled(const UCHAR* block_a, const UCHAR* block_b, const std::vector<UCHAR>& plain) {
    UCHAR text[core::kKeyTextBufferBytes] = {};
    std::memcpy(text, plain.data(), plain.size());
    EXPECT_TRUE(
        core::EncodeKeyText(block_a, block_b, text, sizeof text, static_cast<ULONG>(plain.size())));
    return std::string(128, ' ') + reinterpret_cast<const char*>(text);
}

TEST_F(SequenceTest, ConnectionScrambledKeysDecodeWithTheAdapterIdentityOrZeros) {
    const UCHAR zeros[12] = {};
    const UCHAR mac[6] = {0x00, 0x60, 0x1D, 0x00, 0x00, 0x01};
    const UCHAR serial[12] = {'V', 'L', '0', '0', '0', '0', '0', '0', '0', '0', '0', '1'};
    std::vector<UCHAR> keys(20);
    for (std::size_t n = 0; n < keys.size(); ++n) keys[n] = static_cast<UCHAR>(0xA0 + n);

    struct Case {
        const char* name;
        const char* letter;
        std::string profile;
        std::vector<UCHAR> slot0;
    };
    const Case cases[] = {
        {"keys, mode l", "l", Scrambled(mac, serial, keys), {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}},
        {"keys, mode m", "m", Scrambled(zeros, zeros, keys), {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetNumber("WepReq", 1);
        SetString("DefaultKeys", k.letter);
        SetString("ProfileID", k.profile);
        core::AdapterContext* a = Begin();
        // The sequence reads the identity from the chip: give the fake the simulated card's.
        ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC24), 5), k.slot0);
        EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC27), 5),
                  (std::vector<UCHAR>{0xAF, 0xB0, 0xB1, 0xB2, 0xB3}));
        (void)a;
        ctx->bus_ops = saved_ops;
        host.Halt(adapter);
        adapter = nullptr;
        ctx = nullptr;
        cards.clear();
        chip.ops.clear();
    }

    // A scrambled pass phrase ("l" in EsarHpsSap) decodes to the phrase, then the generator runs.
    SetNumber("WepReq", 1);
    SetString("DefaultKeys", "");
    SetString("EsarHpsSap", "l" + std::string(107, 'G'));
    const std::string phrase = "abc";
    SetString("ProfileID", Scrambled(mac, serial, {phrase.begin(), phrase.end()}));
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    UCHAR expected[4][5];
    core::DeriveKeysLcg(reinterpret_cast<const UCHAR*>(phrase.data()), 3, expected);
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC24), 5),
              std::vector<UCHAR>(expected[0], expected[0] + 5));
    EXPECT_EQ(a->params.transmit_key_index, 'a' & 3);
}

TEST_F(SequenceTest, ConnectionUndecodableScrambledTextFallsBackToTheLetter) {
    SetNumber("WepReq", 1);
    SetString("DefaultKeys", "m");
    SetString("ProfileID", std::string(128, ' '));  // no scrambled text at all
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC24), 5), (std::vector<UCHAR>{'m', 0, 0, 0, 0}));
    EXPECT_EQ(Slot(a, 1, 5), std::vector<UCHAR>(5, 0));
}

TEST_F(SequenceTest, ConnectionKeysArePreparedOncePerStart) {
    SetNumber("WepReq", 1);
    SetString("EsarHpsSap", "first");
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    const std::vector<UCHAR> before = Slot(a, 0, 5);
    EXPECT_EQ(a->connection.keys_prepared, 1);
    a->connection.key_material[0] = 'z';  // a second load must not derive again
    chip.ops.clear();
    ASSERT_EQ(core::LoadWepKeys(a, kProceed), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(KeyBytes(chip.LastWrite(0xFC24), 5), before);
    EXPECT_EQ(a->StepMarker, 0x133);
    // Without WEP nothing is written and the load succeeds.
    a->connection.privacy_capable = 0;
    chip.ops.clear();
    EXPECT_EQ(core::LoadWepKeys(a, kProceed), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(a->StepMarker, 0x133);
}

TEST_F(SequenceTest, ConnectionPlainKeyWritersFollowTheirRecordRules) {
    SetNumber("DecryptInDriver", 1);
    SetNumber("EncryptInDriver", 1);
    SetNumber("WepReq", 1);
    SetNumber("WEPFactor", 2);
    core::AdapterContext* a = Begin();
    a->connection.encryption_seen = 1;
    ASSERT_EQ(core::WriteWepFlags(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.LastWrite(0xFC28)->words, (std::vector<USHORT>{0x80 | 0x10 | 0x01 | (2 << 5)}));
    EXPECT_EQ(a->connection.encryption_seen, 0);

    const UCHAR key[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ASSERT_EQ(core::WriteDefaultKey(a, 7, key, 13), NDIS_STATUS_SUCCESS);  // slot 7 counts as 0
    EXPECT_EQ(chip.ops.back().id, 0xFC24);
    EXPECT_EQ(chip.ops.back().words.size(), 7u);
    EXPECT_EQ(Slot(a, 0, 13), std::vector<UCHAR>(key, key + 13));
    ASSERT_EQ(core::WriteDefaultKey(a, 2, key, 5), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.ops.back().id, 0xFC26);
    EXPECT_EQ(chip.ops.back().words, (std::vector<USHORT>{0x0201, 0x0403, 0x0005}));

    ASSERT_EQ(core::WriteDefaultKeyId(a, 3), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.ops.back().words, (std::vector<USHORT>{3}));
    EXPECT_EQ(a->iv[3], 0xC0);

    // Radio off: state changes, nothing written.
    a->params.EnableRadio = 0;
    chip.ops.clear();
    EXPECT_EQ(core::WriteDefaultKeyId(a, 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(core::WriteDefaultKey(a, 1, key, 5), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(a->params.transmit_key_index, 1);
}

}  // namespace
}  // namespace seqbench
