// Five rounds of the WEP encapsulation (RC4 keyed with a 3-byte vector and an 8-byte key, CRC-32
// integrity value) over a 52-byte block, written with a 16-character alphabet.
#include "core/keytext/key_text.h"

#include <span>

#include "core/crypto/crc32.h"
#include "core/crypto/rc4.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/ndis.h"

namespace core {
namespace {

constexpr ULONG kPasses = 5;
constexpr ULONG kSealedBytes = kKeyTextPlainBytes + 4;  // plain block and integrity value
constexpr ULONG kWrittenBytes =
    kKeyTextCharacters / 2;       // 54: the last two sealed bytes are dropped
constexpr ULONG kReadBytes = 60;  // most a decoder takes from a text
constexpr ULONG kVectorBytes = 3;
constexpr ULONG kPassKeyBytes = 8;

// Pass r: vector byte j = B[(3r + j) mod 12], key byte i = A[(8r + i) mod 6].
void StartPass(Rc4State& state, const UCHAR* block_a, const UCHAR* block_b, ULONG pass) {
    UCHAR key[kVectorBytes + kPassKeyBytes];
    for (ULONG j = 0; j < kVectorBytes; ++j) key[j] = block_b[(3 * pass + j) % kKeyTextBlockBBytes];
    for (ULONG i = 0; i < kPassKeyBytes; ++i) {
        key[kVectorBytes + i] = block_a[(8 * pass + i) % kKeyTextBlockABytes];
    }
    Rc4Init(state, key, sizeof key);
    NdisZeroMemory(key, sizeof key);
}

UCHAR NibbleOf(UCHAR c) {
    for (UCHAR n = 0; n < 16; ++n) {
        if (static_cast<UCHAR>(kKeyTextAlphabet[n]) == c) return n;
    }
    return 0;
}

}  // namespace

BOOLEAN EncodeKeyText(const UCHAR* block_a, const UCHAR* block_b, UCHAR* text, ULONG text_size,
                      ULONG plain_length) {
    if (block_a == nullptr || block_b == nullptr || text == nullptr) return FALSE;
    if (text_size < kKeyTextBufferBytes) return FALSE;

    UCHAR sealed[kSealedBytes] = {};
    NdisMoveMemory(sealed, text,
                   plain_length < kKeyTextPlainBytes ? plain_length : kKeyTextPlainBytes);

    Rc4State state;
    StartPass(state, block_a, block_b, 0);
    const ULONG icv = Crc32(sealed, kKeyTextPlainBytes);
    Rc4Crypt(state, sealed, sealed, kKeyTextPlainBytes);
    le::Write32(std::span<UCHAR>(sealed), kKeyTextPlainBytes, icv);
    Rc4Crypt(state, sealed + kKeyTextPlainBytes, sealed + kKeyTextPlainBytes, 4);
    for (ULONG pass = 1; pass < kPasses; ++pass) {
        StartPass(state, block_a, block_b, pass);
        Rc4Crypt(state, sealed, sealed, kSealedBytes);
    }

    for (ULONG n = 0; n < kWrittenBytes; ++n) {
        text[2 * n] = static_cast<UCHAR>(kKeyTextAlphabet[sealed[n] >> 4]);
        text[2 * n + 1] = static_cast<UCHAR>(kKeyTextAlphabet[sealed[n] & 0x0F]);
    }
    text[kKeyTextCharacters] = 0;
    NdisZeroMemory(sealed, sizeof sealed);
    NdisZeroMemory(&state, sizeof state);
    return TRUE;
}

BOOLEAN DecodeKeyText(const UCHAR* block_a, const UCHAR* block_b, UCHAR* text, ULONG text_size) {
    if (block_a == nullptr || block_b == nullptr || text == nullptr) return FALSE;

    UCHAR block[kReadBytes] = {};
    ULONG count = 0;
    for (ULONG pos = 0; count < kReadBytes && pos + 1 < text_size; pos += 2) {
        if (text[pos] == 0 || text[pos + 1] == 0) break;
        block[count++] = static_cast<UCHAR>(NibbleOf(text[pos]) << 4 | NibbleOf(text[pos + 1]));
    }
    if (count == 0) return FALSE;

    Rc4State state;
    for (ULONG pass = kPasses - 1; pass >= 1; --pass) {
        StartPass(state, block_a, block_b, pass);
        Rc4Crypt(state, block, block, kReadBytes);
    }
    StartPass(state, block_a, block_b, 0);
    Rc4Crypt(state, block, block, kSealedBytes);

    // The integrity value is not plain text: zero it so that a full 52-byte pass phrase still ends
    // in a terminator instead of running into it and the characters left behind it.
    NdisZeroMemory(block + kKeyTextPlainBytes, kSealedBytes - kKeyTextPlainBytes);
    const ULONG room = text_size < kSealedBytes ? text_size : kSealedBytes;
    NdisMoveMemory(text, block, room);
    if (room <= kKeyTextPlainBytes) text[room - 1] = 0;  // a short buffer keeps a terminated text
    NdisZeroMemory(block, sizeof block);
    NdisZeroMemory(&state, sizeof state);
    return TRUE;
}

}  // namespace core
