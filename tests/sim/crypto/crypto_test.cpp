// The peers' ciphers against published vectors, and against zlib and nettle used as oracles.
#include <nettle/arcfour.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "sim/crypto/crc32.h"
#include "sim/crypto/michael.h"
#include "sim/crypto/rc4.h"
#include "sim/crypto/tkip.h"
#include "sim/crypto/wep.h"
#include "tests/fixtures/published_vectors.h"

namespace sim::crypto {
namespace {

// Compares the simulator's CRC-32, RC4, WEP, Michael and TKIP code with known answers, with zlib
// and nettle as independent implementations, and with its own inverse. Every test builds its own
// input, so none depends on another. Patterned input comes from bytes that step by 7 modulo 256,
// and text input from strings. The WEP and TKIP tests encrypt first, check the layout, decrypt
// again, and then change one thing at a time to see the frame refused.
Bytes Seq(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7);
    return b;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(Crc32, CheckValuesAndZlib) {
    EXPECT_EQ(Crc32(Text("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(Text("abc")), 0x352441C2u);
    EXPECT_EQ(Crc32({}), 0u);
    for (std::size_t n : {1u, 3u, 4u, 63u, 1500u}) {
        const Bytes data = Seq(n, static_cast<std::uint8_t>(n));
        EXPECT_EQ(Crc32(data), crc32(0, data.data(), static_cast<uInt>(n))) << n;
    }
    // Chained over two halves equals one pass.
    const Bytes data = Seq(100);
    // The second argument carries on from an earlier CRC: 40 octets first, then the other 60.
    EXPECT_EQ(Crc32(std::span(data).subspan(40), Crc32(std::span(data).first(40))), Crc32(data));
}

TEST(Rc4, PublishedVectors) {
    for (const auto& c : vectors::kRc4) {
        Bytes data = Text(c.plain);
        Rc4(Text(c.key)).Apply(data);
        EXPECT_EQ(data, c.cipher) << c.key;
    }
}

TEST(Rc4, MatchesNettleForWepAndTkipKeyLengths) {
    // Eight octets are a 3-octet IV and a 5-octet WEP key; sixteen are a TKIP per-frame key or an
    // IV with a 13-octet WEP key.
    for (std::size_t key_len : {8u, 16u}) {
        const Bytes key = Seq(key_len, 0x31);
        const Bytes plain = Seq(300, 5);
        // Apply works in place, so the plaintext is copied and kept for nettle.
        Bytes ours = plain;
        Rc4(key).Apply(ours);
        arcfour_ctx ctx;
        arcfour_set_key(&ctx, key_len, key.data());
        Bytes theirs(plain.size());
        arcfour_crypt(&ctx, plain.size(), theirs.data(), plain.data());
        EXPECT_EQ(ours, theirs) << key_len;
    }
}

TEST(Wep, EncapsulationMatchesOracleAndRoundTrips) {
    for (std::size_t key_len : {5u, 13u}) {
        const Bytes key = Seq(key_len, 0x10);
        const std::array<std::uint8_t, 3> iv{0xFB, 0x02, 0x9E};
        const Bytes plain = Text("\xAA\xAA\x03\x00\x00\x00\x08\x00hello, air");
        const Bytes body = WepEncrypt(key, iv, 2, plain);
        // The 8 extra octets are 3 of IV, 1 of key id and 4 of ICV.
        ASSERT_EQ(body.size(), plain.size() + 8);
        // The key id sits in the top two bits: 2 << 6 is 0x80.
        EXPECT_EQ(body[3], 0x80);
        EXPECT_EQ(BodyKeyId(body), 2);

        // Oracle: nettle's RC4 under IV || key over plaintext || zlib's CRC, little-endian.
        Bytes expect = plain;
        const uLong icv = crc32(0, plain.data(), static_cast<uInt>(plain.size()));
        for (int n = 0; n < 4; ++n) expect.push_back(static_cast<std::uint8_t>(icv >> (8 * n)));
        Bytes seed(iv.begin(), iv.end());
        seed.insert(seed.end(), key.begin(), key.end());
        arcfour_ctx ctx;
        arcfour_set_key(&ctx, seed.size(), seed.data());
        arcfour_crypt(&ctx, expect.size(), expect.data(), expect.data());
        // The first four octets travel in the clear, so the comparison starts behind them.
        EXPECT_EQ(Bytes(body.begin() + 4, body.end()), expect);

        auto back = WepDecrypt(key, body);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);

        Bytes wrong_key = key;
        wrong_key[0] ^= 1;
        // WEP has no separate key check; a wrong key shows only because the decrypted ICV does not
        // match.
        EXPECT_FALSE(WepDecrypt(wrong_key, body).has_value());
        Bytes flipped = body;
        flipped[10] ^= 0x40;
        EXPECT_FALSE(WepDecrypt(key, flipped).has_value());
    }
    // Seven octets cannot hold the 8 octets of overhead, so the body is refused before any ICV can
    // be compared.
    EXPECT_FALSE(WepDecrypt(Seq(5), Bytes(7)).has_value());
}

TEST(Michael, PublishedVectors) {
    for (const auto& v : vectors::kMichael)
        EXPECT_EQ(MichaelRaw(v.key, Text(v.message)), v.mic) << v.message;
}

TEST(Michael, MsduFormIsRawMichaelOverTheHeader) {
    const MicKey key{1, 2, 3, 4, 5, 6, 7, 8};
    const MacAddress da{0x02, 0, 0, 0, 0, 1}, sa{0x02, 0, 0, 0, 0, 2};
    const Bytes data = Text("payload");
    Bytes m(da.begin(), da.end());
    m.insert(m.end(), sa.begin(), sa.end());
    // The priority octet, 0 here, and three octets of zero padding complete the header that
    // Michael covers.
    m.insert(m.end(), {0, 0, 0, 0});
    m.insert(m.end(), data.begin(), data.end());
    EXPECT_EQ(Michael(key, da, sa, 0, data), MichaelRaw(key, m));
}

// Key mixing test vectors of IEEE 802.11i.
TEST(TkipMixing, PublishedVectors) {
    const TemporalKey tk{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                         0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    const MacAddress ta{0x10, 0x22, 0x33, 0x44, 0x55, 0x66};
    const Phase1Key p1 = TkipPhase1(tk, ta, 0);
    EXPECT_EQ(p1, (Phase1Key{0x3DD2, 0x016E, 0x76F4, 0x8697, 0xB2E8}));
    EXPECT_EQ(TkipPhase2(tk, p1, 0), (Rc4Key{0x00, 0x20, 0x00, 0x33, 0xEA, 0x8D, 0x2F, 0x60, 0xCA,
                                             0x6D, 0x13, 0x74, 0x23, 0x4A, 0x66, 0x0B}));
    // The same phase 1 key serves counters 0 and 1, as phase 1 takes only the upper 32 bits. The
    // low octet of the counter shows up as the third key octet, 0x00 and then 0x01.
    EXPECT_EQ(TkipPhase2(tk, p1, 1), (Rc4Key{0x00, 0x20, 0x01, 0x90, 0xFF, 0xDC, 0x31, 0x43, 0x89,
                                             0xA9, 0xD9, 0xD0, 0x74, 0xFD, 0x20, 0xAA}));
}

TEST(Tkip, MpduRoundTripAndCounterField) {
    TemporalKey tk{};
    for (int n = 0; n < 16; ++n) tk[n] = static_cast<std::uint8_t>(0x40 + n);
    const MacAddress ta{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::uint64_t tsc = 0x0000A1B2C3D4E5F6ull & 0xFFFFFFFFFFFFull;
    const Bytes data = Seq(64, 3);
    const Bytes body = TkipEncrypt(tk, ta, tsc, 1, data);
    // Eight octets of IV and extended IV in front, and four of ICV behind.
    ASSERT_EQ(body.size(), data.size() + 12);
    EXPECT_EQ(body[0], 0xE5);  // TSC1
    // The second octet is made from TSC1: 0xE5 | 0x20 is still 0xE5, and clearing the top bit
    // gives 0x65.
    EXPECT_EQ(body[1], (0xE5 | 0x20) & 0x7F);
    EXPECT_EQ(body[2], 0xF6);  // TSC0
    EXPECT_EQ(body[3], 0x60);  // key id 1, extended IV
    EXPECT_EQ(TkipBodyTsc(body), tsc);
    auto back = TkipDecrypt(tk, ta, body);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, data);

    // The transmitter address is mixed into the key: another one cannot decrypt.
    MacAddress other = ta;
    other[5] ^= 1;
    EXPECT_FALSE(TkipDecrypt(tk, other, body).has_value());
    Bytes no_ext = body;
    // 0x40 keeps key id 1 but clears the extended IV bit, 0x20; without it the body has no full
    // TKIP counter to read.
    no_ext[3] = 0x40;
    EXPECT_FALSE(TkipBodyTsc(no_ext).has_value());
    EXPECT_FALSE(TkipDecrypt(tk, ta, no_ext).has_value());
}

}  // namespace
}  // namespace sim::crypto
