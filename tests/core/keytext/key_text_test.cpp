// The key-text scramble against a reference built in the test from nettle's arcfour and zlib's
// crc32, plus the round trip and the decoder's tolerance rules.
#include "core/keytext/key_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/key_text_reference.h"

namespace {

using Bytes = std::vector<UCHAR>;
using BlockA = std::array<UCHAR, 6>;
using BlockB = std::array<UCHAR, 12>;

Bytes Pattern(std::size_t n, unsigned seed, UCHAR low = 0) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<UCHAR>(x >> 16);
        if (v < low) v = static_cast<UCHAR>(v + low);
    }
    return b;
}

BlockA MakeA(unsigned seed) {
    BlockA a{};
    const Bytes p = Pattern(6, seed);
    std::copy(p.begin(), p.end(), a.begin());
    return a;
}
BlockB MakeB(unsigned seed) {
    BlockB b{};
    const Bytes p = Pattern(12, seed + 1000);
    std::copy(p.begin(), p.end(), b.begin());
    return b;
}

std::string ReferenceEncode(const BlockA& a, const BlockB& b, const Bytes& plain) {
    return reference::ScrambleKeyText(a, b, plain);
}

// A 109-byte buffer (exactly the size the text needs) holding `plain` at its start.
Bytes Encoded(const BlockA& a, const BlockB& b, const Bytes& plain) {
    Bytes buffer(core::kKeyTextBufferBytes, 0xEE);
    std::copy(plain.begin(), plain.end(), buffer.begin());
    EXPECT_TRUE(core::EncodeKeyText(a.data(), b.data(), buffer.data(),
                                    static_cast<ULONG>(buffer.size()),
                                    static_cast<ULONG>(plain.size())));
    return buffer;
}

BOOLEAN Decode(const BlockA& a, const BlockB& b, Bytes& buffer) {
    return core::DecodeKeyText(a.data(), b.data(), buffer.data(),
                               static_cast<ULONG>(buffer.size()));
}

TEST(KeyText, AlphabetHasSixteenDistinctCharactersAndNoModeLetters) {
    const std::string alphabet = core::kKeyTextAlphabet;
    ASSERT_EQ(alphabet.size(), 16u);
    for (char c : alphabet) {
        EXPECT_EQ(alphabet.find(c), alphabet.rfind(c)) << c;
        EXPECT_EQ(std::string("lmLM0123456789abcdefABCDEF").find(c), std::string::npos) << c;
    }
}

TEST(KeyText, EncodingMatchesTheReferenceForEveryPlainLength) {
    for (unsigned length = 0; length <= core::kKeyTextPlainBytes; ++length) {
        SCOPED_TRACE(length);
        const BlockA a = MakeA(length);
        const BlockB b = MakeB(length);
        const Bytes plain = Pattern(length, length + 5);  // raw bytes, zeros included
        const Bytes text = Encoded(a, b, plain);
        EXPECT_EQ(std::string(text.begin(), text.begin() + 108), ReferenceEncode(a, b, plain));
        EXPECT_EQ(text[108], 0);  // 108 characters and a terminator, nothing more
    }
}

TEST(KeyText, PlainTextOfEveryLengthSurvivesTheRoundTrip) {
    for (unsigned length = 0; length <= core::kKeyTextPlainBytes; ++length) {
        SCOPED_TRACE(length);
        const BlockA a = MakeA(length + 77);
        const BlockB b = MakeB(length + 77);
        const Bytes phrase = Pattern(length, length, 1);  // text: no zero byte inside
        Bytes buffer = Encoded(a, b, phrase);
        ASSERT_EQ(Decode(a, b, buffer), TRUE);
        // Only 54 of the 56 sealed bytes were written, yet the whole phrase comes back terminated.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())),
                  std::string(phrase.begin(), phrase.end()));
    }
}

TEST(KeyText, RawKeyBytesWithZerosSurviveTheRoundTrip) {
    const BlockA zero_a{};
    const BlockB zero_b{};  // mode "m": zeros in place of the adapter's identity
    Bytes keys = Pattern(52, 3);
    keys[0] = keys[13] = keys[51] = 0;
    Bytes buffer = Encoded(zero_a, zero_b, keys);
    ASSERT_EQ(Decode(zero_a, zero_b, buffer), TRUE);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 52), keys);
    EXPECT_EQ(Bytes(buffer.begin() + 52, buffer.begin() + 56), Bytes(4, 0));
}

TEST(KeyText, PlainTextBeyondFiftyTwoBytesIsCut) {
    const BlockA a = MakeA(1);
    const BlockB b = MakeB(1);
    const Bytes long_phrase = Pattern(60, 8, 1);
    Bytes buffer(200, 0);
    std::copy(long_phrase.begin(), long_phrase.end(), buffer.begin());
    ASSERT_TRUE(core::EncodeKeyText(a.data(), b.data(), buffer.data(), 200, 60));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 108),
              ReferenceEncode(a, b, Bytes(long_phrase.begin(), long_phrase.begin() + 52)));
}

TEST(KeyText, OtherBlocksDecodeToGarbageNotFailure) {
    const BlockA a = MakeA(10);
    const BlockB b = MakeB(10);
    const Bytes phrase = Pattern(20, 4, 1);
    struct Other {
        const char* name;
        BlockA a;
        BlockB b;
    };
    BlockA a2 = a;
    a2[5] ^= 1;
    BlockB b2 = b;
    b2[0] ^= 0x80;
    for (const Other& o : {Other{"address differs", a2, b}, Other{"serial differs", a, b2},
                           Other{"zeros", BlockA{}, BlockB{}}}) {
        SCOPED_TRACE(o.name);
        Bytes buffer = Encoded(a, b, phrase);
        EXPECT_EQ(Decode(o.a, o.b, buffer), TRUE);
        EXPECT_NE(Bytes(buffer.begin(), buffer.begin() + 20), phrase);
    }
}

TEST(KeyText, TextWithoutAByteFailsAndLeavesTheBufferAlone) {
    const BlockA a = MakeA(2);
    const BlockB b = MakeB(2);
    for (const std::string& text : {std::string(""), std::string("B"), std::string("\0BD", 3)}) {
        SCOPED_TRACE(text.size());
        Bytes buffer(text.begin(), text.end());
        buffer.resize(8, 0);
        const Bytes before = buffer;
        EXPECT_EQ(Decode(a, b, buffer), FALSE);
        EXPECT_EQ(buffer, before);
    }
    Bytes empty;
    EXPECT_EQ(core::DecodeKeyText(a.data(), b.data(), empty.data(), 0), FALSE);
}

TEST(KeyText, CharactersOutsideTheAlphabetReadAsNibbleZero) {
    const BlockA a = MakeA(3);
    const BlockB b = MakeB(3);
    Bytes foreign = Encoded(a, b, Pattern(30, 6, 1));
    Bytes zero = foreign;
    for (std::size_t n : {0u, 5u, 17u, 106u}) {
        foreign[n] = n % 2 ? 'l' : '#';
        zero[n] = static_cast<UCHAR>(core::kKeyTextAlphabet[0]);
    }
    ASSERT_EQ(Decode(a, b, foreign), TRUE);
    ASSERT_EQ(Decode(a, b, zero), TRUE);
    EXPECT_EQ(Bytes(foreign.begin(), foreign.begin() + 56), Bytes(zero.begin(), zero.begin() + 56));
}

TEST(KeyText, ShortTextsDecodeTheirBytes) {
    // Decoding stops at a pair whose second character is missing; the bytes read still decode.
    const BlockA a = MakeA(4);
    const BlockB b = MakeB(4);
    const Bytes phrase = Pattern(52, 9, 1);
    Bytes full = Encoded(a, b, phrase);
    Bytes cut(full.begin(), full.begin() + 21);  // 10 whole pairs and a lone character
    cut.push_back(0);
    cut.resize(109, 0);
    ASSERT_EQ(Decode(a, b, cut), TRUE);
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 10), Bytes(phrase.begin(), phrase.begin() + 10));
}

TEST(KeyText, BufferSizesAreNeverExceeded) {
    const BlockA a = MakeA(5);
    const BlockB b = MakeB(5);
    // Encoding needs 109 bytes; one less writes nothing.
    Bytes small(108, 'x');
    EXPECT_EQ(core::EncodeKeyText(a.data(), b.data(), small.data(), 108, 4), FALSE);
    EXPECT_EQ(small, Bytes(108, 'x'));
    // Decoding into a buffer shorter than 56 bytes writes only the buffer and keeps it terminated
    // (the sanitizer watches the exact-size heap block).
    const Bytes phrase = Pattern(52, 11, 1);
    const Bytes text = Encoded(a, b, phrase);
    for (std::size_t size : {2u, 40u, 52u, 53u, 56u}) {
        SCOPED_TRACE(size);
        Bytes window(text.begin(), text.begin() + size);
        ASSERT_EQ(Decode(a, b, window), TRUE);
        // Every whole pair of characters gave one correct byte; the terminator stays inside.
        EXPECT_EQ(Bytes(window.begin(), window.begin() + size / 2),
                  Bytes(phrase.begin(), phrase.begin() + size / 2));
        EXPECT_EQ(window[std::min<std::size_t>(size - 1, 52)], 0);
    }
}

}  // namespace
