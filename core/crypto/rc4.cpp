/*
 * Implements RC4 over a caller-held state: Rc4Init shuffles the permutation with the key, and
 * Rc4Crypt then steps it once per byte, so a state must be initialised before use.
 */
#include "core/crypto/rc4.h"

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
    UCHAR i = state.i;
    UCHAR j = state.j;
    UCHAR* s = state.permutation;
    for (ULONG n = 0; n < length; ++n) {
        i = static_cast<UCHAR>(i + 1);
        const UCHAR si = s[i];
        j = static_cast<UCHAR>(j + si);
        const UCHAR sj = s[j];
        s[i] = sj;
        s[j] = si;
        // input[n] is read before output[n] is written, which is what permits working in place.
        // The cast wraps the index to 0..255.
        output[n] = static_cast<UCHAR>(input[n] ^ s[static_cast<UCHAR>(si + sj)]);
    }
    state.i = i;
    state.j = j;
}

}  // namespace core
