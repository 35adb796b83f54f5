/*
 * Keeps a fixed table of peers that is reached in two ways: by hash chains for lookup and by a
 * recency list for reuse. FindOrAddPeer moves a known address to the newest end, or takes an
 * unused entry, or recycles the oldest. Links are entry numbers plus one, with 0 as the end, so At
 * must never be given 0.
 */
#include "core/crypto/peer_table.h"

#include <cstring>

namespace core {

namespace {

PeerEntry& At(PeerTable& t, USHORT link) {
    return t.entry[link - 1];
}

void UnlinkRecency(PeerTable& t, USHORT link) {
    PeerEntry& e = At(t, link);
    if (e.newer != 0)
        At(t, e.newer).older = e.older;
    else
        t.newest = e.older;
    if (e.older != 0)
        At(t, e.older).newer = e.newer;
    else
        t.oldest = e.newer;
    e.newer = e.older = 0;
}

void MakeNewest(PeerTable& t, USHORT link) {
    PeerEntry& e = At(t, link);
    e.older = t.newest;
    e.newer = 0;
    if (t.newest != 0) At(t, t.newest).newer = link;
    t.newest = link;
    if (t.oldest == 0) t.oldest = link;
}

// Takes the entry out of the chain of the bucket its address hashes to.
void UnlinkChain(PeerTable& t, USHORT link) {
    // `at` points at the link that leads to the entry, so the bucket head and a mid-chain link are
    // changed alike.
    USHORT* at = &t.bucket[PeerBucket(At(t, link).address)];
    while (*at != 0 && *at != link) at = &At(t, *at).chain_next;
    if (*at == link) *at = At(t, link).chain_next;
    At(t, link).chain_next = 0;
}

}  // namespace

// The first two address bytes play no part. Bytes 2..5 of 12 34 56 78 (hex) give 0x3412 ^ 0x7856 =
// 0x4C44, and the low 10 bits are bucket 0x44.
USHORT PeerBucket(const UCHAR* address) {
    const USHORT word1 = static_cast<USHORT>(address[2] | address[3] << 8);
    const USHORT word2 = static_cast<USHORT>(address[4] | address[5] << 8);
    return static_cast<USHORT>((word1 ^ word2) & (kPeerTableBuckets - 1));
}

const PeerEntry* FindPeer(const PeerTable& table, const UCHAR* address) {
    for (USHORT link = table.bucket[PeerBucket(address)]; link != 0;
         link = table.entry[link - 1].chain_next) {
        if (std::memcmp(table.entry[link - 1].address, address, 6) == 0)
            return &table.entry[link - 1];
    }
    return nullptr;
}

PeerEntry& FindOrAddPeer(PeerTable& table, const UCHAR* address) {
    if (const PeerEntry* found = FindPeer(table, address)) {
        const auto link = static_cast<USHORT>(found - table.entry + 1);
        UnlinkRecency(table, link);
        MakeNewest(table, link);
        return At(table, link);
    }
    USHORT link = 0;
    if (table.used < kPeerTableEntries) {
        link = static_cast<USHORT>(++table.used);
    } else {
        link = table.oldest;
        UnlinkRecency(table, link);
        // Must come before the entry is cleared, because its old address is what finds the chain.
        // References returned earlier for this entry now show the new peer.
        UnlinkChain(table, link);
    }
    PeerEntry& e = At(table, link);
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.address, address, 6);
    USHORT& head = table.bucket[PeerBucket(address)];
    e.chain_next = head;
    head = link;
    MakeNewest(table, link);
    return e;
}

}  // namespace core
