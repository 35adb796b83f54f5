#include "core/crypto/wep.h"

#include <cstring>

#include "core/adapter_context.h"
#include "core/crypto/crc32.h"

namespace core {

namespace {

// RC4 and the CRC in one pass, eight bytes a step: the two dependency chains overlap in the
// processor. The CRC runs over the plaintext: the input when encrypting, the output when
// decrypting. Each block is read before it is written (output may be input, or lie before it).
ULONG CryptAndCrc(Rc4State& state, const UCHAR* input, UCHAR* output, ULONG length, ULONG crc,
                  bool crc_of_output) {
    Rc4Cursor c{state.permutation, state.i, state.j};
    ULONG n = 0;
    for (; length - n >= 8; n += 8) {
        const ULONGLONG stream = Rc4NextEightBytes(c);
        ULONGLONG block;
        std::memcpy(&block, input + n, 8);
        const ULONGLONG result = block ^ stream;
        crc = Crc32FoldEight(crc, crc_of_output ? result : block);
        std::memcpy(output + n, &result, 8);
    }
    for (; n < length; ++n) {
        const UCHAR in = input[n];
        const UCHAR out = static_cast<UCHAR>(in ^ Rc4NextByte(c));
        output[n] = out;
        crc = Crc32FoldByte(crc, crc_of_output ? out : in);
    }
    state.i = static_cast<UCHAR>(c.i);
    state.j = static_cast<UCHAR>(c.j);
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
    const ULONG crc = CryptAndCrc(state, input, output, length, crc_seed, false);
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
    const ULONG crc = CryptAndCrc(state, input, output, body, crc_seed, true);
    if (!icv_present) return TRUE;
    Rc4Crypt(state, received, received, kWepIcvBytes);
    UCHAR expected[kWepIcvBytes];
    IcvBytes(crc, expected);
    UCHAR difference = 0;
    for (ULONG n = 0; n < kWepIcvBytes; ++n)
        difference |= static_cast<UCHAR>(received[n] ^ expected[n]);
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
