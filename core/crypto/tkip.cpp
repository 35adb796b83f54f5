/*
 * Mixes a temporal key, the transmitter address and a 48-bit frame counter into an RC4 key for
 * each frame, then leaves the ciphering to the WEP routines. Of the counter, phase 1 takes only
 * the upper 32 bits, so its result is kept in the key slot when sending and in the receive state
 * when receiving; phase 2 runs for each frame with the lower 16. Sending advances the counter
 * before use, while receiving refuses old counters and stores its state after the ICV has matched.
 */
#include "core/crypto/tkip.h"

#include <cstring>

#include "core/crypto/wep.h"

namespace core {

namespace {

// The TKIP S-box: for each byte x, 2*s and 3*s in GF(2^8) of the AES S-box value s of x, built
// by the compiler from the field's arithmetic.
constexpr UCHAR Times2(UCHAR v) {
    // A top bit shifted out is folded back by the XOR: 0x80 becomes 0x100, then 0x11B, and the
    // cast leaves 0x1B.
    return static_cast<UCHAR>((v << 1) ^ ((v & 0x80) ? 0x1B : 0));
}
constexpr UCHAR Multiply(UCHAR a, UCHAR b) {
    UCHAR product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & 1) product ^= a;
        a = Times2(a);
        b = static_cast<UCHAR>(b >> 1);
    }
    return product;
}
constexpr UCHAR Rotate(UCHAR v, int n) {
    return static_cast<UCHAR>((v << n) | (v >> (8 - n)));
}
constexpr UCHAR AesSbox(UCHAR x) {
    // x^254 = x^2 * x^4 * ... * x^128 (and 0 for 0): squares keep the compiler's work small.
    UCHAR square = x;
    UCHAR inverse = 1;
    for (int n = 1; n < 8; ++n) {
        square = Multiply(square, square);
        inverse = Multiply(inverse, square);
    }
    if (x == 0) inverse = 0;
    return static_cast<UCHAR>(inverse ^ Rotate(inverse, 1) ^ Rotate(inverse, 2) ^
                              Rotate(inverse, 3) ^ Rotate(inverse, 4) ^ 0x63);
}

struct Sbox {
    USHORT entry[256];
};
constexpr Sbox MakeSbox() {
    Sbox box{};
    for (int x = 0; x < 256; ++x) {
        const UCHAR s = AesSbox(static_cast<UCHAR>(x));
        // 3*s is 2*s ^ s, since addition in this field is XOR. For x = 0, s is 0x63, which gives
        // 0xC6 in the high byte and 0xA5 in the low one.
        box.entry[x] = static_cast<USHORT>(Times2(s) << 8 | static_cast<UCHAR>(Times2(s) ^ s));
    }
    return box;
}
constexpr Sbox kSbox = MakeSbox();
static_assert(kSbox.entry[0] == 0xC6A5 && kSbox.entry[1] == 0xF884 && kSbox.entry[255] == 0x2C3A);

// Looks up both bytes of v in the one table; the high byte's entry is swapped before the XOR,
// which saves a second table.
USHORT S(USHORT v) {
    const USHORT high = kSbox.entry[v >> 8];
    return static_cast<USHORT>(kSbox.entry[v & 0xFF] ^ static_cast<USHORT>(high << 8 | high >> 8));
}

USHORT Tk16(const UCHAR* tk, int n) {
    return static_cast<USHORT>(tk[2 * n] | tk[2 * n + 1] << 8);
}

USHORT RotateRight1(USHORT v) {
    return static_cast<USHORT>(v >> 1 | v << 15);
}

ULONG Iv32Of(const UCHAR (&tsc)[6]) {
    return static_cast<ULONG>(tsc[2]) | static_cast<ULONG>(tsc[3]) << 8 |
           static_cast<ULONG>(tsc[4]) << 16 | static_cast<ULONG>(tsc[5]) << 24;
}

// TSC5..TSC0 as a number, for ordering.
ULONGLONG TscValue(const UCHAR (&tsc)[6]) {
    ULONGLONG v = 0;
    for (int n = 5; n >= 0; --n) v = v << 8 | tsc[n];
    return v;
}

}  // namespace

// The five words feed each other in order, each step working on the word changed last, so the
// steps cannot be reordered. Even rounds use key words 0, 2, 4, 6 and 0 again, odd rounds 1, 3, 5,
// 7 and 1.
void TkipPhase1(USHORT (&p1k)[5], const UCHAR* tk, const UCHAR* ta, ULONG iv32) {
    p1k[0] = static_cast<USHORT>(iv32);
    p1k[1] = static_cast<USHORT>(iv32 >> 16);
    p1k[2] = static_cast<USHORT>(ta[0] | ta[1] << 8);
    p1k[3] = static_cast<USHORT>(ta[2] | ta[3] << 8);
    p1k[4] = static_cast<USHORT>(ta[4] | ta[5] << 8);
    for (int i = 0; i < 8; ++i) {
        const int j = i & 1;  // word offset: alternates between the even and odd key words
        p1k[0] = static_cast<USHORT>(p1k[0] + S(p1k[4] ^ Tk16(tk, j)));
        p1k[1] = static_cast<USHORT>(p1k[1] + S(p1k[0] ^ Tk16(tk, j + 2)));
        p1k[2] = static_cast<USHORT>(p1k[2] + S(p1k[1] ^ Tk16(tk, j + 4)));
        p1k[3] = static_cast<USHORT>(p1k[3] + S(p1k[2] ^ Tk16(tk, j + 6)));
        p1k[4] = static_cast<USHORT>(p1k[4] + S(p1k[3] ^ Tk16(tk, j)) + i);
    }
}

void TkipPhase2(UCHAR (&rc4_key)[kTkipRc4KeyBytes], const UCHAR* tk, const USHORT (&p1k)[5],
                USHORT tsc_low) {
    USHORT ppk[6] = {p1k[0], p1k[1], p1k[2], p1k[3], p1k[4], static_cast<USHORT>(p1k[4] + tsc_low)};
    // (n + 5) % 6 is the word before n, so n = 0 takes word 5, which already contains tsc_low;
    // from there the low counter spreads along the chain.
    for (int n = 0; n < 6; ++n)
        ppk[n] = static_cast<USHORT>(ppk[n] + S(ppk[(n + 5) % 6] ^ Tk16(tk, n)));
    ppk[0] = static_cast<USHORT>(ppk[0] + RotateRight1(ppk[5] ^ Tk16(tk, 6)));
    ppk[1] = static_cast<USHORT>(ppk[1] + RotateRight1(ppk[0] ^ Tk16(tk, 7)));
    for (int n = 2; n < 6; ++n) ppk[n] = static_cast<USHORT>(ppk[n] + RotateRight1(ppk[n - 1]));
    rc4_key[0] = static_cast<UCHAR>(tsc_low >> 8);
    // Derived from byte 0 with bit 5 set and bit 7 cleared: for tsc_low 0x1234 the first three
    // bytes are 0x12, 0x32 and 0x34. The receiver rebuilds the counter from bytes 0 and 2 alone.
    rc4_key[1] = static_cast<UCHAR>(((tsc_low >> 8) | 0x20) & 0x7F);
    rc4_key[2] = static_cast<UCHAR>(tsc_low);
    rc4_key[3] = static_cast<UCHAR>((ppk[5] ^ Tk16(tk, 0)) >> 1);
    for (int n = 0; n < 6; ++n) {
        rc4_key[4 + 2 * n] = static_cast<UCHAR>(ppk[n]);
        rc4_key[5 + 2 * n] = static_cast<UCHAR>(ppk[n] >> 8);
    }
}

BOOLEAN TkipEncrypt(UCHAR* workspace, const UCHAR* destination, const UCHAR* source,
                    const UCHAR* transmitter, UCHAR priority, KeySlot& slot, const UCHAR* mic_key,
                    UCHAR key_id, const UCHAR* payload, ULONG payload_length, std::span<UCHAR> out,
                    ULONG* result_length) {
    *result_length = 0;
    if (slot.key.KeyLength != kTkipKeyLength) return FALSE;
    // The first test keeps the subtraction from wrapping, and subtracting rather than adding keeps
    // a huge payload_length from wrapping past the check.
    if (out.size() < kTkipOverhead || out.size() - kTkipOverhead < payload_length) return FALSE;
    const UCHAR* tk = slot.key.KeyMaterial;
    UCHAR* body = out.data() + kTkipIvFieldBytes;
    std::memmove(body, payload, payload_length);
    UCHAR mic[kMichaelBytes];
    Michael(mic_key, destination, source, priority, body, payload_length, mic);
    std::memcpy(body + payload_length, mic, kMichaelBytes);

    auto iv32 = [&slot] { return static_cast<ULONG>(slot.iv32_low) | ULONG{slot.iv32_high} << 16; };
    // The cached words hold for one key, transmitter and upper counter. Code that changes the key
    // or the address must clear phase1_valid, or frames go out under a stale mix.
    if (!slot.phase1_valid) {
        TkipPhase1(slot.phase1, tk, transmitter, iv32());
        slot.phase1_valid = 1;
    }
    // The counter moves before use, so a slot at 0 sends its first frame with 1. When 0xFFFF wraps
    // to 0, the carry goes into iv32_low and phase 1 must run again, as its input changed.
    slot.tsc_low = static_cast<USHORT>(slot.tsc_low + 1);
    if (slot.tsc_low == 0) {
        slot.iv32_low = static_cast<USHORT>(slot.iv32_low + 1);
        if (slot.iv32_low == 0) slot.iv32_high = static_cast<USHORT>(slot.iv32_high + 1);
        TkipPhase1(slot.phase1, tk, transmitter, iv32());
    }
    UCHAR rc4_key[kTkipRc4KeyBytes];
    TkipPhase2(rc4_key, tk, slot.phase1, slot.tsc_low);

    UCHAR* iv = out.data();
    iv[0] = rc4_key[0];
    iv[1] = rc4_key[1];
    iv[2] = rc4_key[2];
    iv[3] = static_cast<UCHAR>((key_id & 3) << 6 | 0x20);
    iv[4] = static_cast<UCHAR>(slot.iv32_low);
    iv[5] = static_cast<UCHAR>(slot.iv32_low >> 8);
    iv[6] = static_cast<UCHAR>(slot.iv32_high);
    iv[7] = static_cast<UCHAR>(slot.iv32_high >> 8);
    // The per-frame key goes through the schedule cache as three IV bytes and thirteen key bytes.
    WepEncrypt(workspace, kTkipRc4KeyBytes - kWepIvBytes, rc4_key + kWepIvBytes, rc4_key,
               payload_length + kMichaelBytes, body, body, 0xFFFFFFFF, TRUE);
    *result_length = payload_length + kTkipOverhead;
    return TRUE;
}

TkipResult TkipDecrypt(UCHAR* workspace, const UCHAR* transmitter, const KeySlot& slot,
                       TkipReceiveState& state, std::span<const UCHAR> data, UCHAR* output,
                       ULONG* result_length) {
    *result_length = 0;
    if (slot.key.KeyLength != kTkipKeyLength) return kTkipNotTkipKey;
    if (data.size() < kTkipIvFieldBytes) return kTkipTooShort;
    if ((data[3] & 0x20) == 0) return kTkipNoExtendedIv;
    // A fragment may carry less than a MIC, or none: the receiver checks the MIC once reassembled.
    if (data.size() < kTkipIvFieldBytes + kWepIcvBytes) return kTkipTooShort;
    const UCHAR* tk = slot.key.KeyMaterial;
    const UCHAR tsc[6] = {data[2], data[0], data[4], data[5], data[6], data[7]};
    const bool first = state.valid == 0;
    const ULONGLONG received = TscValue(tsc), last = TscValue(state.last_tsc);
    // Until a frame has been accepted, last_tsc is a floor that may itself be used, so an equal
    // counter passes; afterwards the counter must grow, or a repeated frame would be taken twice.
    if (first ? received < last : received <= last) return kTkipReplay;

    USHORT phase1[5];
    const ULONG iv32 = Iv32Of(tsc);
    if (!first && iv32 == Iv32Of(state.last_tsc)) {
        std::memcpy(phase1, state.phase1, sizeof phase1);
    } else {
        TkipPhase1(phase1, tk, transmitter, iv32);
    }
    UCHAR rc4_key[kTkipRc4KeyBytes];
    TkipPhase2(rc4_key, tk, phase1, static_cast<USHORT>(tsc[1] << 8 | tsc[0]));
    const ULONG length = static_cast<ULONG>(data.size()) - kTkipIvFieldBytes;
    if (!WepDecrypt(workspace, kTkipRc4KeyBytes - kWepIvBytes, rc4_key + kWepIvBytes, rc4_key,
                    length, data.data() + kTkipIvFieldBytes, output, 0xFFFFFFFF, TRUE)) {
        // Output already holds the decrypted bytes here, but result_length stays 0 and the state
        // is untouched, so an intact frame with this counter can still be accepted.
        return kTkipIcvMismatch;
    }
    std::memcpy(state.last_tsc, tsc, sizeof tsc);
    std::memcpy(state.phase1, phase1, sizeof phase1);
    state.valid = 1;
    *result_length = length - 4;
    return kTkipOk;
}

}  // namespace core
