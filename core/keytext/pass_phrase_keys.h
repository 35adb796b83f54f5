// Keys from a pass phrase, the same in the drivers and the control panel applet: four 5-byte keys
// from a 32-bit linear congruential generator seeded with the phrase, or one 13-byte key from the
// MD5 digest of the phrase repeated to 64 bytes.
#pragma once

#include "platform/kernel/base_types.h"

namespace core {

void DeriveKeysLcg(const UCHAR* phrase, ULONG phrase_length, UCHAR (&keys)[4][5]);
void DeriveKeyMd5(const UCHAR* phrase, ULONG phrase_length, UCHAR (&key)[13]);

}  // namespace core
