/*
 * Protects data by appending its CRC and running RC4 over both, and reverses this with a check of
 * the CRC. The seal and open pair takes a complete per-frame key; the WEP functions build that key
 * from the IV and the shared key and add or strip the four-byte clear header.
 */
#include "sim/crypto/wep.h"

#include "sim/crypto/crc32.h"
#include "sim/crypto/rc4.h"

namespace sim::crypto {

Bytes SealWithIcv(std::span<const std::uint8_t> rc4_key, std::span<const std::uint8_t> data) {
    Bytes out(data.begin(), data.end());
    const std::uint32_t icv = Crc32(data);
    // Low byte first, the order the comparison when opening relies on.
    for (int n = 0; n < 4; ++n) out.push_back(static_cast<std::uint8_t>(icv >> (8 * n)));
    Rc4(rc4_key).Apply(out);
    return out;
}

std::optional<Bytes> OpenWithIcv(std::span<const std::uint8_t> rc4_key,
                                 std::span<const std::uint8_t> sealed) {
    if (sealed.size() < 4) return std::nullopt;
    Bytes plain(sealed.begin(), sealed.end());
    // The ICV is encrypted too, so everything must be decrypted before the CRC can be compared.
    Rc4(rc4_key).Apply(plain);
    const std::size_t n = plain.size() - 4;
    const std::uint32_t icv = Crc32(std::span(plain).first(n));
    for (int k = 0; k < 4; ++k) {
        if (plain[n + k] != static_cast<std::uint8_t>(icv >> (8 * k))) return std::nullopt;
    }
    plain.resize(n);
    return plain;
}

Bytes WepEncrypt(std::span<const std::uint8_t> key, std::array<std::uint8_t, 3> iv,
                 std::uint8_t key_id, std::span<const std::uint8_t> plaintext) {
    // The IV comes before the key in the RC4 seed, and the receiver rebuilds the same seed from
    // the body's first three bytes.
    Bytes seed(iv.begin(), iv.end());
    seed.insert(seed.end(), key.begin(), key.end());
    Bytes body(iv.begin(), iv.end());
    body.push_back(static_cast<std::uint8_t>((key_id & 3) << 6));
    const Bytes sealed = SealWithIcv(seed, plaintext);
    body.insert(body.end(), sealed.begin(), sealed.end());
    return body;
}

std::uint8_t BodyKeyId(std::span<const std::uint8_t> body) {
    return body.size() < 4 ? 0 : static_cast<std::uint8_t>(body[3] >> 6);
}

std::optional<Bytes> WepDecrypt(std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> body) {
    // Four header bytes plus four of ICV; a body of exactly 8 can open to empty plaintext.
    if (body.size() < 8) return std::nullopt;
    Bytes seed(body.begin(), body.begin() + 3);
    seed.insert(seed.end(), key.begin(), key.end());
    return OpenWithIcv(seed, body.subspan(4));
}

}  // namespace sim::crypto
