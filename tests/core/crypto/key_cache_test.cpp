// The key schedule cache: what a hit returns, which entry a miss replaces, and the stream it gives
// when keys and IVs alternate, with nettle's arcfour as the oracle.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/crypto/key_schedule_cache.h"
#include "tests/core/crypto/oracle.h"

namespace {

using cryptotest::Bytes;

struct Workspace {
    alignas(8) UCHAR bytes[4000];
    Workspace() { core::InitCryptoWorkspace(bytes, sizeof bytes); }
};

Bytes Stream(core::Rc4State state, std::size_t n) {
    Bytes out(n, 0);
    core::Rc4Crypt(state, out.data(), out.data(), static_cast<ULONG>(n));
    return out;
}

Bytes OracleStream(const Bytes& iv, const Bytes& key, std::size_t n) {
    Bytes seed = iv;
    seed.insert(seed.end(), key.begin(), key.end());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, seed.size(), seed.data());
    Bytes out(n, 0);
    arcfour_crypt(&ctx, n, out.data(), out.data());
    return out;
}

struct KeyIv {
    Bytes key;
    Bytes iv;
};

KeyIv Numbered(unsigned n, std::size_t key_length = 13) {
    return {cryptotest::Pattern(key_length, n), {static_cast<UCHAR>(n), 0x10, 0x20}};
}

Bytes Get(Workspace& ws, const KeyIv& k, std::size_t n = 32) {
    return Stream(
        core::GetKeySchedule(ws.bytes, static_cast<ULONG>(k.key.size()), k.key.data(), k.iv.data()),
        n);
}

bool Cached(const Workspace& ws, const KeyIv& k) {
    return core::IsKeyScheduleCached(ws.bytes, static_cast<ULONG>(k.key.size()), k.key.data(),
                                     k.iv.data());
}

TEST(KeyScheduleCache, FourThousandBytesHoldNineSchedulesInThirtySixBuckets) {
    Workspace ws;
    EXPECT_EQ(core::CachedScheduleCount(ws.bytes), 9);
    EXPECT_EQ(core::CacheBucketCount(ws.bytes), 36);
    UCHAR small[1100];
    core::InitCryptoWorkspace(small, sizeof small);  // table only: every key set up afresh
    EXPECT_EQ(core::CachedScheduleCount(small), 0);
    const KeyIv k = Numbered(1);
    EXPECT_EQ(Stream(core::GetKeySchedule(small, 13, k.key.data(), k.iv.data()), 40),
              OracleStream(k.iv, k.key, 40));
}

TEST(KeyScheduleCache, HitGivesTheSameStreamAsAFreshSetup) {
    Workspace ws;
    const KeyIv k = Numbered(7, 5);
    const Bytes first = Get(ws, k, 300);
    ASSERT_TRUE(Cached(ws, k));
    // The copy handed out runs on; the cached state stays as the key setup left it.
    EXPECT_EQ(Get(ws, k, 300), first);
    EXPECT_EQ(first, OracleStream(k.iv, k.key, 300));
}

TEST(KeyScheduleCache, LeastRecentlyUsedEntryIsReplaced) {
    Workspace ws;
    std::array<KeyIv, 10> keys;
    for (unsigned n = 0; n < keys.size(); ++n) keys[n] = Numbered(n + 1);
    for (unsigned n = 0; n < 9; ++n) Get(ws, keys[n]);
    Get(ws, keys[0]);  // now the most recent: keys[1] is the oldest
    Get(ws, keys[9]);
    EXPECT_TRUE(Cached(ws, keys[0]));
    EXPECT_FALSE(Cached(ws, keys[1]));
    for (unsigned n = 2; n < 10; ++n) EXPECT_TRUE(Cached(ws, keys[n])) << n;
}

TEST(KeyScheduleCache, EntriesOfOneBucketAreToldApartByKeyLengthIvAndKey) {
    Workspace ws;
    // Same hash: the IV bytes are summed, and a key's bytes fold into 16 bits.
    const KeyIv a{{1, 2, 3, 4, 5}, {1, 2, 3}};
    const KeyIv b{{1, 2, 3, 4, 5}, {3, 2, 1}};
    const KeyIv c{{1, 2, 3, 4, 5, 0, 0}, {1, 2, 3}};
    const KeyIv d{{5, 2, 3, 4, 1}, {1, 2, 3}};  // bytes 0 and 4 both fold into the low byte
    for (const KeyIv* k : {&a, &b, &c, &d}) Get(ws, *k);
    for (const KeyIv* k : {&a, &b, &c, &d}) {
        ASSERT_TRUE(Cached(ws, *k));
        EXPECT_EQ(Get(ws, *k, 64), OracleStream(k->iv, k->key, 64));
    }
}

TEST(KeyScheduleCache, AlternatingKeysAndIvsGiveTheRightStreamEveryTime) {
    Workspace ws;
    // More (key, IV) pairs than entries, used in an irregular order: hits, misses and evictions.
    std::array<KeyIv, 14> keys;
    for (unsigned n = 0; n < keys.size(); ++n) keys[n] = Numbered(n * 37 + 3, n % 2 ? 5 : 13);
    std::uint32_t x = 12345;
    for (int round = 0; round < 400; ++round) {
        x = x * 1103515245u + 12345u;
        const KeyIv& k = keys[(x >> 16) % (round < 200 ? 5 : keys.size())];
        ASSERT_EQ(Get(ws, k, 24), OracleStream(k.iv, k.key, 24)) << round;
    }
}

TEST(KeyScheduleCache, LongKeysAreSetUpWithoutCaching) {
    Workspace ws;
    const KeyIv k = Numbered(3, 29);
    EXPECT_EQ(Get(ws, k, 50), OracleStream(k.iv, k.key, 50));
    EXPECT_FALSE(Cached(ws, k));
}

TEST(KeyScheduleCache, WorkspaceCrcMatchesZlib) {
    Workspace ws;
    const Bytes data = cryptotest::Pattern(1501, 5);
    EXPECT_EQ(~core::WorkspaceCrc(ws.bytes, 0xFFFFFFFF, data.data(), 1501),
              crc32(0, data.data(), 1501));
}

}  // namespace
