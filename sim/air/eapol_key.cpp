/*
 * Converts EAPOL-Key frames between the structure and their octets, and computes and checks their
 * MIC. Signing and checking both run EapolMic over the frame with its 16 MIC octets zeroed, so
 * they agree only if they cover the same octets. ParseEapolKey does not look at the MIC; that
 * takes a separate call to EapolMicValid.
 */
#include "sim/air/eapol_key.h"

#include <algorithm>

namespace sim::air {
namespace {

void PutBig(Bytes& out, std::uint64_t value, int octets) {
    for (int n = octets - 1; n >= 0; --n)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * n)));
}
// Does no bounds check of its own: callers first make sure that the octets from `at` on are there.
std::uint64_t GetBig(ByteView in, std::size_t at, int octets) {
    std::uint64_t v = 0;
    for (int n = 0; n < octets; ++n) v = v << 8 | in[at + static_cast<std::size_t>(n)];
    return v;
}
template <std::size_t N>
void Take(ByteView in, std::size_t at, std::array<std::uint8_t, N>& out) {
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

}  // namespace

Bytes BuildEapolKey(const EapolKey& key) {
    // The EAPOL length leaves out its own 4-octet header: 24 octets of key data give 95 + 24 =
    // 119.
    const std::size_t body = kEapolKeyFixedSize - 4 + key.data.size();
    Bytes out{1, 3};
    PutBig(out, body, 2);
    out.push_back(kWpaKeyDescriptor);
    PutBig(out, key.info, 2);
    PutBig(out, key.key_length, 2);
    PutBig(out, key.replay, 8);
    out.insert(out.end(), key.nonce.begin(), key.nonce.end());
    out.insert(out.end(), key.iv.begin(), key.iv.end());
    for (int n = 0; n < 8; ++n) out.push_back(static_cast<std::uint8_t>(key.rsc >> (8 * n)));
    out.insert(out.end(), key.id.begin(), key.id.end());
    out.insert(out.end(), key.mic.begin(), key.mic.end());
    PutBig(out, key.data.size(), 2);
    out.insert(out.end(), key.data.begin(), key.data.end());
    return out;
}

Bytes BuildSignedEapolKey(EapolKey key, ByteView kck) {
    // `key` is a copy, so clearing its MIC leaves the caller's structure alone. The result is
    // patched into the finished octets at the MIC's offset.
    key.mic = {};
    Bytes out = BuildEapolKey(key);
    const KeyMic mic = EapolMic(kck, out);
    std::copy(mic.begin(), mic.end(), out.begin() + kEapolKeyMicOffset);
    return out;
}

std::optional<EapolKey> ParseEapolKey(ByteView eapol) {
    if (eapol.size() < kEapolKeyFixedSize || eapol[1] != 3 || eapol[4] != kWpaKeyDescriptor) {
        return std::nullopt;
    }
    // The body length may leave padding behind the frame, never claim more than arrived.
    const std::size_t body = GetBig(eapol, 2, 2);
    // The second test makes sure the stated body covers the whole descriptor, not just that enough
    // octets arrived.
    if (body + 4 > eapol.size() || body + 4 < kEapolKeyFixedSize) return std::nullopt;
    const std::size_t data_length = GetBig(eapol, 97, 2);
    // A stated body of 119 leaves room for at most 24 octets of key data, since 99 + 24 = 119 + 4.
    if (kEapolKeyFixedSize + data_length > body + 4) return std::nullopt;
    EapolKey key;
    key.info = static_cast<std::uint16_t>(GetBig(eapol, 5, 2));
    key.key_length = static_cast<std::uint16_t>(GetBig(eapol, 7, 2));
    key.replay = GetBig(eapol, 9, 8);
    Take(eapol, 17, key.nonce);
    Take(eapol, 49, key.iv);
    // Runs from the last octet down because the counter arrives low octet first, unlike the
    // big-endian fields around it.
    for (int n = 7; n >= 0; --n) key.rsc = key.rsc << 8 | eapol[65 + static_cast<std::size_t>(n)];
    Take(eapol, 73, key.id);
    Take(eapol, kEapolKeyMicOffset, key.mic);
    const auto data = eapol.subspan(kEapolKeyFixedSize, data_length);
    key.data.assign(data.begin(), data.end());
    return key;
}

bool EapolMicValid(ByteView eapol, ByteView kck) {
    if (eapol.size() < kEapolKeyFixedSize) return false;
    const std::size_t body = GetBig(eapol, 2, 2);
    if (body + 4 > eapol.size()) return false;
    // The MIC covers the EAPOL frame as its header states it, not padding behind it.
    Bytes copy(eapol.begin(), eapol.begin() + static_cast<std::ptrdiff_t>(body + 4));
    std::fill_n(copy.begin() + kEapolKeyMicOffset, 16, 0);
    const KeyMic mic = EapolMic(kck, copy);
    // The comparison reads the received frame, since the MIC field in the copy has been zeroed.
    return std::equal(mic.begin(), mic.end(), eapol.begin() + kEapolKeyMicOffset);
}

}  // namespace sim::air
