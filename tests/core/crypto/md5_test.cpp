// The driver's MD5 against the test suite of RFC 1321 and against nettle, and the two pass-phrase
// derivations against references written here from their definitions.
#include "core/crypto/md5.h"

#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/connection/connection.h"

namespace {

// Each byte becomes exactly two lower-case digits, leading zero included, so the strings compare
// directly with the published digests. The buffer holds the two digits and the terminator.
std::string Hex(const UCHAR* bytes, std::size_t n) {
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        out += b;
    }
    return out;
}

std::string DriverMd5(const std::string& text) {
    UCHAR digest[16];
    core::Md5(reinterpret_cast<const UCHAR*>(text.data()), static_cast<ULONG>(text.size()), digest);
    return Hex(digest, 16);
}

// The 62- and 80-character texts each need two 64-byte blocks: 62 leaves no room for the nine
// bytes of minimum padding, and 80 is longer than one block.
TEST(ConnectionMd5, Rfc1321TestSuite) {
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite)
        EXPECT_EQ(DriverMd5(text), digest) << '"' << text << '"';
}

TEST(ConnectionMd5, AgreesWithNettleAcrossBlockBoundariesAndSplitUpdates) {
    std::vector<UCHAR> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UCHAR>(i * 37 + 11);
    // MD5 appends at least nine bytes, a marker and an eight-byte length. 55 is the longest
    // message that still fits one block and 56 spills into a second; 119 and 120 are the same edge
    // one block later.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
        uint8_t expected[16];
        md5_ctx ctx;
        md5_init(&ctx);
        md5_update(&ctx, length, data.data());
        md5_digest(&ctx, 16, expected);
        core::Md5State s;
        core::Md5Init(s);
        // The first update takes a third of the data, so the second usually starts with a partly
        // filled block. For 300 bytes the calls take 100 and 200, and 36 bytes are waiting when
        // the second begins.
        const ULONG first = static_cast<ULONG>(length / 3);
        core::Md5Update(s, data.data(), first);
        core::Md5Update(s, data.data() + first, static_cast<ULONG>(length - first));
        UCHAR digest[16];
        core::Md5Final(s, digest);
        EXPECT_EQ(Hex(digest, 16), Hex(expected, 16)) << length;
    }
}

// The phrase is XORed into a 32-bit seed, first character in the lowest byte, and each key byte is
// bits 16 to 23 of the next generator output.
TEST(ConnectionKeyDerivation, LinearCongruentialKeysFollowTheSeedOfAThreeCharacterPhrase) {
    const UCHAR phrase[] = {'a', 'b', 'c'};
    UCHAR keys[4][5];
    core::DeriveKeysLcg(phrase, 3, keys);
    // Seed bytes: 'a' 'b' 'c' 0 — the most significant stays 0; then 20 consecutive outputs.
    std::uint32_t seed = 0x636261;
    // The seed runs on from slot to slot without a restart, so the first byte of slot 1 is the
    // sixth output.
    for (int slot = 0; slot < 4; ++slot) {
        for (int k = 0; k < 5; ++k) {
            seed = seed * 214013u + 2531011u;
            EXPECT_EQ(keys[slot][k], static_cast<UCHAR>(seed >> 16)) << slot << "," << k;
        }
    }
    // A phrase longer than four characters folds over the seed bytes again.
    const UCHAR longer[] = {1, 2, 3, 4, 0x10};
    core::DeriveKeysLcg(longer, 5, keys);
    // The fifth character has index 4 and lands on byte 0 again: 0x01 ^ 0x10 = 0x11, so the seed
    // is 0x04030211.
    seed = 0x04030201u ^ 0x10u;
    seed = seed * 214013u + 2531011u;
    EXPECT_EQ(keys[0][0], static_cast<UCHAR>(seed >> 16));
}

TEST(ConnectionKeyDerivation, Md5KeyHashesTheRepeatedPhrase) {
    const std::string phrase = "velor";
    std::string repeated;
    while (repeated.size() < 64) repeated += phrase;
    // Thirteen copies of the five-character phrase make 65 bytes; the cut to 64 drops the last
    // 'r'. The hash covers exactly one block of text, whatever the phrase length.
    repeated.resize(64);
    uint8_t expected[16];
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, 64, reinterpret_cast<const uint8_t*>(repeated.data()));
    md5_digest(&ctx, 16, expected);
    // The key is the first 13 bytes of the 16-byte digest, so the last three digest bytes are not
    // compared.
    UCHAR key[13];
    core::DeriveKeyMd5(reinterpret_cast<const UCHAR*>(phrase.data()), 5, key);
    EXPECT_EQ(Hex(key, 13), Hex(expected, 13));
    // An empty phrase hashes 64 zero bytes.
    const std::vector<uint8_t> zeros(64, 0);
    md5_init(&ctx);
    md5_update(&ctx, 64, zeros.data());
    md5_digest(&ctx, 16, expected);
    // A null phrase with length 0 is valid input here. key still holds the previous result, so a
    // match also shows that the empty case writes the key.
    core::DeriveKeyMd5(nullptr, 0, key);
    EXPECT_EQ(Hex(key, 13), Hex(expected, 13));
}

}  // namespace
