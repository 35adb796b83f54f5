/*
 * Turns a pass phrase into a master key, expands that with both sides' addresses and nonces into
 * the pairwise key, and uses parts of the result for MICs and key wrapping. Both ends of a
 * handshake must feed in identical values, since a single differing byte gives unrelated keys. The
 * functions keep no state between calls.
 */
#include "sim/air/wpa_keys.h"

#include <nettle/arcfour.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>

#include <algorithm>

namespace sim::air {

std::optional<Pmk> PmkFromPassphrase(std::string_view passphrase, std::string_view ssid) {
    if (passphrase.size() < 8 || passphrase.size() > 63) return std::nullopt;
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they miss the
    // lower bound, otherwise the upper one.
    if (!std::all_of(passphrase.begin(), passphrase.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7E; })) {
        return std::nullopt;
    }
    Pmk pmk{};
    // The SSID is the salt, so one pass phrase gives a different key on each differently named
    // network.
    pbkdf2_hmac_sha1(passphrase.size(), reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                     4096, ssid.size(), reinterpret_cast<const std::uint8_t*>(ssid.data()),
                     pmk.size(), pmk.data());
    return pmk;
}

Bytes Prf(ByteView key, std::string_view label, ByteView data, std::size_t length) {
    Bytes input(label.begin(), label.end());
    input.push_back(0);
    input.insert(input.end(), data.begin(), data.end());
    input.push_back(0);  // block counter
    Bytes out;
    // Only the last input byte changes from block to block. A length of 64 takes four 20-byte
    // blocks, and the resize below drops the last 16 bytes.
    for (std::uint8_t i = 0; out.size() < length; ++i) {
        input.back() = i;
        hmac_sha1_ctx ctx;
        hmac_sha1_set_key(&ctx, key.size(), key.data());
        hmac_sha1_update(&ctx, input.size(), input.data());
        std::uint8_t block[SHA1_DIGEST_SIZE];
        hmac_sha1_digest(&ctx, sizeof block, block);
        out.insert(out.end(), block, block + sizeof block);
    }
    out.resize(length);
    return out;
}

Ptk DerivePtk(const Pmk& pmk, const MacAddress& authenticator, const MacAddress& supplicant,
              const Nonce& anonce, const Nonce& snonce) {
    Bytes data;
    // Sorting bytewise makes the input independent of role, so both ends derive the same key.
    const auto& [lo_addr, hi_addr] = std::minmax(authenticator, supplicant);
    data.insert(data.end(), lo_addr.begin(), lo_addr.end());
    data.insert(data.end(), hi_addr.begin(), hi_addr.end());
    const auto& [lo_nonce, hi_nonce] = std::minmax(anonce, snonce);
    data.insert(data.end(), lo_nonce.begin(), lo_nonce.end());
    data.insert(data.end(), hi_nonce.begin(), hi_nonce.end());
    const Bytes stream = Prf(pmk, "Pairwise key expansion", data, 64);
    Ptk ptk;
    std::copy(stream.begin(), stream.end(), ptk.bytes.begin());
    return ptk;
}

KeyMic EapolMic(ByteView kck, ByteView eapol) {
    hmac_md5_ctx ctx;
    hmac_md5_set_key(&ctx, kck.size(), kck.data());
    hmac_md5_update(&ctx, eapol.size(), eapol.data());
    KeyMic mic{};
    hmac_md5_digest(&ctx, mic.size(), mic.data());
    return mic;
}

Bytes Rc4KeyData(const KeyIv& iv, ByteView kek, ByteView data) {
    Bytes key(iv.begin(), iv.end());
    key.insert(key.end(), kek.begin(), kek.end());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key.size(), key.data());
    std::uint8_t discard[256] = {};
    // The cipher state carries over to the next call, so the data meets the stream from byte 256
    // on. Dropping this step would break agreement with the peer.
    arcfour_crypt(&ctx, sizeof discard, discard, discard);
    Bytes out(data.size());
    if (!data.empty()) arcfour_crypt(&ctx, data.size(), out.data(), data.data());
    return out;
}

}  // namespace sim::air
