#include "core/crypto/rc4.h"

#include <cstring>

namespace core {

void Rc4Init(Rc4State& state, const UCHAR* key, ULONG key_length) {
    for (ULONG n = 0; n < 256; ++n) state.permutation[n] = static_cast<UCHAR>(n);
    state.i = 0;
    state.j = 0;
    if (key == nullptr || key_length == 0) return;
    UCHAR j = 0;
    ULONG k = 0;
    for (ULONG n = 0; n < 256; ++n) {
        const UCHAR s = state.permutation[n];
        j = static_cast<UCHAR>(j + s + key[k]);
        state.permutation[n] = state.permutation[j];
        state.permutation[j] = s;
        // The key repeats until all 256 positions are mixed; bytes beyond the 256th are never
        // read.
        if (++k == key_length) k = 0;
    }
}

void Rc4Crypt(Rc4State& state, const UCHAR* input, UCHAR* output, ULONG length) {
    if (input == nullptr || output == nullptr) return;
    Rc4Cursor c{state.permutation, state.i, state.j};
    ULONG n = 0;
    // Each block is read before it is written, so the output may be the input or overlap it
    // from below.
    for (; length - n >= 8; n += 8) {
        ULONGLONG block;
        std::memcpy(&block, input + n, 8);
        block ^= Rc4NextEightBytes(c);
        std::memcpy(output + n, &block, 8);
    }
    for (; n < length; ++n) output[n] = static_cast<UCHAR>(input[n] ^ Rc4NextByte(c));
    state.i = static_cast<UCHAR>(c.i);
    state.j = static_cast<UCHAR>(c.j);
}

}  // namespace core
