// MD5 message digest (RFC 1321), for deriving 13-byte WEP keys from a pass phrase. The state lives
// in a caller-provided struct; nothing is allocated.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

constexpr ULONG kMd5DigestBytes = 16;

struct Md5State {
    ULONG a, b, c, d;
    ULONG bit_count_low;
    ULONG bit_count_high;
    UCHAR block[64];
};

void Md5Init(Md5State& state);
void Md5Update(Md5State& state, const UCHAR* data, ULONG length);
void Md5Final(Md5State& state, UCHAR (&digest)[kMd5DigestBytes]);
// One call over a whole message.
void Md5(const UCHAR* data, ULONG length, UCHAR (&digest)[kMd5DigestBytes]);

}  // namespace core
