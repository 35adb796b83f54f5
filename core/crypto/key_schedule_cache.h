// The crypto workspace: one block of bytes per adapter holding the CRC-32 table and a cache of RC4
// key schedules keyed by (key, IV), so that IV reuse and alternating keys skip the key setup.
// Callers hold the crypto lock around every use.
#pragma once

#include "core/crypto/rc4.h"
#include "platform/ndis/ndis.h"

namespace core {

constexpr ULONG kMaxCachedKeyBytes = 16;
constexpr ULONG kWepIvBytes = 3;

// Builds the CRC table, as many cache entries (with four hash buckets each) as fit, and links every
// entry into the recency list. A block too small for the table leaves the workspace unusable:
// GetKeySchedule then sets up every key afresh.
void InitCryptoWorkspace(UCHAR* workspace, ULONG size);

// The RC4 state after the key setup over IV || key, from the cache when present; a copy, with the
// stream starting at i = j = 0. Keys longer than the cache holds are set up without caching.
Rc4State GetKeySchedule(UCHAR* workspace, ULONG key_length, const UCHAR* key, const UCHAR* iv);

// Runs the CRC register over `length` bytes with the workspace's table.
ULONG WorkspaceCrc(const UCHAR* workspace, ULONG crc, const UCHAR* data, ULONG length);

// For tests: the cache's entry count and bucket count, and whether (key, IV) is cached.
USHORT CachedScheduleCount(const UCHAR* workspace);
USHORT CacheBucketCount(const UCHAR* workspace);
BOOLEAN IsKeyScheduleCached(const UCHAR* workspace, ULONG key_length, const UCHAR* key,
                            const UCHAR* iv);

}  // namespace core
