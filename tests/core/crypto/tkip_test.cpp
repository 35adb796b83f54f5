// TKIP key mixing and Michael against the vectors of IEEE 802.11i; the encapsulation against
// nettle and zlib, with every result code of the receiver.
#include "core/crypto/tkip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "core/crypto/key_schedule_cache.h"
#include "tests/core/crypto/oracle.h"
#include "tests/fixtures/published_vectors.h"

namespace {

using cryptotest::Bytes;

// The first mixing phase turns `tk`, `ta` and `iv32` into `p1k`; the second turns `tk`, `p1k` and
// `iv16` into `rc4_key`. Keeping both results lets a failure be pinned to one phase.
struct MixingVector {
    std::array<UCHAR, 16> tk;
    std::array<UCHAR, 6> ta;
    ULONG iv32;
    USHORT iv16;
    std::array<USHORT, 5> p1k;
    // The first three bytes follow from `iv16` alone: high byte, high byte with bit 5 set and bit
    // 7 cleared, low byte. For 0xFFFF that gives FF 7F FF.
    std::array<UCHAR, 16> rc4_key;
};

constexpr std::array<UCHAR, 16> kTk1{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
constexpr std::array<UCHAR, 6> kTa1{0x10, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr std::array<UCHAR, 16> kTk2{0x63, 0x89, 0x3B, 0x25, 0x08, 0x40, 0xB8, 0xAE,
                                     0x0B, 0xD0, 0xFA, 0x7E, 0x61, 0xD2, 0x78, 0x3E};
constexpr std::array<UCHAR, 6> kTa2{0x64, 0xF2, 0xEA, 0xED, 0xDC, 0x25};

TEST(TkipMixing, VectorsOfTheStandard) {
    // The first two cases differ only in `iv16`, so they share one `p1k`. The last two step from
    // IV32 0x20DCFD43 with IV16 0xFFFF to the next IV32 with IV16 0, and the whole `p1k` changes.
    const MixingVector vectors[] = {
        {kTk1,
         kTa1,
         0x00000000,
         0x0000,
         {0x3DD2, 0x016E, 0x76F4, 0x8697, 0xB2E8},
         {0x00, 0x20, 0x00, 0x33, 0xEA, 0x8D, 0x2F, 0x60, 0xCA, 0x6D, 0x13, 0x74, 0x23, 0x4A, 0x66,
          0x0B}},
        {kTk1,
         kTa1,
         0x00000000,
         0x0001,
         {0x3DD2, 0x016E, 0x76F4, 0x8697, 0xB2E8},
         {0x00, 0x20, 0x01, 0x90, 0xFF, 0xDC, 0x31, 0x43, 0x89, 0xA9, 0xD9, 0xD0, 0x74, 0xFD, 0x20,
          0xAA}},
        {kTk2,
         kTa2,
         0x20DCFD43,
         0xFFFF,
         {0x7C67, 0x49D7, 0x9724, 0xB5E9, 0xB4F1},
         {0xFF, 0x7F, 0xFF, 0x93, 0x81, 0x0F, 0xC6, 0xE5, 0x8F, 0x5D, 0xD3, 0x26, 0x25, 0x15, 0x44,
          0xCE}},
        {kTk2,
         kTa2,
         0x20DCFD44,
         0x0000,
         {0x5A5D, 0x73A8, 0xA859, 0x2EC1, 0xDC8B},
         {0x00, 0x20, 0x00, 0x49, 0x8C, 0xA4, 0x71, 0xFC, 0xFB, 0xFA, 0xA1, 0x6E, 0x36, 0x10, 0xF0,
          0x05}},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.iv32);
        USHORT p1k[5];
        core::TkipPhase1(p1k, v.tk.data(), v.ta.data(), v.iv32);
        EXPECT_EQ(std::to_array(p1k), v.p1k);
        UCHAR key[16];
        // Phase 2 is fed the `p1k` just computed, not the expected one, so an error in phase 1
        // shows up in both checks.
        core::TkipPhase2(key, v.tk.data(), p1k, v.iv16);
        EXPECT_EQ(std::to_array(key), v.rc4_key);
    }
}

TEST(Michael, VectorsOfTheStandard) {
    for (const auto& v : vectors::kMichael) {
        UCHAR mic[8];
        const std::string message = v.message;
        core::MichaelRaw(v.key.data(), reinterpret_cast<const UCHAR*>(message.data()),
                         static_cast<ULONG>(message.size()), mic);
        EXPECT_EQ(std::to_array(mic), v.mic) << v.message;
    }
}

// Michael for a frame hashes a 16-byte header before the data: destination, source, the priority
// and three zero bytes. Building that message by hand and running the raw function over it must
// give the same MIC.
TEST(Michael, FrameFormIsTheRawFunctionOverAddressesPriorityAndData) {
    const UCHAR key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const UCHAR da[6] = {2, 0, 0, 0, 0, 1}, sa[6] = {2, 0, 0, 0, 0, 2};
    // The lengths fall on and off the 4-byte words Michael works in, and include an empty payload,
    // for which the data pointer may be null.
    for (std::size_t n : {0u, 1u, 3u, 4u, 7u, 1500u}) {
        const Bytes data = cryptotest::Pattern(n, 4);
        Bytes message(da, da + 6);
        message.insert(message.end(), sa, sa + 6);
        message.insert(message.end(), {3, 0, 0, 0});
        message.insert(message.end(), data.begin(), data.end());
        UCHAR expected[8], got[8];
        core::MichaelRaw(key, message.data(), static_cast<ULONG>(message.size()), expected);
        core::Michael(key, da, sa, 3, data.data(), static_cast<ULONG>(n), got);
        EXPECT_EQ(std::memcmp(expected, got, 8), 0) << n;
    }
}

// Holds a sender slot and a receiver slot with the same key, plus one receive state. Each
// `Encrypt` advances the counters in `tx` and each accepted `Decrypt` moves `state` on, so the
// order of calls within a test matters.
class Tkip : public testing::Test {
  protected:
    // The three addresses differ because they go to different places: Michael covers destination
    // and source, while phase 1 mixes in the transmitter address. Swapping any of them changes the
    // output.
    static constexpr UCHAR kDa[6] = {0x02, 0xAA, 0, 0, 0, 1};
    static constexpr UCHAR kSa[6] = {0x02, 0xBB, 0, 0, 0, 2};
    static constexpr UCHAR kTa[6] = {0x02, 0xCC, 0, 0, 0, 3};

    void SetUp() override {
        core::InitCryptoWorkspace(ws, sizeof ws);
        for (core::KeySlot* slot : {&tx, &rx}) {
            // 32 bytes is what makes a slot a TKIP key here. The material runs from 0x40 to 0x5F:
            // the mixing functions take the first 16 bytes, and the sender's Michael key starts at
            // byte 16 with 0x50.
            slot->key.KeyLength = 32;
            for (int n = 0; n < 32; ++n) slot->key.KeyMaterial[n] = static_cast<UCHAR>(0x40 + n);
        }
    }

    // Encrypts `payload` with key id 1; returns the body (IV field, ciphertext, MIC, ICV).
    Bytes Encrypt(const Bytes& payload) {
        // The overhead is 20 bytes: 8 of IV field, 8 of MIC and 4 of ICV. The buffer has exactly
        // that room, and the length check below confirms it is filled.
        Bytes out(payload.size() + core::kTkipOverhead);
        ULONG length = 0;
        EXPECT_TRUE(core::TkipEncrypt(ws, kDa, kSa, kTa, 0, tx, MicKey(), 1, payload.data(),
                                      static_cast<ULONG>(payload.size()), out, &length));
        EXPECT_EQ(length, out.size());
        return out;
    }

    // Runs the receiver against the shared `state`. The plaintext handed back is cut to the
    // reported length; it still ends with the 8-byte MIC, but has neither IV field nor ICV.
    core::TkipResult Decrypt(const Bytes& body, Bytes* plain = nullptr) {
        Bytes out(body.size());
        ULONG length = 0;
        const core::TkipResult r = core::TkipDecrypt(ws, kTa, rx, state, body, out.data(), &length);
        if (plain != nullptr) *plain = Bytes(out.begin(), out.begin() + length);
        return r;
    }

    const UCHAR* MicKey() const { return tx.key.KeyMaterial + 16; }

    // A plain byte array has no alignment of its own, so `alignas` puts the workspace on an 8-byte
    // boundary. Its contents are indeterminate until `SetUp` initialises it.
    alignas(8) UCHAR ws[4000];
    core::KeySlot tx{};
    core::KeySlot rx{};
    core::TkipReceiveState state{};
};

TEST_F(Tkip, EncapsulationMatchesTheOracleAndDecrypts) {
    const Bytes payload = cryptotest::Pattern(1500, 8);
    // The sender steps the counter before using it, so 0x1233 here means the frame carries 0x1234.
    tx.tsc_low = 0x1233;
    tx.iv32_low = 0x5678;
    tx.iv32_high = 0x9ABC;
    const Bytes body = Encrypt(payload);
    // The field holds the counter's high byte, the same byte with bit 5 set and bit 7 cleared,
    // then its low byte. 0x60 is key id 1 in the top two bits (0x40) plus the extended IV bit
    // 0x20. IV32 0x9ABC5678 follows, low byte first.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 8),
              (Bytes{0x12, (0x12 | 0x20) & 0x7F, 0x34, 0x60, 0x78, 0x56, 0xBC, 0x9A}));
    // Oracle: the per-frame key from the mixing vectors' functions, then WEP by nettle and zlib
    // over payload || Michael.
    USHORT p1k[5];
    core::TkipPhase1(p1k, tx.key.KeyMaterial, kTa, 0x9ABC5678);
    UCHAR key[16];
    core::TkipPhase2(key, tx.key.KeyMaterial, p1k, 0x1234);
    UCHAR mic[8];
    core::Michael(MicKey(), kDa, kSa, 0, payload.data(), 1500, mic);
    Bytes plain = payload;
    plain.insert(plain.end(), mic, mic + 8);
    // The oracle joins IV and key into one RC4 seed, so splitting the 16-byte key after its third
    // byte feeds it back whole.
    EXPECT_EQ(Bytes(body.begin() + 8, body.end()),
              cryptotest::OracleWep(Bytes(key, key + 3), Bytes(key + 3, key + 16), plain));

    Bytes back;
    EXPECT_EQ(Decrypt(body, &back), core::kTkipOk);
    EXPECT_EQ(back, plain);
}

TEST_F(Tkip, ReceiverRefusesReplaysAndAcceptsTheFirstFrameWithTscZero) {
    // With all 48 bits set, the step before sending carries through every part and the frame goes
    // out with zero throughout.
    tx.tsc_low = 0xFFFF;  // the first frame goes out with TSC 0 ... IV32 1: see below
    tx.iv32_low = 0xFFFF;
    tx.iv32_high = 0xFFFF;
    const Bytes first = Encrypt(cryptotest::Pattern(40, 1));
    ASSERT_EQ(Bytes(first.begin() + 4, first.begin() + 8), (Bytes{0, 0, 0, 0}));
    ASSERT_EQ(first[0] | first[2], 0);
    // A zeroed receive state must not be read as "last accepted was 0", or this frame would be
    // refused as a replay.
    EXPECT_EQ(Decrypt(first), core::kTkipOk);
    EXPECT_EQ(Decrypt(first), core::kTkipReplay);
    const Bytes second = Encrypt(cryptotest::Pattern(40, 2));
    const Bytes third = Encrypt(cryptotest::Pattern(40, 3));
    // The third frame has counter 2 and is taken although 1 has not been seen: gaps are allowed.
    // Accepting it makes the second frame, with 1, too old.
    EXPECT_EQ(Decrypt(third), core::kTkipOk);
    EXPECT_EQ(Decrypt(second), core::kTkipReplay);  // older than the last accepted
}

TEST_F(Tkip, SequenceCounterWrapMovesIv32AndRecomputesPhaseOne) {
    // IV32 starts as 0x0001FFFF, so the wrap of the low counter also has to carry from `iv32_low`
    // into `iv32_high`, giving 0x00020000.
    tx.tsc_low = 0xFFFE;
    tx.iv32_low = 0xFFFF;
    tx.iv32_high = 0x0001;
    const Bytes before = Encrypt(cryptotest::Pattern(10, 1));  // TSC low 0xFFFF
    const Bytes after = Encrypt(cryptotest::Pattern(10, 2));   // wraps to 0
    EXPECT_EQ(Bytes(before.begin() + 4, before.begin() + 8), (Bytes{0xFF, 0xFF, 0x01, 0x00}));
    EXPECT_EQ(Bytes(after.begin() + 4, after.begin() + 8), (Bytes{0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(tx.tsc_low, 0);
    USHORT fresh[5];
    core::TkipPhase1(fresh, tx.key.KeyMaterial, kTa, 0x00020000);
    // The phase-1 result kept in the slot belongs to one IV32. Left over from 0x0001FFFF, it would
    // give wrong keys for the frames after the wrap.
    EXPECT_EQ(std::to_array(tx.phase1), std::to_array(fresh));
    // A receiver follows across the wrap, with its phase-1 cache and without.
    EXPECT_EQ(Decrypt(before), core::kTkipOk);
    EXPECT_EQ(Decrypt(after), core::kTkipOk);
    // This frame has the same IV32 as the one before, so the receiver's phase-1 result for it
    // still holds.
    EXPECT_EQ(Decrypt(Encrypt(cryptotest::Pattern(10, 3))), core::kTkipOk);
}

TEST_F(Tkip, ResultCodes) {
    const Bytes body = Encrypt(cryptotest::Pattern(30, 5));
    Bytes no_extended_iv = body;
    // Clears the extended IV bit in the key id byte, without which the four IV32 bytes are not
    // announced.
    no_extended_iv[3] &= static_cast<UCHAR>(~0x20);
    Bytes bad_icv = body;
    bad_icv.back() ^= 1;
    EXPECT_EQ(Decrypt(no_extended_iv), core::kTkipNoExtendedIv);
    EXPECT_EQ(Decrypt(bad_icv), core::kTkipIcvMismatch);
    // The IV field and ICV alone take 12 bytes, so 11 is one short of them; 5 bytes do not even
    // hold the IV field.
    EXPECT_EQ(Decrypt(Bytes(body.begin(), body.begin() + 11)), core::kTkipTooShort);
    EXPECT_EQ(Decrypt(Bytes(body.begin(), body.begin() + 5)), core::kTkipTooShort);
    // A frame that failed leaves the receive state as it was: the real one still decrypts.
    EXPECT_EQ(Decrypt(body), core::kTkipOk);
    // The same body was accepted just above and would now be a replay, so this result also shows
    // that the key length is judged before the counter.
    rx.key.KeyLength = 13;
    EXPECT_EQ(Decrypt(body), core::kTkipNotTkipKey);

    // The transmitter needs a TKIP key and room for the whole encapsulation.
    Bytes out(30 + core::kTkipOverhead - 1);
    // The length starts at a nonzero value so that the check for 0 proves the failing call wrote
    // it.
    ULONG length = 7;
    const Bytes payload(30);
    EXPECT_FALSE(
        core::TkipEncrypt(ws, kDa, kSa, kTa, 0, tx, MicKey(), 1, payload.data(), 30, out, &length));
    EXPECT_EQ(length, 0u);
    // With the missing byte added the buffer is large enough, which leaves the key length as the
    // only cause of the second failure.
    out.resize(out.size() + 1);
    tx.key.KeyLength = 5;
    EXPECT_FALSE(
        core::TkipEncrypt(ws, kDa, kSa, kTa, 0, tx, MicKey(), 1, payload.data(), 30, out, &length));
}

}  // namespace
