// The driver's own CRC-32 and RC4 against published values, zlib's crc32 and nettle's arcfour.
#include <gtest/gtest.h>
#include <nettle/arcfour.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/crypto/crc32.h"
#include "core/crypto/rc4.h"
#include "tests/fixtures/published_vectors.h"

namespace {

using Bytes = std::vector<UCHAR>;

// Fills a vector from a linear congruential generator, so the same n and seed give the same bytes
// on each run and a failing length can be reproduced. The arithmetic is unsigned and wraps modulo
// 2^32; the added 1 makes seed 0 start from x = 1.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of a generator with a power-of-two modulus
        // repeat quickly; the lowest bit merely alternates.
        v = static_cast<UCHAR>(x >> 16);
    }
    return b;
}

Bytes Of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

ULONG DriverCrc(const Bytes& b) {
    return core::Crc32(b.data(), static_cast<ULONG>(b.size()));
}

TEST(DriverCrc32, CheckValues) {
    EXPECT_EQ(DriverCrc(Of("123456789")), 0xCBF43926u);
    EXPECT_EQ(DriverCrc(Of("abc")), 0x352441C2u);  // the WEP integrity value of "abc"
    // With no input the initial and final inversions of CRC-32 cancel, which leaves zero.
    EXPECT_EQ(DriverCrc({}), 0u);
}

TEST(DriverCrc32, MatchesZlibAndChains) {
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 52u, 63u, 255u, 1500u, 2312u}) {
        SCOPED_TRACE(n);
        const Bytes data = Pattern(n, static_cast<unsigned>(n));
        EXPECT_EQ(DriverCrc(data), crc32(0, data.data(), static_cast<uInt>(n)));
        // For n = 5 the split is 1 and 4 bytes; for n = 1 and 2 the first part is empty, so an
        // update of zero bytes must hand back its register unchanged.
        const ULONG split = static_cast<ULONG>(n / 3);
        const ULONG head = core::Crc32Update(core::kCrc32Seed, data.data(), split);
        // Crc32Update takes and returns the running register without the final inversion. The
        // complement therefore belongs after the last piece only; inverting head as well would
        // break the chain.
        EXPECT_EQ(~core::Crc32Update(head, data.data() + split, static_cast<ULONG>(n) - split),
                  DriverCrc(data));
    }
}

// Blocks of eight from wherever the data starts, then single bytes: every start offset and every
// tail length.
TEST(DriverCrc32, MatchesZlibAtEveryAlignmentAndLength) {
    const Bytes data = Pattern(64, 7);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        // The length starts at 0 and stops at the end of the 64 bytes, so offset 7 covers lengths
        // 0 to 57.
        for (std::size_t n = 0; offset + n <= data.size(); ++n) {
            EXPECT_EQ(
                ~core::Crc32Update(core::kCrc32Seed, data.data() + offset, static_cast<ULONG>(n)),
                crc32(0, data.data() + offset, static_cast<uInt>(n)))
                << offset << "/" << n;
        }
    }
}

// Sets up a new state for each call, so the output starts at the first byte of the key stream.
// Encrypting and decrypting are the same XOR, so this serves for either direction.
Bytes DriverRc4(const Bytes& key, const Bytes& input) {
    core::Rc4State state;
    core::Rc4Init(state, key.data(), static_cast<ULONG>(key.size()));
    Bytes out(input.size());
    core::Rc4Crypt(state, input.data(), out.data(), static_cast<ULONG>(input.size()));
    return out;
}

// The last case encrypts sixteen zero bytes: XOR with zero leaves the key stream itself, which can
// be compared directly.
TEST(DriverRc4, PublishedVectors) {
    for (const auto& v : vectors::kRc4)
        EXPECT_EQ(DriverRc4(Of(v.key), Of(v.plain)), Bytes(v.cipher)) << v.key;
    // Key 01 02 03 04 05, key stream from offset 0.
    EXPECT_EQ(DriverRc4({1, 2, 3, 4, 5}, Bytes(16, 0)),
              (Bytes{0xB2, 0x39, 0x63, 0x05, 0xF0, 0x3D, 0xC0, 0x27, 0xCC, 0xC3, 0x52, 0x4A, 0x0A,
                     0x11, 0x18, 0xA8}));
}

TEST(DriverRc4, MatchesNettleForEveryKeyLengthAndPiecewiseCalls) {
    // Lengths go up by one as far as 20 and then by 17: 37, 54 and so on to 241.
    for (std::size_t key_length = 1; key_length <= 256; key_length += (key_length < 20 ? 1 : 17)) {
        SCOPED_TRACE(key_length);
        const Bytes key = Pattern(key_length, static_cast<unsigned>(key_length));
        const Bytes plain = Pattern(700, 99);
        arcfour_ctx oracle;
        arcfour_set_key(&oracle, key.size(), key.data());
        Bytes expected(plain.size());
        arcfour_crypt(&oracle, plain.size(), expected.data(), plain.data());

        core::Rc4State state;
        core::Rc4Init(state, key.data(), static_cast<ULONG>(key.size()));
        Bytes got = plain;  // in place, in uneven pieces: the stream continues across calls
        ULONG done = 0;
        // The pieces add up to the 700 bytes of plain, which the assertion after the loop
        // confirms. The empty piece must not move the stream, and the next ones start at offsets
        // 0, 1, 14 and 270, so block boundaries fall differently in each.
        for (ULONG piece : {0u, 1u, 13u, 256u, 430u}) {
            core::Rc4Crypt(state, got.data() + done, got.data() + done, piece);
            done += piece;
        }
        ASSERT_EQ(done, plain.size());
        EXPECT_EQ(got, expected);
    }
}

// Eight bytes a step, each block read before it is written: the output may be the input, or lie
// before it in the same buffer, at any length.
TEST(DriverRc4, OutputInPlaceOrBeforeTheInputAtEveryLength) {
    const Bytes key = Of("0123456789abc");
    // A shift of 0 works in place, 1 and 3 make the input and output of one block overlap, and 8
    // puts the output exactly one block earlier. With shift 1 the first block reads bytes 1 to 8
    // and writes 0 to 7, so byte 9, the next to be read, is still intact.
    for (std::size_t shift : {0u, 1u, 3u, 8u}) {
        // 33 is four blocks of eight and one byte, so each tail length from 0 to 7 occurs after
        // several full blocks.
        for (std::size_t n = 0; n <= 33; ++n) {
            SCOPED_TRACE(testing::Message() << shift << "/" << n);
            const Bytes plain = Pattern(n, static_cast<unsigned>(n));
            arcfour_ctx oracle;
            arcfour_set_key(&oracle, key.size(), key.data());
            Bytes expected(n);
            arcfour_crypt(&oracle, n, expected.data(), plain.data());
            Bytes buffer(shift + n);
            std::copy(plain.begin(), plain.end(), buffer.begin() + static_cast<long>(shift));
            core::Rc4State state;
            core::Rc4Init(state, key.data(), static_cast<ULONG>(key.size()));
            core::Rc4Crypt(state, buffer.data() + shift, buffer.data(), static_cast<ULONG>(n));
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(n)), expected);
        }
    }
}

TEST(DriverRc4, MissingKeyOrBuffersChangeNothing) {
    core::Rc4State state;
    core::Rc4Init(state, nullptr, 5);  // no key to mix in: the identity permutation
    for (int n = 0; n < 256; ++n) ASSERT_EQ(state.permutation[n], n);
    UCHAR data[16] = {};
    // RC4 advances i once per byte, so a call that processed these 16 bytes would leave i at 16.
    // Both indices staying at 0 shows that a null input or output returns before the state is
    // touched.
    core::Rc4Crypt(state, nullptr, data, 16);
    core::Rc4Crypt(state, data, nullptr, 16);
    EXPECT_EQ(state.i, 0);
    EXPECT_EQ(state.j, 0);
    EXPECT_EQ(Bytes(data, data + 16), Bytes(16, 0));
}

TEST(DriverRc4, CopiedStateContinuesIdentically) {
    const Bytes key = Of("0123456789abc");
    core::Rc4State a;
    core::Rc4Init(a, key.data(), static_cast<ULONG>(key.size()));
    // The state holds the permutation and both indices by value. a runs first, so if the two
    // shared anything, b would continue from byte 64 instead of repeating the stream from its
    // start.
    core::Rc4State b = a;  // how a cached key schedule is used
    Bytes x(64, 0), y(64, 0);
    core::Rc4Crypt(a, x.data(), x.data(), 64);
    core::Rc4Crypt(b, y.data(), y.data(), 64);
    EXPECT_EQ(x, y);
}

}  // namespace
