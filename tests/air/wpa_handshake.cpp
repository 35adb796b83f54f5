#include "tests/air/wpa_handshake.h"

#include <nettle/hmac.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace airtest {
namespace {

Bytes HmacSha1(const std::uint8_t* key, std::size_t key_len, const Bytes& data) {
    hmac_sha1_ctx ctx;
    hmac_sha1_set_key(&ctx, key_len, key);
    hmac_sha1_update(&ctx, data.size(), data.data());
    Bytes out(SHA1_DIGEST_SIZE);
    hmac_sha1_digest(&ctx, out.size(), out.data());
    return out;
}

// EAPOL-Key frame of WPA (descriptor 254), key information version 1 (HMAC-MD5 MIC).
Bytes EapolKey(std::uint16_t info, std::uint64_t replay, const Nonce* nonce, const Bytes& data,
               const Ptk& ptk, bool with_mic) {
    Bytes key;
    key.push_back(254);
    key.push_back(static_cast<std::uint8_t>(info >> 8));
    key.push_back(static_cast<std::uint8_t>(info));
    key.push_back(0);
    key.push_back(32);  // TKIP key length
    for (int n = 7; n >= 0; --n) key.push_back(static_cast<std::uint8_t>(replay >> (8 * n)));
    if (nonce) {
        key.insert(key.end(), nonce->begin(), nonce->end());
    } else {
        key.insert(key.end(), 32, 0);
    }
    key.insert(key.end(), 16 + 8 + 8, 0);  // key IV, RSC, ID
    const std::size_t mic_at = key.size();
    key.insert(key.end(), 16, 0);
    key.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    key.push_back(static_cast<std::uint8_t>(data.size()));
    key.insert(key.end(), data.begin(), data.end());

    Bytes eapol{1, 3, static_cast<std::uint8_t>(key.size() >> 8),
                static_cast<std::uint8_t>(key.size())};
    eapol.insert(eapol.end(), key.begin(), key.end());
    if (with_mic) {
        hmac_md5_ctx ctx;
        hmac_md5_set_key(&ctx, 16, ptk.bytes.data());
        hmac_md5_update(&ctx, eapol.size(), eapol.data());
        hmac_md5_digest(&ctx, 16, eapol.data() + 4 + mic_at);
    }
    Bytes msdu{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
    msdu.insert(msdu.end(), eapol.begin(), eapol.end());
    return msdu;
}

}  // namespace

Ptk DerivePtk(const std::array<std::uint8_t, 32>& pmk, const MacAddress& authenticator,
              const MacAddress& supplicant, const Nonce& anonce, const Nonce& snonce) {
    const std::string label = "Pairwise key expansion";
    Bytes data(label.begin(), label.end());
    data.push_back(0);
    const auto& lo_addr = std::min(authenticator, supplicant);
    const auto& hi_addr = std::max(authenticator, supplicant);
    data.insert(data.end(), lo_addr.begin(), lo_addr.end());
    data.insert(data.end(), hi_addr.begin(), hi_addr.end());
    const auto& lo_nonce = std::min(anonce, snonce);
    const auto& hi_nonce = std::max(anonce, snonce);
    data.insert(data.end(), lo_nonce.begin(), lo_nonce.end());
    data.insert(data.end(), hi_nonce.begin(), hi_nonce.end());
    data.push_back(0);  // counter
    Ptk ptk;
    Bytes stream;
    for (std::uint8_t i = 0; stream.size() < 64; ++i) {
        data.back() = i;
        Bytes block = HmacSha1(pmk.data(), pmk.size(), data);
        stream.insert(stream.end(), block.begin(), block.end());
    }
    std::copy_n(stream.begin(), 64, ptk.bytes.begin());
    return ptk;
}

Bytes WpaTkipPskElementData() {
    return {0x00, 0x50, 0xF2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02, 0x01,
            0x00, 0x00, 0x50, 0xF2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02};
}

std::array<Bytes, 4> HandshakeMessages(const Ptk& ptk, const Nonce& anonce, const Nonce& snonce) {
    Bytes ie{0xDD, 22};
    const Bytes body = WpaTkipPskElementData();
    ie.insert(ie.end(), body.begin(), body.end());
    return {
        EapolKey(0x0089, 1, &anonce, {}, ptk, false),
        EapolKey(0x0109, 1, &snonce, ie, ptk, true),
        EapolKey(0x01C9, 2, &anonce, ie, ptk, true),
        EapolKey(0x0109, 2, nullptr, {}, ptk, true),
    };
}

}  // namespace airtest
