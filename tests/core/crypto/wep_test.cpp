// WEP encapsulation against the sample frame of IEEE 802.11, nettle and zlib; the transmit IV.
#include "core/crypto/wep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/adapter_context.h"
#include "tests/core/crypto/oracle.h"

namespace {

using cryptotest::Bytes;

// Gives each test a workspace that is already initialised when it is first used. One workspace may
// serve many calls with different keys, as the round-trip test does.
struct Workspace {
    alignas(8) UCHAR bytes[4000];
    Workspace() { core::InitCryptoWorkspace(bytes, sizeof bytes); }
};

// Returns ciphertext and encrypted ICV, 4 bytes more than the input. The IV goes into the RC4 seed
// but is not part of the result, so callers must keep it to decrypt.
Bytes Encrypt(Workspace& ws, const Bytes& key, const Bytes& iv, const Bytes& plain) {
    Bytes out(plain.size() + 4);
    core::WepEncrypt(ws.bytes, static_cast<ULONG>(key.size()), key.data(), iv.data(),
                     static_cast<ULONG>(plain.size()), plain.data(), out.data(), 0xFFFFFFFF, TRUE);
    return out;
}

// Checks the frame in two ways: against the oracle as a whole, and by removing the RC4 stream to
// compare the ICV with the published bytes. The second check does not depend on the oracle's own
// CRC.
TEST(Wep, SampleFrameOfTheStandard) {
    // Key, IV, frame body and ICV of the WEP sample in IEEE 802.11.
    const Bytes key{0x01, 0x23, 0x45, 0x67, 0x89};
    const Bytes iv{0xFB, 0x02, 0x9E};
    const Bytes plain{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x45, 0x00, 0x00, 0x4E, 0x66,
                      0x1A, 0x00, 0x00, 0x80, 0x11, 0xBE, 0x64, 0x0A, 0x00, 0x01, 0x22, 0x0A, 0xFF,
                      0xFF, 0xFF, 0x00, 0x89, 0x00, 0x89, 0x00, 0x3A, 0x00, 0x00, 0x80, 0xA6, 0x01,
                      0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x45, 0x43, 0x45,
                      0x4A, 0x45, 0x48, 0x45, 0x43, 0x46, 0x43, 0x45, 0x50, 0x46, 0x45, 0x45, 0x49,
                      0x45, 0x46, 0x46, 0x43, 0x43, 0x41, 0x43, 0x41, 0x43, 0x41, 0x43, 0x41, 0x43,
                      0x41, 0x41, 0x41, 0x00, 0x00, 0x20, 0x00, 0x01};
    const Bytes icv{0x1B, 0xD0, 0xB6, 0x04};
    Workspace ws;
    const Bytes cipher = Encrypt(ws, key, iv, plain);
    EXPECT_EQ(cipher, cryptotest::OracleWep(iv, key, plain));
    // Undo the stream with nettle: the published ICV sits after the body.
    Bytes seed = iv;
    // The seed is the 3-byte IV followed by the key, 8 bytes here; the other order would produce a
    // different stream.
    seed.insert(seed.end(), key.begin(), key.end());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, seed.size(), seed.data());
    Bytes clear(cipher.size());
    arcfour_crypt(&ctx, cipher.size(), clear.data(), cipher.data());
    EXPECT_EQ(Bytes(clear.end() - 4, clear.end()), icv);
}

// The CRC-32 of "abc" is 0x352441C2, so once the stream is removed the bytes after the text must
// read C2 41 24 35.
TEST(Wep, IcvOfAbcIsPlacedLowByteFirst) {
    Workspace ws;
    const Bytes key{1, 2, 3, 4, 5}, iv{9, 8, 7};
    const Bytes cipher = Encrypt(ws, key, iv, {'a', 'b', 'c'});
    Bytes seed = iv;
    seed.insert(seed.end(), key.begin(), key.end());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, seed.size(), seed.data());
    Bytes clear(7);
    arcfour_crypt(&ctx, 7, clear.data(), cipher.data());
    EXPECT_EQ(clear, (Bytes{'a', 'b', 'c', 0xC2, 0x41, 0x24, 0x35}));
}

TEST(Wep, DecryptChecksTheIcvAndRoundTrips) {
    Workspace ws;
    for (std::size_t key_length : {5u, 13u}) {
        // The lengths sit on and around multiples of 4 and 8, where code that works in words
        // changes over to single bytes, and include an empty body.
        for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 1500u, 2304u}) {
            SCOPED_TRACE(testing::Message() << key_length << "/" << n);
            const Bytes key = cryptotest::Pattern(key_length, 11);
            const Bytes iv{0x12, static_cast<UCHAR>(n), 0x34};
            const Bytes plain = cryptotest::Pattern(n, static_cast<unsigned>(n));
            const Bytes cipher = Encrypt(ws, key, iv, plain);
            // A mismatch ends the test here, since decrypting a wrong ciphertext would say nothing
            // more.
            ASSERT_EQ(cipher, cryptotest::OracleWep(iv, key, plain));
            // The length passed to `WepDecrypt` counts the ICV: an empty body is a call with 4
            // bytes.
            const ULONG length = static_cast<ULONG>(cipher.size());
            Bytes out(cipher.size());
            EXPECT_TRUE(core::WepDecrypt(ws.bytes, static_cast<ULONG>(key_length), key.data(),
                                         iv.data(), length, cipher.data(), out.data(), 0xFFFFFFFF,
                                         TRUE));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(n)), plain);
            // In place, as the receive path decrypts.
            Bytes in_place = cipher;
            EXPECT_TRUE(core::WepDecrypt(ws.bytes, static_cast<ULONG>(key_length), key.data(),
                                         iv.data(), length, in_place.data(), in_place.data(),
                                         0xFFFFFFFF, TRUE));
            EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + static_cast<long>(n)), plain);
            // Any flipped bit, in the body or in the ICV, fails the check.
            for (std::size_t at : {std::size_t{0}, cipher.size() / 2, cipher.size() - 1}) {
                // For n = 5 the ciphertext has 9 bytes and the flips hit 0, 4 and 8, the last
                // being in the ICV. For n = 0 every flip lands in the ICV. CRC-32 detects any
                // single-bit error, so none may pass.
                Bytes bad = cipher;
                bad[at] ^= 0x10;
                EXPECT_FALSE(core::WepDecrypt(ws.bytes, static_cast<ULONG>(key_length), key.data(),
                                              iv.data(), length, bad.data(), out.data(), 0xFFFFFFFF,
                                              TRUE))
                    << at;
            }
        }
    }
}

// With the last argument FALSE no ICV is added, so 20 bytes stay 20, and decryption succeeds
// without a check. With TRUE, 3 bytes cannot hold the 4-byte ICV and the call must fail.
TEST(Wep, WithoutIcvAndTooShort) {
    Workspace ws;
    const Bytes key{1, 2, 3, 4, 5}, iv{1, 1, 1};
    const Bytes plain = cryptotest::Pattern(20, 2);
    Bytes cipher(20);
    core::WepEncrypt(ws.bytes, 5, key.data(), iv.data(), 20, plain.data(), cipher.data(),
                     0xFFFFFFFF, FALSE);
    Bytes back(20);
    EXPECT_TRUE(core::WepDecrypt(ws.bytes, 5, key.data(), iv.data(), 20, cipher.data(), back.data(),
                                 0xFFFFFFFF, FALSE));
    EXPECT_EQ(back, plain);
    UCHAR three[3] = {};
    EXPECT_FALSE(
        core::WepDecrypt(ws.bytes, 5, key.data(), iv.data(), 3, three, three, 0xFFFFFFFF, TRUE));
}

// Drives the transmit IV from a known seed. The counter and the count of frames sent with the
// current IV live in the adapter, so successive `Next` calls depend on each other.
class WepIv : public testing::Test {
  protected:
    void SetUp() override {
        adapter = std::make_unique<core::AdapterContext>();
        // The seed must be in place before the reset, which starts the counter from it.
        adapter->iv_seed = 0x00ABCDEF;
        core::ResetWepIv(adapter.get());
    }
    // Packs the three IV bytes with the first as the most significant, so consecutive IVs compare
    // as consecutive numbers. The fourth byte, with the key index, is left out.
    ULONG Next(core::IvRule rule) {
        const UCHAR* iv = core::NextWepIv(adapter.get(), rule);
        return static_cast<ULONG>(iv[0]) << 16 | static_cast<ULONG>(iv[1]) << 8 | iv[2];
    }
    std::unique_ptr<core::AdapterContext> adapter;
};

// With interval 10 the WEP builder sends 9 frames on the seed and then 10 on each IV, while the
// WPA builder sends 10 and then 11. With interval 1 the WEP builder never sends the seed itself:
// its first frame already has 0xABCDF0.
TEST_F(WepIv, EachBuilderReusesAnIvAsOftenAsItsRuleSays) {
    struct Case {
        USHORT limit;
        core::IvRule rule;
        int frames_with_seed;
        int frames_per_iv;
    };
    const Case cases[] = {
        {10, core::IvRule::kWepBuilder, 9, 10}, {10, core::IvRule::kWpaBuilder, 10, 11},
        {1, core::IvRule::kWepBuilder, 0, 1},   {100, core::IvRule::kWepBuilder, 99, 100},
        {1, core::IvRule::kWpaBuilder, 1, 2},
    };
    for (const Case& c : cases) {
        // A fresh adapter for each case; otherwise the counter and the frame count would carry
        // over from the previous one.
        SetUp();
        adapter->params.iv_change_interval = c.limit;
        std::vector<ULONG> ivs;
        for (int n = 0; n < c.frames_with_seed + 3 * c.frames_per_iv; ++n)
            ivs.push_back(Next(c.rule));
        // Parentheses are needed: braces would make a two-element list instead of this many copies
        // of the seed.
        std::vector<ULONG> expected(c.frames_with_seed, 0xABCDEF);
        for (ULONG iv = 0xABCDF0; iv < 0xABCDF3; ++iv)
            expected.insert(expected.end(), c.frames_per_iv, iv);
        EXPECT_EQ(ivs, expected) << c.limit << " " << static_cast<int>(c.rule);
    }
}

TEST_F(WepIv, SecondByteNeverFfAndKeyIndexInTheFourthByte) {
    // One step below the last value allowed before the gap: the first frame moves to 0xFEFF, and
    // the next step would give 0xFF00.
    adapter->iv_seed = 0x0000FEFE;
    core::ResetWepIv(adapter.get());
    adapter->params.iv_change_interval = 1;
    adapter->params.transmit_key_index = 2;
    EXPECT_EQ(Next(core::IvRule::kWepBuilder), 0x00FEFFu);
    EXPECT_EQ(Next(core::IvRule::kWepBuilder), 0x010000u);  // 0xFF00..0xFFFF skipped
    // Key index 2 sits in the top two bits of the byte: 2 << 6 is 0x80.
    EXPECT_EQ(adapter->iv[3], 0x80);
    // Bits above the IV carry on counting; the IV wraps.
    adapter->crypto.wep_iv_counter = 0x01FFFEFF;
    // The WPA builder sends one more frame on the counter as it stands, and its low 24 bits are
    // 0xFFFEFF.
    EXPECT_EQ(Next(core::IvRule::kWpaBuilder), 0xFFFEFFu);
    // The step to 0x01FFFF00 has FF as the second IV byte, so the counter moves on to 0x02000000,
    // whose low 24 bits are zero.
    EXPECT_EQ(Next(core::IvRule::kWpaBuilder), 0x000000u);
}

}  // namespace
