/*
 * Builds the four frames of a WPA four-way handshake from a given PTK and nonces, with no peer or
 * timer involved. Each EAPOL-Key is signed with the KCK if its info has the MIC bit, then wrapped
 * in LLC/SNAP.
 */
#include "tests/air/wpa_handshake.h"

#include "sim/air/access_point.h"

namespace airtest {

using namespace sim::air;

Bytes WpaTkipPskElementData() {
    return StandardWpaElement(true);
}

std::array<Bytes, 4> HandshakeMessages(const Ptk& ptk, const Nonce& anonce, const Nonce& snonce) {
    Bytes ie;
    AppendElement(ie, kEidVendor, WpaTkipPskElementData());
    auto message = [&](std::uint16_t info, std::uint64_t replay, const Nonce* nonce,
                       const Bytes& data) {
        EapolKey key;
        key.info = info;
        key.key_length = kTkipKeyLength;
        key.replay = replay;
        if (nonce) key.nonce = *nonce;
        key.data = data;
        const Bytes eapol =
            (info & kKeyInfoMic) ? BuildSignedEapolKey(key, ptk.Kck()) : BuildEapolKey(key);
        return SnapEncapsulate(kEtherTypeEapol, eapol);
    };
    // Each answer repeats its request's replay counter: 1, 1, then 2, 2.
    return {
        message(0x0089, 1, &anonce, {}),
        message(0x0109, 1, &snonce, ie),
        message(0x01C9, 2, &anonce, ie),
        message(0x0109, 2, nullptr, {}),
    };
}

}  // namespace airtest
