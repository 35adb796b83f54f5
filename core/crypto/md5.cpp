/*
 * Computes MD5 digests incrementally. Md5Init sets the four chaining words, Md5Update gathers
 * bytes in the state's 64-byte block and runs Transform each time it fills, and Md5Final pads the
 * message and writes out the digest. The bit count does double duty: it locates the next free byte
 * of the block, and its full 64 bits close the padded message.
 */
#include "core/crypto/md5.h"

namespace core {

namespace {

// Per-round shift amounts and the sine-derived constants of the four rounds.
constexpr UCHAR kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr ULONG kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, as 0 would shift right by the full 32 bits, which is undefined; kShift holds
// 4 to 23.
ULONG RotateLeft(ULONG x, UCHAR n) {
    return (x << n) | (x >> (32 - n));
}

void Transform(Md5State& s, const UCHAR* block) {
    ULONG m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = static_cast<ULONG>(block[4 * i]) | (static_cast<ULONG>(block[4 * i + 1]) << 8) |
               (static_cast<ULONG>(block[4 * i + 2]) << 16) |
               (static_cast<ULONG>(block[4 * i + 3]) << 24);
    }
    ULONG a = s.a, b = s.b, c = s.c, d = s.d;
    for (int i = 0; i < 64; ++i) {
        ULONG f = 0;
        int g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // Steps 16, 17 and 18 read words 1, 6 and 11; the odd multiplier makes the round visit
            // each of the 16 words once.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const ULONG next = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding onto the values the block started from chains it to the blocks before it.
    s.a += a;
    s.b += b;
    s.c += c;
    s.d += d;
}

}  // namespace

void Md5Init(Md5State& state) {
    state.a = 0x67452301;
    state.b = 0xefcdab89;
    state.c = 0x98badcfe;
    state.d = 0x10325476;
    state.bit_count_low = state.bit_count_high = 0;
}

void Md5Update(Md5State& state, const UCHAR* data, ULONG length) {
    if (data == nullptr || length == 0) return;
    ULONG used = (state.bit_count_low >> 3) & 63;
    const ULONG bits = length << 3;
    state.bit_count_low += bits;
    // A sum smaller than its addend means the low word wrapped, so one is carried. The shift that
    // made `bits` dropped the top three bits of length; length >> 29 adds them to the high word.
    if (state.bit_count_low < bits) ++state.bit_count_high;
    state.bit_count_high += length >> 29;
    for (ULONG n = 0; n < length; ++n) {
        state.block[used++] = data[n];
        if (used == 64) {
            Transform(state, state.block);
            used = 0;
        }
    }
}

void Md5Final(Md5State& state, UCHAR (&digest)[kMd5DigestBytes]) {
    UCHAR length_bytes[8];
    // The count is saved first because the padding goes through Md5Update, which adds to it.
    for (int i = 0; i < 4; ++i) {
        length_bytes[i] = static_cast<UCHAR>(state.bit_count_low >> (8 * i));
        length_bytes[4 + i] = static_cast<UCHAR>(state.bit_count_high >> (8 * i));
    }
    static constexpr UCHAR kPadding[64] = {0x80};
    const ULONG used = (state.bit_count_low >> 3) & 63;
    // Fills up to byte 56 of a block, leaving 8 for the length: 3 bytes used take 53 of padding,
    // while 60 used take 60 and run into a second block.
    Md5Update(state, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5Update(state, length_bytes, 8);
    const ULONG words[4] = {state.a, state.b, state.c, state.d};
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<UCHAR>(words[i / 4] >> (8 * (i % 4)));
}

void Md5(const UCHAR* data, ULONG length, UCHAR (&digest)[kMd5DigestBytes]) {
    Md5State state;
    Md5Init(state);
    Md5Update(state, data, length);
    Md5Final(state, digest);
}

}  // namespace core
