/*
 * Runs RC4 and a CRC over a frame body in one pass and seals or checks the body with a 4-byte ICV.
 * Both directions take the key schedule from the workspace's cache and carry one RC4 state from
 * the body into the ICV, so the body must be processed first. Separately, a counter and a use
 * count in the adapter produce the IV bytes for transmission.
 */
#include "core/crypto/wep.h"

#include <cstring>

#include "core/adapter_context.h"
#include "core/crypto/crc32.h"

namespace core {

namespace {

// RC4 and the CRC in one pass: the two dependency chains overlap in the processor. The CRC runs
// over the plaintext: the input when encrypting, the output when decrypting.
ULONG CryptAndCrc(Rc4State& state, const UCHAR* workspace, const UCHAR* input, UCHAR* output,
                  ULONG length, ULONG crc, bool crc_of_output) {
    const UCHAR* table = WorkspaceCrcTable(workspace);
    if (table == nullptr) {  // no table built: two passes with the driver's fixed table
        // An in-place encryption would destroy the plaintext, so the CRC is taken before the
        // cipher runs.
        if (!crc_of_output) crc = Crc32Update(crc, input, length);
        Rc4Crypt(state, input, output, length);
        return crc_of_output ? Crc32Update(crc, output, length) : crc;
    }
    UCHAR i = state.i, j = state.j;
    UCHAR* s = state.permutation;
    for (ULONG n = 0; n < length; ++n) {
        i = static_cast<UCHAR>(i + 1);
        const UCHAR si = s[i];
        j = static_cast<UCHAR>(j + si);
        const UCHAR sj = s[j];
        s[i] = sj;
        s[j] = si;
        // Read before output[n] is written, which lets output be the input buffer or lie before
        // it.
        const UCHAR in = input[n];
        const UCHAR out = static_cast<UCHAR>(in ^ s[static_cast<UCHAR>(si + sj)]);
        output[n] = out;
        ULONG t;
        std::memcpy(&t, table + ((crc ^ (crc_of_output ? out : in)) & 0xFF) * 4, 4);
        crc = t ^ (crc >> 8);
    }
    state.i = i;
    state.j = j;
    return crc;
}

// Complements the CRC and writes it low byte first: a complemented value of 0x12345678 becomes 78
// 56 34 12.
void IcvBytes(ULONG crc, UCHAR (&icv)[kWepIcvBytes]) {
    const ULONG value = ~crc;
    for (ULONG n = 0; n < kWepIcvBytes; ++n) icv[n] = static_cast<UCHAR>(value >> (8 * n));
}

}  // namespace

void WepEncrypt(UCHAR* workspace, ULONG key_length, const UCHAR* key, const UCHAR* iv, ULONG length,
                const UCHAR* input, UCHAR* output, ULONG crc_seed, BOOLEAN append_icv) {
    Rc4State state = GetKeySchedule(workspace, key_length, key, iv);
    const ULONG crc = CryptAndCrc(state, workspace, input, output, length, crc_seed, false);
    if (!append_icv) return;
    UCHAR icv[kWepIcvBytes];
    IcvBytes(crc, icv);
    Rc4Crypt(state, icv, output + length, kWepIcvBytes);
}

BOOLEAN WepDecrypt(UCHAR* workspace, ULONG key_length, const UCHAR* key, const UCHAR* iv,
                   ULONG length, const UCHAR* input, UCHAR* output, ULONG crc_seed,
                   BOOLEAN icv_present) {
    if (icv_present && length < kWepIcvBytes) return FALSE;
    const ULONG body = icv_present ? length - kWepIcvBytes : length;
    Rc4State state = GetKeySchedule(workspace, key_length, key, iv);
    // The ICV is read before the body is written: output may overlap the input's tail.
    UCHAR received[kWepIcvBytes] = {};
    if (icv_present) {
        for (ULONG n = 0; n < kWepIcvBytes; ++n) received[n] = input[body + n];
    }
    const ULONG crc = CryptAndCrc(state, workspace, input, output, body, crc_seed, true);
    if (!icv_present) return TRUE;
    // The keystream continues where the body stopped, so this has to follow CryptAndCrc.
    Rc4Crypt(state, received, received, kWepIcvBytes);
    UCHAR expected[kWepIcvBytes];
    IcvBytes(crc, expected);
    UCHAR difference = 0;
    for (ULONG n = 0; n < kWepIcvBytes; ++n)
        difference |= static_cast<UCHAR>(received[n] ^ expected[n]);
    // Output is already written even on a mismatch; callers must go by the return value.
    return difference == 0 ? TRUE : FALSE;
}

const UCHAR* NextWepIv(AdapterContext* adapter, IvRule rule) {
    CryptoFields& c = adapter->crypto;
    const USHORT limit = adapter->params.iv_change_interval;
    bool advance = false;
    // With a limit of 3 and a count just reset to 0, the WEP builder advances on its third call
    // and the WPA builder on its fourth. Both share the counter and the use count, and a limit of
    // 0 advances on each call.
    if (rule == IvRule::kWepBuilder) {
        ++c.wep_iv_uses;
        advance = c.wep_iv_uses >= limit;
    } else {
        advance = c.wep_iv_uses >= limit;
        if (!advance) ++c.wep_iv_uses;
    }
    if (advance) {
        c.wep_iv_uses = 0;
        // For example 0x00FEFF steps to 0x00FF00, whose second byte is 0xFF, so adding 0x100
        // carries it on to 0x010000.
        ++c.wep_iv_counter;
        // An IV whose second byte is 0xFF is never used.
        if (((c.wep_iv_counter >> 8) & 0xFF) == 0xFF) c.wep_iv_counter += 0x100;
    }
    adapter->iv[0] = static_cast<UCHAR>(c.wep_iv_counter >> 16);
    adapter->iv[1] = static_cast<UCHAR>(c.wep_iv_counter >> 8);
    adapter->iv[2] = static_cast<UCHAR>(c.wep_iv_counter);
    adapter->iv[3] = static_cast<UCHAR>((adapter->params.transmit_key_index & 3) << 6);
    return adapter->iv;
}

void ResetWepIv(AdapterContext* adapter) {
    adapter->crypto.wep_iv_counter = adapter->iv_seed;
    adapter->crypto.wep_iv_uses = 0;
}

}  // namespace core
