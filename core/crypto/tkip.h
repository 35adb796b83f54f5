// TKIP of IEEE 802.11i: the two key mixing phases and the per-frame encapsulation with its
// sequence counters. Callers hold the crypto lock.
#pragma once

#include <span>

#include "core/crypto/crypto_fields.h"
#include "core/crypto/michael.h"

namespace core {

constexpr ULONG kTkipIvFieldBytes = 8;
constexpr ULONG kTkipOverhead = kTkipIvFieldBytes + kMichaelBytes + 4;  // IV field, MIC, ICV
constexpr ULONG kTkipRc4KeyBytes = 16;

enum TkipResult : ULONG {
    kTkipOk = 0,
    kTkipNotTkipKey = 1,
    kTkipNoExtendedIv = 2,
    kTkipReplay = 4,
    kTkipIcvMismatch = 5,
    kTkipTooShort = 6,  // shorter than its IV field and ICV
};

void TkipPhase1(USHORT (&out)[5], const UCHAR* temporal_key, const UCHAR* transmitter, ULONG iv32);
void TkipPhase2(UCHAR (&rc4_key)[kTkipRc4KeyBytes], const UCHAR* temporal_key,
                const USHORT (&phase1)[5], USHORT tsc_low);

// Encapsulates `payload` into `out`: the 8-byte IV field, the payload (copied; it may already sit
// at out[8]), Michael under `mic_key` and the ICV, all but the IV field encrypted. Advances the
// slot's transmit counter. `result_length` is payload + 20. FALSE (nothing written) when the slot
// holds no TKIP key or `out` has less room than payload + 20.
BOOLEAN TkipEncrypt(UCHAR* workspace, const UCHAR* destination, const UCHAR* source,
                    const UCHAR* transmitter, UCHAR priority, KeySlot& slot, const UCHAR* mic_key,
                    UCHAR key_id, const UCHAR* payload, ULONG payload_length, std::span<UCHAR> out,
                    ULONG* result_length);

// Decrypts `data` (IV field, ciphertext, ICV) into `output` (data length - 12 bytes: the payload
// and its MIC, which the caller checks). `output` may be `data` itself or lie before its
// ciphertext. The receive state moves on only for a frame that decrypts.
TkipResult TkipDecrypt(UCHAR* workspace, const UCHAR* transmitter, const KeySlot& slot,
                       TkipReceiveState& state, std::span<const UCHAR> data, UCHAR* output,
                       ULONG* result_length);

}  // namespace core
