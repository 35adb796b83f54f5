#include "core/crypto/key_schedule_cache.h"

#include <cstring>

#include "core/crypto/crc32.h"

namespace core {

namespace {

// Layout of the workspace. Links are 16-bit node numbers rather than pointers, so the layout (and
// the number of entries that fit) is the same on every platform. Values are read and written with
// memcpy: the block is bytes, never reinterpreted.
//   header:  recency list head (next, prev), bucket offset, bucket count, entry count
//   CRC table: 256 x 32-bit
//   entries: chain link (next, prev), recency link (next, prev), i, j, key length, IV[3], key[16],
//            permutation[256]
//   buckets: 4 x entry count chain heads (next, prev)
constexpr ULONG kHeaderBytes = 16;
constexpr ULONG kCrcOffset = kHeaderBytes;
constexpr ULONG kCrcBytes = 256 * 4;
constexpr ULONG kEntriesOffset = kCrcOffset + kCrcBytes;
constexpr ULONG kLinkBytes = 4;
constexpr ULONG kEntryChain = 0;
constexpr ULONG kEntryRecency = 4;
constexpr ULONG kEntryI = 8;
constexpr ULONG kEntryJ = 9;
constexpr ULONG kEntryKeyLength = 10;
constexpr ULONG kEntryIv = 11;
constexpr ULONG kEntryKey = 14;
constexpr ULONG kEntryPermutation = 30;
constexpr ULONG kEntryBytes = kEntryPermutation + 256;
constexpr ULONG kBucketsPerEntry = 4;

// Header fields.
constexpr ULONG kRecencyHead = 0;
constexpr ULONG kBucketOffset = 4;
constexpr ULONG kBucketCount = 6;
constexpr ULONG kEntryCount = 8;

// Node numbers: entries are 0..count-1; the recency head and the bucket heads have their own.
constexpr USHORT kRecencyNode = 0xFFFF;
constexpr USHORT kBucketNode = 0x8000;

USHORT Load16(const UCHAR* at) {
    USHORT v;
    std::memcpy(&v, at, 2);
    return v;
}
void Store16(UCHAR* at, USHORT v) {
    std::memcpy(at, &v, 2);
}

USHORT EntryCount(const UCHAR* ws) {
    return Load16(ws + kEntryCount);
}

UCHAR* Entry(UCHAR* ws, USHORT n) {
    return ws + kEntriesOffset + n * kEntryBytes;
}
const UCHAR* Entry(const UCHAR* ws, USHORT n) {
    return ws + kEntriesOffset + n * kEntryBytes;
}

// The (next, prev) pair of a node in the recency list or in a bucket chain.
UCHAR* RecencyLink(UCHAR* ws, USHORT node) {
    return node == kRecencyNode ? ws + kRecencyHead : Entry(ws, node) + kEntryRecency;
}
UCHAR* ChainLink(UCHAR* ws, USHORT node) {
    if (node & kBucketNode) return ws + Load16(ws + kBucketOffset) + (node & ~kBucketNode) * 4u;
    return Entry(ws, node) + kEntryChain;
}

template <UCHAR* (*Link)(UCHAR*, USHORT)>
void Unlink(UCHAR* ws, USHORT node) {
    UCHAR* link = Link(ws, node);
    const USHORT next = Load16(link), prev = Load16(link + 2);
    Store16(Link(ws, prev), next);
    Store16(Link(ws, next) + 2, prev);
    Store16(link, node);
    Store16(link + 2, node);
}

template <UCHAR* (*Link)(UCHAR*, USHORT)>
void InsertAfter(UCHAR* ws, USHORT head, USHORT node) {
    const USHORT first = Load16(Link(ws, head));
    Store16(Link(ws, node), first);
    Store16(Link(ws, node) + 2, head);
    Store16(Link(ws, first) + 2, node);
    Store16(Link(ws, head), node);
}

// Folds the key into 16 bits, last byte first, alternating low and high byte, then adds the IV.
USHORT ScheduleHash(ULONG key_length, const UCHAR* key, const UCHAR* iv) {
    USHORT v = 0;
    bool low = true;
    for (ULONG n = key_length; n-- > 0;) {
        v = static_cast<USHORT>(v ^ (low ? key[n] : key[n] << 8));
        low = !low;
    }
    v = static_cast<USHORT>(v + iv[2]);
    v = static_cast<USHORT>(v + iv[1]);
    v = static_cast<USHORT>(v + iv[0]);
    return v;
}

bool Matches(const UCHAR* entry, ULONG key_length, const UCHAR* key, const UCHAR* iv) {
    return entry[kEntryKeyLength] == key_length && std::memcmp(entry + kEntryIv, iv, 3) == 0 &&
           std::memcmp(entry + kEntryKey, key, key_length) == 0;
}

// The cached entry for (key, IV), or kRecencyNode when there is none.
USHORT Find(const UCHAR* ws, ULONG key_length, const UCHAR* key, const UCHAR* iv) {
    auto* w = const_cast<UCHAR*>(ws);  // the walk only reads
    const USHORT head = static_cast<USHORT>(kBucketNode | ScheduleHash(key_length, key, iv) %
                                                              Load16(ws + kBucketCount));
    for (USHORT node = Load16(ChainLink(w, head)); node != head;
         node = Load16(ChainLink(w, node))) {
        if (Matches(Entry(ws, node), key_length, key, iv)) return node;
    }
    return kRecencyNode;
}

void FreshSchedule(Rc4State& state, ULONG key_length, const UCHAR* key, const UCHAR* iv) {
    UCHAR seed[kWepIvBytes + 256];
    std::memcpy(seed, iv, kWepIvBytes);
    std::memcpy(seed + kWepIvBytes, key, key_length);
    Rc4Init(state, seed, kWepIvBytes + key_length);
}

}  // namespace

void InitCryptoWorkspace(UCHAR* workspace, ULONG size) {
    if (workspace == nullptr) return;
    if (size < kEntriesOffset) {
        if (size >= kHeaderBytes) std::memset(workspace, 0, kHeaderBytes);
        return;
    }
    std::memset(workspace, 0, kHeaderBytes);
    for (ULONG n = 0; n < 256; ++n) {
        ULONG c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        std::memcpy(workspace + kCrcOffset + n * 4, &c, 4);
    }
    const ULONG per_entry = kEntryBytes + kBucketsPerEntry * kLinkBytes;
    const ULONG room = (size - kEntriesOffset) / per_entry;
    // Bucket offsets are 16-bit: a larger block gains no further entries.
    const USHORT count = static_cast<USHORT>(room < 200 ? room : 200);
    const USHORT buckets = static_cast<USHORT>(kBucketsPerEntry * count);
    const ULONG bucket_offset = kEntriesOffset + count * kEntryBytes;
    Store16(workspace + kBucketOffset, static_cast<USHORT>(bucket_offset));
    Store16(workspace + kBucketCount, buckets);
    Store16(workspace + kEntryCount, count);
    Store16(workspace + kRecencyHead, kRecencyNode);
    Store16(workspace + kRecencyHead + 2, kRecencyNode);
    for (USHORT b = 0; b < buckets; ++b) {
        Store16(workspace + bucket_offset + b * 4u, static_cast<USHORT>(kBucketNode | b));
        Store16(workspace + bucket_offset + b * 4u + 2, static_cast<USHORT>(kBucketNode | b));
    }
    for (USHORT n = 0; n < count; ++n) {
        UCHAR* entry = Entry(workspace, n);
        std::memset(entry, 0, kEntryBytes);
        Store16(entry + kEntryChain, n);  // in no chain
        Store16(entry + kEntryChain + 2, n);
        InsertAfter<RecencyLink>(workspace, kRecencyNode, n);
    }
}

Rc4State GetKeySchedule(UCHAR* workspace, ULONG key_length, const UCHAR* key, const UCHAR* iv) {
    Rc4State state;
    const USHORT count = workspace == nullptr ? 0 : EntryCount(workspace);
    if (count == 0 || key_length > kMaxCachedKeyBytes) {
        FreshSchedule(state, key_length, key, iv);
        return state;
    }
    USHORT node = Find(workspace, key_length, key, iv);
    if (node == kRecencyNode) {
        node = Load16(RecencyLink(workspace, kRecencyNode) + 2);  // least recently used
        Unlink<ChainLink>(workspace, node);
        UCHAR* entry = Entry(workspace, node);
        FreshSchedule(state, key_length, key, iv);
        entry[kEntryI] = state.i;
        entry[kEntryJ] = state.j;
        entry[kEntryKeyLength] = static_cast<UCHAR>(key_length);
        std::memcpy(entry + kEntryIv, iv, kWepIvBytes);
        std::memcpy(entry + kEntryKey, key, key_length);
        std::memcpy(entry + kEntryPermutation, state.permutation, 256);
        const USHORT bucket = static_cast<USHORT>(ScheduleHash(key_length, key, iv) %
                                                  Load16(workspace + kBucketCount));
        InsertAfter<ChainLink>(workspace, static_cast<USHORT>(kBucketNode | bucket), node);
    } else {
        const UCHAR* entry = Entry(workspace, node);
        state.i = entry[kEntryI];
        state.j = entry[kEntryJ];
        std::memcpy(state.permutation, entry + kEntryPermutation, 256);
    }
    Unlink<RecencyLink>(workspace, node);
    InsertAfter<RecencyLink>(workspace, kRecencyNode, node);
    return state;
}

ULONG WorkspaceCrc(const UCHAR* workspace, ULONG crc, const UCHAR* data, ULONG length) {
    if (workspace == nullptr || Load16(workspace + kBucketOffset) == 0)
        return Crc32Update(crc, data, length);  // no table built
    const UCHAR* table = workspace + kCrcOffset;
    for (ULONG n = 0; n < length; ++n) {
        ULONG t;
        std::memcpy(&t, table + ((crc ^ data[n]) & 0xFF) * 4, 4);
        crc = t ^ (crc >> 8);
    }
    return crc;
}

USHORT CachedScheduleCount(const UCHAR* workspace) {
    return EntryCount(workspace);
}

USHORT CacheBucketCount(const UCHAR* workspace) {
    return Load16(workspace + kBucketCount);
}

BOOLEAN IsKeyScheduleCached(const UCHAR* workspace, ULONG key_length, const UCHAR* key,
                            const UCHAR* iv) {
    if (EntryCount(workspace) == 0 || key_length > kMaxCachedKeyBytes) return FALSE;
    return Find(workspace, key_length, key, iv) != kRecencyNode;
}

}  // namespace core
