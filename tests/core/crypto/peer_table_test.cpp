// The ad hoc peer table: one entry per transmitter, the least recently used one reused.
#include "core/crypto/peer_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Address {
    UCHAR bytes[6];
};

// Addresses that spread over the buckets and, every 1024th, share one.
Address Numbered(unsigned n) {
    return {{0x02, 0x00, static_cast<UCHAR>(n), static_cast<UCHAR>(n >> 8), 0x00, 0x00}};
}

TEST(PeerTable, EachTransmitterKeepsItsOwnState) {
    auto table = std::make_unique<core::PeerTable>();
    const Address a = Numbered(1), b = Numbered(2);
    core::FindOrAddPeer(*table, a.bytes).group[1].last_tsc[0] = 7;
    core::FindOrAddPeer(*table, b.bytes).group[1].last_tsc[0] = 9;
    EXPECT_EQ(core::FindOrAddPeer(*table, a.bytes).group[1].last_tsc[0], 7);
    EXPECT_EQ(core::FindOrAddPeer(*table, b.bytes).group[1].last_tsc[0], 9);
    EXPECT_EQ(table->used, 2);
}

TEST(PeerTable, The257thTransmitterReusesTheLeastRecentlyUsedEntry) {
    auto table = std::make_unique<core::PeerTable>();
    // 0 and 1024 share a bucket; so do 1 and 1025.
    for (unsigned n = 0; n < 256; ++n) {
        core::PeerEntry& e = core::FindOrAddPeer(*table, Numbered(n * 4).bytes);
        e.group[0].valid = 1;
    }
    core::FindOrAddPeer(*table, Numbered(0).bytes);  // the first is now the most recent
    const core::PeerEntry& reused = core::FindOrAddPeer(*table, Numbered(1024).bytes);
    EXPECT_EQ(core::PeerBucket(Numbered(1024).bytes), core::PeerBucket(Numbered(0).bytes));
    EXPECT_EQ(reused.group[0].valid, 0);  // a new transmitter starts afresh
    EXPECT_EQ(core::FindPeer(*table, Numbered(4).bytes), nullptr);  // the oldest went
    EXPECT_NE(core::FindPeer(*table, Numbered(0).bytes), nullptr);
    EXPECT_EQ(core::FindPeer(*table, Numbered(1024).bytes), &reused);
    for (unsigned n = 2; n < 256; ++n)
        EXPECT_NE(core::FindPeer(*table, Numbered(n * 4).bytes), nullptr) << n;
    // Reusing entries over and over keeps every chain whole.
    for (unsigned n = 0; n < 2000; ++n) core::FindOrAddPeer(*table, Numbered(n * 3 + 5).bytes);
    unsigned found = 0;
    for (unsigned n = 2000 - 256; n < 2000; ++n)
        found += core::FindPeer(*table, Numbered(n * 3 + 5).bytes) != nullptr;
    EXPECT_EQ(found, 256u);
    EXPECT_EQ(core::FindPeer(*table, Numbered((2000 - 257) * 3 + 5).bytes), nullptr);
}

}  // namespace
