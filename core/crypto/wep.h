// WEP encapsulation of IEEE 802.11 over the workspace's key schedule cache, and the
// transmit IV. Callers hold the crypto lock.
#pragma once

#include "core/crypto/key_schedule_cache.h"

namespace core {

struct AdapterContext;

constexpr ULONG kWepIcvBytes = 4;

// Encrypts `length` bytes of `input` into `output` under RC4(IV || key); with `append_icv` the
// complemented CRC follows, encrypted, in output[length..length+4). Input and output may be the
// same buffer, or output may lie before input.
void WepEncrypt(UCHAR* workspace, ULONG key_length, const UCHAR* key, const UCHAR* iv, ULONG length,
                const UCHAR* input, UCHAR* output, ULONG crc_seed, BOOLEAN append_icv);

// Decrypts `length` bytes (the last four are the ICV when `icv_present`) into `output` (length - 4
// bytes, or length without ICV). TRUE when the ICV matched; without ICV always TRUE. A length
// shorter than the ICV fails.
BOOLEAN WepDecrypt(UCHAR* workspace, ULONG key_length, const UCHAR* key, const UCHAR* iv,
                   ULONG length, const UCHAR* input, UCHAR* output, ULONG crc_seed,
                   BOOLEAN icv_present);

// Which transmit builder asks: the WEP builder moves to the next IV when the use count reaches the
// limit; the WPA builder (with a WEP key) when the count was already at the limit.
enum class IvRule : UCHAR { kWepBuilder, kWpaBuilder };

// Advances the adapter's WEP IV by the rule and returns the four IV bytes in adapter->iv.
const UCHAR* NextWepIv(AdapterContext* adapter, IvRule rule);

// Start of the IV sequence: the counter from the adapter's seed, use count 0.
void ResetWepIv(AdapterContext* adapter);

}  // namespace core
