/*
 * Mixes a temporal key, the transmitter address and a 48-bit sequence counter into a separate RC4
 * key for each frame, and wraps or unwraps frame bodies with it. Phase 1 takes the upper 32 bits
 * of the counter and phase 2 the lower 16. Encryption writes the counter into the clear header,
 * from which decryption reads it back to repeat the same mixing. The sealing and the ICV check are
 * shared with WEP.
 */
#include "sim/crypto/tkip.h"

#include "sim/crypto/wep.h"

namespace sim::crypto {
namespace {

// The TKIP S-box is built from the AES S-box: each entry holds 2·S(x) in its high byte and
// 3·S(x) in its low byte (products in GF(2^8)).
constexpr std::uint8_t Xtime(std::uint8_t v) {
    return static_cast<std::uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication: a doubles in the field at each step and is added, by XOR, for each
// set bit of b.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = Xtime(a);
        b >>= 1;
    }
    return p;
}

// Finds the field inverse by trying every candidate, with 0 standing in as its own inverse, then
// applies the affine step. For x = 1 the inverse is 1, the rotations XOR to 0x1F, and 0x1F ^ 0x63
// gives 0x7C.
constexpr std::uint8_t AesSbox(std::uint8_t x) {
    std::uint8_t inv = 0;
    if (x != 0) {
        for (int c = 1; c < 256; ++c) {
            if (GfMul(x, static_cast<std::uint8_t>(c)) == 1) inv = static_cast<std::uint8_t>(c);
        }
    }
    std::uint8_t s = inv;
    std::uint8_t r = inv;
    for (int n = 0; n < 4; ++n) {
        r = static_cast<std::uint8_t>((r << 1) | (r >> 7));
        s ^= r;
    }
    return static_cast<std::uint8_t>(s ^ 0x63);
}

struct Sbox {
    std::array<std::uint16_t, 256> t{};
    constexpr Sbox() {
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t s = AesSbox(static_cast<std::uint8_t>(x));
            const std::uint8_t s2 = Xtime(s);
            // Adding is XOR in this field, so 3·S is 2·S ^ S. Entry 0 has S = 0x63 and 2·S = 0xC6,
            // giving 0xC6A5.
            t[x] = static_cast<std::uint16_t>((s2 << 8) | static_cast<std::uint8_t>(s2 ^ s));
        }
    }
};

// One shared instance, so the costly search behind the S-box is not repeated for each lookup.
const Sbox& Table() {
    static const Sbox table;
    return table;
}

// One table serves both bytes: the entry for the high byte is used with its halves swapped, which
// stands for a second table.
std::uint16_t S(std::uint16_t v) {
    const auto& t = Table().t;
    const std::uint16_t hi = t[v >> 8];
    const std::uint16_t swapped = static_cast<std::uint16_t>((hi >> 8) | (hi << 8));
    return static_cast<std::uint16_t>(t[v & 0xFF] ^ swapped);
}

std::uint16_t Mk16(std::uint8_t hi, std::uint8_t lo) {
    return static_cast<std::uint16_t>((hi << 8) | lo);
}
std::uint16_t Tk16(const TemporalKey& tk, int n) {
    return Mk16(tk[2 * n + 1], tk[2 * n]);
}
std::uint16_t RotR1(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 1) | (v << 15));
}
std::uint16_t Add(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(a + b);
}

}  // namespace

Phase1Key TkipPhase1(const TemporalKey& tk, const MacAddress& ta, std::uint32_t iv32) {
    Phase1Key p{};
    p[0] = static_cast<std::uint16_t>(iv32);
    p[1] = static_cast<std::uint16_t>(iv32 >> 16);
    p[2] = Mk16(ta[1], ta[0]);
    p[3] = Mk16(ta[3], ta[2]);
    p[4] = Mk16(ta[5], ta[4]);
    for (int i = 0; i < 8; ++i) {
        // Alternates between 0 and 2, so even rounds use key bytes 0-1, 4-5, 8-9 and 12-13 and odd
        // rounds the other eight. Each line uses the word just updated above it, so their order
        // matters.
        const int j = 2 * (i & 1);
        p[0] = Add(p[0], S(p[4] ^ Mk16(tk[1 + j], tk[0 + j])));
        p[1] = Add(p[1], S(p[0] ^ Mk16(tk[5 + j], tk[4 + j])));
        p[2] = Add(p[2], S(p[1] ^ Mk16(tk[9 + j], tk[8 + j])));
        p[3] = Add(p[3], S(p[2] ^ Mk16(tk[13 + j], tk[12 + j])));
        p[4] = Add(p[4], Add(S(p[3] ^ Mk16(tk[1 + j], tk[0 + j])), static_cast<std::uint16_t>(i)));
    }
    return p;
}

Rc4Key TkipPhase2(const TemporalKey& tk, const Phase1Key& p1k, std::uint16_t iv16) {
    // Works on a copy, so one phase 1 result can serve all 65536 values of iv16.
    std::array<std::uint16_t, 6> p{p1k[0], p1k[1], p1k[2], p1k[3], p1k[4], Add(p1k[4], iv16)};
    p[0] = Add(p[0], S(p[5] ^ Tk16(tk, 0)));
    p[1] = Add(p[1], S(p[0] ^ Tk16(tk, 1)));
    p[2] = Add(p[2], S(p[1] ^ Tk16(tk, 2)));
    p[3] = Add(p[3], S(p[2] ^ Tk16(tk, 3)));
    p[4] = Add(p[4], S(p[3] ^ Tk16(tk, 4)));
    p[5] = Add(p[5], S(p[4] ^ Tk16(tk, 5)));
    p[0] = Add(p[0], RotR1(p[5] ^ Tk16(tk, 6)));
    p[1] = Add(p[1], RotR1(p[0] ^ Tk16(tk, 7)));
    p[2] = Add(p[2], RotR1(p[1]));
    p[3] = Add(p[3], RotR1(p[2]));
    p[4] = Add(p[4], RotR1(p[3]));
    p[5] = Add(p[5], RotR1(p[4]));

    Rc4Key key{};
    key[0] = static_cast<std::uint8_t>(iv16 >> 8);
    // Setting bit 5 and clearing bit 7 steers clear of known weak RC4 keys. An iv16 of 0x1234
    // gives the first three bytes 12 32 34.
    key[1] = static_cast<std::uint8_t>(((iv16 >> 8) | 0x20) & 0x7F);
    key[2] = static_cast<std::uint8_t>(iv16);
    key[3] = static_cast<std::uint8_t>((p[5] ^ Tk16(tk, 0)) >> 1);
    for (int n = 0; n < 6; ++n) {
        key[4 + 2 * n] = static_cast<std::uint8_t>(p[n]);
        key[5 + 2 * n] = static_cast<std::uint8_t>(p[n] >> 8);
    }
    return key;
}

std::vector<std::uint8_t> TkipEncrypt(const TemporalKey& tk, const MacAddress& ta,
                                      std::uint64_t tsc, std::uint8_t key_id,
                                      std::span<const std::uint8_t> data) {
    const Rc4Key rc4 = TkipPhase2(tk, TkipPhase1(tk, ta, Iv32(tsc)), Iv16(tsc));
    // The first three key bytes go out in clear as the IV. Counter 0xABCD1234 with key id 0 gives
    // the header 12 32 34 20 CD AB 00 00.
    std::vector<std::uint8_t> body = {
        rc4[0],
        rc4[1],
        rc4[2],
        static_cast<std::uint8_t>(((key_id & 3) << 6) | 0x20),
        static_cast<std::uint8_t>(tsc >> 16),
        static_cast<std::uint8_t>(tsc >> 24),
        static_cast<std::uint8_t>(tsc >> 32),
        static_cast<std::uint8_t>(tsc >> 40),
    };
    const auto sealed = SealWithIcv(rc4, data);
    body.insert(body.end(), sealed.begin(), sealed.end());
    return body;
}

std::optional<std::uint64_t> TkipBodyTsc(std::span<const std::uint8_t> body) {
    if (body.size() < 8 || !(body[3] & 0x20)) return std::nullopt;
    // Byte 1 is skipped because it is derived from byte 0 and carries nothing new.
    std::uint64_t tsc = static_cast<std::uint64_t>(body[2]) | (std::uint64_t{body[0]} << 8);
    for (int n = 0; n < 4; ++n) tsc |= std::uint64_t{body[4 + n]} << (16 + 8 * n);
    return tsc;
}

std::optional<std::vector<std::uint8_t>> TkipDecrypt(const TemporalKey& tk, const MacAddress& ta,
                                                     std::span<const std::uint8_t> body) {
    const auto tsc = TkipBodyTsc(body);
    // Eight header bytes and a four-byte ICV are the least a body can hold; exactly 12 means empty
    // data.
    if (!tsc || body.size() < 12) return std::nullopt;
    const Rc4Key rc4 = TkipPhase2(tk, TkipPhase1(tk, ta, Iv32(*tsc)), Iv16(*tsc));
    return OpenWithIcv(rc4, body.subspan(8));
}

}  // namespace sim::crypto
