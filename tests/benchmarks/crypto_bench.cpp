// Software encryption of a 1500-byte frame: the driver's WEP on a key-cache hit and on a miss, and
// its TKIP, side by side with nettle's arcfour and zlib's crc32 doing the same WEP work both ways
// (a ready key schedule, and a key setup every frame).
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/crypto/key_schedule_cache.h"
#include "core/crypto/tkip.h"
#include "core/crypto/wep.h"

namespace {

constexpr ULONG kFrame = 1500;

// Built once ahead of each timed loop, so the workspace set-up stays out of the figures. The
// output has 64 spare bytes because more than the 1500 plain bytes are written: the nettle run
// alone puts a 4-byte ICV behind the body.
struct Setup {
    alignas(8) UCHAR workspace[4000];
    std::vector<UCHAR> plain = std::vector<UCHAR>(kFrame, 0x5A);
    std::vector<UCHAR> out = std::vector<UCHAR>(kFrame + 64);
    UCHAR key[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    UCHAR iv[3] = {0x10, 0x20, 0x30};
    Setup() { core::InitCryptoWorkspace(workspace, sizeof workspace); }
};

// Key and IV stay the same for the whole run, so the schedule made for the first frame can serve
// the later ones.
void WepEncryptCacheHit(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        core::WepEncrypt(s.workspace, 13, s.key, s.iv, kFrame, s.plain.data(), s.out.data(),
                         0xFFFFFFFF, TRUE);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

void WepEncryptCacheMiss(benchmark::State& state) {
    Setup s;
    ULONG counter = 0;
    for (auto _ : state) {
        ++counter;  // a new IV every frame: never in the cache
        // The low 24 bits of the counter go in high byte first: frame 0x010203 gives the IV 01 02
        // 03. The IVs repeat after 2^24 frames.
        s.iv[0] = static_cast<UCHAR>(counter >> 16);
        s.iv[1] = static_cast<UCHAR>(counter >> 8);
        s.iv[2] = static_cast<UCHAR>(counter);
        core::WepEncrypt(s.workspace, 13, s.key, s.iv, kFrame, s.plain.data(), s.out.data(),
                         0xFFFFFFFF, TRUE);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

// The same work by the reference libraries: CRC, encryption of body and ICV. With a new key
// every frame the key setup is part of the work; with a cached schedule a copy of the set-up
// context is, as the driver copies its cached schedule.
void ReferenceWep(benchmark::State& state, bool key_setup_each_frame) {
    Setup s;
    UCHAR seed[16];
    std::memcpy(seed, s.iv, 3);
    std::memcpy(seed + 3, s.key, 13);
    arcfour_ctx ready;
    arcfour_set_key(&ready, sizeof seed, seed);
    ULONG counter = 0;
    for (auto _ : state) {
        arcfour_ctx ctx;
        if (key_setup_each_frame) {
            ++counter;
            seed[0] = static_cast<UCHAR>(counter >> 16);
            seed[1] = static_cast<UCHAR>(counter >> 8);
            seed[2] = static_cast<UCHAR>(counter);
            arcfour_set_key(&ctx, sizeof seed, seed);
        } else {
            ctx = ready;
        }
        const uLong crc = crc32(0, s.plain.data(), kFrame);
        arcfour_crypt(&ctx, kFrame, s.out.data(), s.plain.data());
        UCHAR icv[4] = {static_cast<UCHAR>(crc), static_cast<UCHAR>(crc >> 8),
                        static_cast<UCHAR>(crc >> 16), static_cast<UCHAR>(crc >> 24)};
        arcfour_crypt(&ctx, 4, s.out.data() + kFrame, icv);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

void NettleArcfourZlibCrcCachedContext(benchmark::State& state) {
    ReferenceWep(state, false);
}

void NettleArcfourZlibCrcKeySetupEachFrame(benchmark::State& state) {
    ReferenceWep(state, true);
}

void TkipEncrypt(benchmark::State& state) {
    Setup s;
    core::KeySlot slot{};
    slot.key.KeyLength = 32;
    // The material holds the bytes 0 to 31, so the pointer to KeyMaterial + 16 passed below starts
    // at the byte 16 of this same slot.
    for (int n = 0; n < 32; ++n) slot.key.KeyMaterial[n] = static_cast<UCHAR>(n);
    const UCHAR da[6] = {2, 0, 0, 0, 0, 1}, sa[6] = {2, 0, 0, 0, 0, 2};
    ULONG length = 0;
    for (auto _ : state) {
        core::TkipEncrypt(s.workspace, da, sa, sa, 0, slot, slot.key.KeyMaterial + 16, 0,
                          s.plain.data(), kFrame, s.out, &length);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

BENCHMARK(WepEncryptCacheHit);
BENCHMARK(WepEncryptCacheMiss);
BENCHMARK(NettleArcfourZlibCrcCachedContext);
BENCHMARK(NettleArcfourZlibCrcKeySetupEachFrame);
BENCHMARK(TkipEncrypt);

}  // namespace
