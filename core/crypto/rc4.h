// RC4 stream cipher for the driver: the whole state lives in a caller-provided struct, so a key
// schedule can be set up once, copied and cached, and no memory is ever allocated.
#pragma once

#include "platform/ndis/ndis_types.h"

namespace core {

struct Rc4State {
    UCHAR permutation[256];
    UCHAR i;
    UCHAR j;
};

// Key setup. A key of length 0 leaves the identity permutation (there is nothing to mix in).
void Rc4Init(Rc4State& state, const UCHAR* key, ULONG key_length);

// XORs `length` bytes of key stream into `input`, writing `output`; input and output may be the
// same buffer. The stream continues where the previous call on this state stopped.
void Rc4Crypt(Rc4State& state, const UCHAR* input, UCHAR* output, ULONG length);

}  // namespace core
