// The reversible scramble of stored key material: the control panel applet encodes pass phrases and
// key bytes with it before writing them to the registry, and the drivers decode them at start.
// Both work in place on a caller's text buffer and never write past `text_size` bytes.
#pragma once

#include "platform/kernel/base_types.h"

namespace core {

constexpr ULONG kKeyTextBlockABytes = 6;   // station address, or zeros
constexpr ULONG kKeyTextBlockBBytes = 12;  // serial number, or zeros
constexpr ULONG kKeyTextPlainBytes = 52;   // room for four 13-byte keys
constexpr ULONG kKeyTextCharacters = 108;  // 54 bytes, two characters each
constexpr ULONG kKeyTextBufferBytes = kKeyTextCharacters + 1;

// The 16 characters standing for nibbles 0..15: the upper-case letters G..Z without I and O (they
// read like digits) and without L and M (the mode letters that precede scrambled material). No hex
// digit is among them, so a scrambled text is never mistaken for plain hexadecimal keys.
inline constexpr char kKeyTextAlphabet[] = "GHJKNPQRSTUVWXYZ";

// Scrambles the first `plain_length` bytes of `text` (at most 52 are used; zero bytes are allowed,
// key bytes may contain them) into 108 alphabet characters and a terminating zero, written over
// `text`. Needs `text_size` of at least 109; otherwise nothing is written and the result is false.
BOOLEAN EncodeKeyText(const UCHAR* block_a, const UCHAR* block_b, UCHAR* text, ULONG text_size,
                      ULONG plain_length);

// Unscrambles the characters at the start of `text` in place. The first 52 bytes of the buffer
// receive the plain bytes and bytes 52..55 are zeroed, so a pass phrase is the zero-terminated
// string at the start and key bytes are the first 4 x key-length bytes. False (buffer untouched)
// when not a single byte can be read from the text. Blocks that differ from the encoding ones give
// garbage, not a failure: nothing checks the integrity value.
BOOLEAN DecodeKeyText(const UCHAR* block_a, const UCHAR* block_b, UCHAR* text, ULONG text_size);

}  // namespace core
