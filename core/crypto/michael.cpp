/*
 * Computes the Michael MIC by feeding bytes into MichaelState, which mixes them into two 32-bit
 * halves one little-endian word at a time. Both entry points load the key, add the message and
 * call Finish once; Michael puts the addresses and priority in front.
 */
#include "core/crypto/michael.h"

namespace core {

namespace {

ULONG RotateLeft(ULONG x, int n) {
    return (x << n) | (x >> (32 - n));
}

ULONG Word(const UCHAR* b) {
    return static_cast<ULONG>(b[0]) | static_cast<ULONG>(b[1]) << 8 |
           static_cast<ULONG>(b[2]) << 16 | static_cast<ULONG>(b[3]) << 24;
}

class MichaelState {
  public:
    explicit MichaelState(const UCHAR* key) : l_(Word(key)), r_(Word(key + 4)) {}

    // Pieces may have any length: bytes first complete a word left over from the previous call,
    // whole words then go straight to Block, and up to three bytes wait in partial_.
    void Add(const UCHAR* data, ULONG length) {
        ULONG n = 0;
        while (used_ != 0 && n < length) Take(data[n++]);
        for (; length - n >= 4; n += 4) Block(Word(data + n));
        while (n < length) Take(data[n++]);
    }

    // Pads with 0x5A and zeros to a whole word plus a zero word.
    void Finish(UCHAR (&mic)[kMichaelBytes]) {
        // With three bytes waiting, 0x5A completes the word; with none, it starts a word that
        // three zeros fill. The zero word follows in both cases.
        Take(0x5A);
        while (used_ != 0) Take(0);
        Block(0);
        for (int n = 0; n < 4; ++n) {
            mic[n] = static_cast<UCHAR>(l_ >> (8 * n));
            mic[4 + n] = static_cast<UCHAR>(r_ >> (8 * n));
        }
    }

  private:
    void Take(UCHAR byte) {
        partial_ |= static_cast<ULONG>(byte) << (8 * used_);
        if (++used_ == 4) {
            Block(partial_);
            partial_ = 0;
            used_ = 0;
        }
    }
    void Block(ULONG m) {
        l_ ^= m;
        r_ ^= RotateLeft(l_, 17);
        l_ += r_;
        // Swaps the bytes within each 16-bit half: 0x11223344 becomes 0x22114433.
        r_ ^= ((l_ & 0xFF00FF00u) >> 8) | ((l_ & 0x00FF00FFu) << 8);
        l_ += r_;
        r_ ^= RotateLeft(l_, 3);
        l_ += r_;
        r_ ^= RotateLeft(l_, 30);
        l_ += r_;
    }
    ULONG l_;
    ULONG r_;
    ULONG partial_ = 0;
    int used_ = 0;
};

}  // namespace

void MichaelRaw(const UCHAR* mic_key, const UCHAR* data, ULONG length,
                UCHAR (&mic)[kMichaelBytes]) {
    MichaelState state(mic_key);
    if (data != nullptr) state.Add(data, length);
    state.Finish(mic);
}

void Michael(const UCHAR* mic_key, const UCHAR* destination, const UCHAR* source, UCHAR priority,
             const UCHAR* data, ULONG length, UCHAR (&mic)[kMichaelBytes]) {
    MichaelState state(mic_key);
    state.Add(destination, 6);
    state.Add(source, 6);
    const UCHAR priority_word[4] = {priority, 0, 0, 0};
    // The header totals 16 bytes, so the data starts on a word boundary.
    state.Add(priority_word, 4);
    if (data != nullptr) state.Add(data, length);
    state.Finish(mic);
}

}  // namespace core
