// RC4 stream cipher for the driver: the whole state lives in a caller-provided struct, so a key
// schedule can be set up once, copied and cached, and no memory is ever allocated.
#pragma once

#include <bit>

#include "platform/ndis/ndis.h"

namespace core {

struct Rc4State {
    UCHAR permutation[256];
    UCHAR i;
    UCHAR j;
};

// The generator's registers while a run of stream bytes is made: the permutation in place, the
// indices in locals (the compiler keeps them in registers), written back when the run ends.
struct Rc4Cursor {
    UCHAR* s;
    unsigned i;
    unsigned j;
};

// One stream byte: swaps S[i] and S[j] and returns S[S[i] + S[j]].
inline UCHAR Rc4NextByte(Rc4Cursor& c) {
    c.i = (c.i + 1) & 0xFF;
    const unsigned si = c.s[c.i];
    c.j = (c.j + si) & 0xFF;
    const unsigned sj = c.s[c.j];
    c.s[c.i] = static_cast<UCHAR>(sj);
    c.s[c.j] = static_cast<UCHAR>(si);
    return c.s[(si + sj) & 0xFF];
}

// Eight stream bytes as the 64-bit word they form in memory on a little-endian machine (every
// target of the driver is one), so a block of data is XORed in one step.
static_assert(std::endian::native == std::endian::little);
inline ULONGLONG Rc4NextEightBytes(Rc4Cursor& c) {
    ULONGLONG stream = 0;
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) stream |= static_cast<ULONGLONG>(Rc4NextByte(c)) << (8 * b);
    return stream;
}

// Key setup. A key of length 0 leaves the identity permutation (there is nothing to mix in).
void Rc4Init(Rc4State& state, const UCHAR* key, ULONG key_length);

// XORs `length` bytes of key stream into `input`, writing `output`; input and output may be the
// same buffer. The stream continues where the previous call on this state stopped.
void Rc4Crypt(Rc4State& state, const UCHAR* input, UCHAR* output, ULONG length);

}  // namespace core
