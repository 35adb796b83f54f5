/*
 * Protects and opens the bodies of data frames with WEP or TKIP, using keys held per link, per
 * station or for the group. SealFragments picks the key, adds the TKIP MIC to the whole MSDU, cuts
 * it into pieces and encrypts each under its own counter value. Open goes the other way: it
 * settles unprotected frames first, then decrypts, and OpenTkip also checks the replay counter and
 * the MIC. Both sides share the configuration and `counters_`, while `last_tsc_` remembers the
 * highest counter accepted from each sender. Refusals are reported as a status with an empty MSDU.
 */
#include "sim/air/security.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "sim/crypto/wep.h"

namespace sim::air {

const char* RxStatusName(RxStatus status) {
    switch (status) {
        case RxStatus::kOk:
            return "ok";
        case RxStatus::kPlain:
            return "plain";
        case RxStatus::kRefusedUnencrypted:
            return "refused unencrypted";
        case RxStatus::kNoKey:
            return "no key";
        case RxStatus::kIcvFailure:
            return "ICV failure";
        case RxStatus::kNoExtendedIv:
            return "no extended IV";
        case RxStatus::kReplay:
            return "replay";
        case RxStatus::kMicFailure:
            return "MIC failure";
    }
    return "?";
}

// Finds the real destination and source, which the TKIP MIC covers. With only kToDs set, addr1 is
// the access point and the destination is in addr3; with only kFromDs set, the source is in addr3.
// With both or neither, addr1 and addr2 are used directly.
DataAddresses AddressesOf(const Header& h) {
    DataAddresses a;
    const bool to_ds = h.flags & kToDs;
    const bool from_ds = h.flags & kFromDs;
    if (to_ds && !from_ds) {
        a = {h.addr3, h.addr2, h.addr1};
    } else if (from_ds && !to_ds) {
        a = {h.addr1, h.addr3, h.addr2};
    } else {
        a = {h.addr1, h.addr2, h.addr3};
    }
    return a;
}

void LinkSecurity::Configure(SecurityConfig config, KeyRole role) {
    config_ = std::move(config);
    role_ = role;
    // Old counters would make a peer that starts again from a low value under the new keys look
    // like a replay.
    last_tsc_.clear();
}

void LinkSecurity::SetStationKey(const MacAddress& station, Bytes material) {
    station_keys_[station] = std::move(material);
    // `false` selects the pairwise counter. It goes with the old key, so that the station can
    // count from the start again.
    last_tsc_.erase({false, station});
}

void LinkSecurity::ClearStationKey(const MacAddress& station) {
    station_keys_.erase(station);
    last_tsc_.erase({false, station});
}

void LinkSecurity::SetGroupKey(Bytes material, std::uint8_t key_id) {
    config_.group_key = std::move(material);
    config_.group_key_id = key_id;
    group_tsc_ = 1;
}

const Bytes& LinkSecurity::PairwiseKeyFor(const MacAddress& peer) const {
    // Gives a missing key something lasting to refer to; being empty, it is turned down by
    // KeyFrom.
    static const Bytes kNone;
    if (!config_.station_keys) return config_.pairwise_key;
    auto it = station_keys_.find(peer);
    return it == station_keys_.end() ? kNone : it->second;
}

// Splits 32 bytes into a 16-byte encryption key and two 8-byte MIC keys, one for each direction.
// The authenticator sends with the low one and the supplicant with the high one, so the two ends
// need opposite roles; peers use the low one both ways. Any other length counts as no key.
std::optional<LinkSecurity::TkipKey> LinkSecurity::KeyFrom(const Bytes& material) const {
    if (material.size() != 32) return std::nullopt;
    TkipKey key;
    std::copy_n(material.begin(), 16, key.tk.begin());
    crypto::MicKey low{}, high{};
    std::copy_n(material.begin() + 16, 8, low.begin());
    std::copy_n(material.begin() + 24, 8, high.begin());
    switch (role_) {
        case KeyRole::kAuthenticator:
            key.tx_mic = low, key.rx_mic = high;
            break;
        case KeyRole::kSupplicant:
            key.tx_mic = high, key.rx_mic = low;
            break;
        case KeyRole::kPeer:
            key.tx_mic = low, key.rx_mic = low;
            break;
    }
    return key;
}

Bytes LinkSecurity::Seal(const MacAddress& ra, const MacAddress& transmitter, const MacAddress& da,
                         const MacAddress& sa, ByteView msdu, bool& protect) {
    // With SIZE_MAX as the threshold all the data fits in one piece, and SealFragments returns at
    // least one body, so front() is valid.
    return std::move(SealFragments(ra, transmitter, da, sa, msdu, SIZE_MAX, protect).front());
}

std::vector<Bytes> LinkSecurity::SealFragments(const MacAddress& ra, const MacAddress& transmitter,
                                               const MacAddress& da, const MacAddress& sa,
                                               ByteView msdu, std::size_t threshold,
                                               bool& protect) {
    protect = false;
    Bytes data(msdu.begin(), msdu.end());
    std::size_t overhead = 0;  // what sealing adds to each fragment
    std::function<Bytes(ByteView)> seal = [](ByteView piece) {
        return Bytes(piece.begin(), piece.end());
    };
    switch (config_.cipher) {
        case Cipher::kNone:
            break;
        case Cipher::kWep: {
            const Bytes& key = config_.wep_keys[config_.wep_tx_key & 3];
            // Leaving the switch here keeps `overhead` at 0, so the pieces stay plain and
            // `protect` stays false. The TKIP case does the same without a key.
            if (key.empty()) break;
            // The seed is taken once; later calls go on counting, so that frames do not repeat an
            // IV straight away.
            if (!wep_iv_started_) wep_iv_ = config_.wep_iv_seed, wep_iv_started_ = true;
            overhead = 8;
            seal = [this, &key](ByteView piece) {
                const std::uint32_t iv = wep_iv_++;
                return crypto::WepEncrypt(
                    key,
                    {static_cast<std::uint8_t>(iv >> 16), static_cast<std::uint8_t>(iv >> 8),
                     static_cast<std::uint8_t>(iv)},
                    config_.wep_tx_key, piece);
            };
            break;
        }
        case Cipher::kTkip: {
            // The key belongs to the receiver of this hop, `ra`, which may differ from the final
            // destination `da` that goes into the MIC.
            const Bytes& pairwise = PairwiseKeyFor(ra);
            const bool have_pairwise = KeyFrom(pairwise).has_value();
            // Without keys per station, a unicast frame with no pairwise key goes under the
            // group key (ad hoc, or a scenario that gives only a group key).
            const bool group = IsGroup(ra) ? KeyFrom(config_.group_key).has_value()
                                           : !have_pairwise && !config_.station_keys;
            auto key = KeyFrom(group ? config_.group_key : pairwise);
            if (!key) break;
            // The MIC is taken once over the whole MSDU, before it is cut up, so its 8 bytes may
            // end up split between two fragments.
            crypto::Mic mic = crypto::Michael(key->tx_mic, da, sa, 0, msdu);
            if (corrupt_next_mic_) mic[0] ^= 0x01;
            // The corruption applies to one MSDU only.
            corrupt_next_mic_ = false;
            data.insert(data.end(), mic.begin(), mic.end());
            overhead = 12;  // extended IV and ICV; the MIC is part of the data
            // Held by reference so that each fragment takes the next value and the count carries
            // on into later calls.
            std::uint64_t& tsc = group ? group_tsc_ : pairwise_tsc_;
            const std::uint8_t key_id = group ? config_.group_key_id : 0;
            seal = [tk = key->tk, &transmitter, &tsc, key_id](ByteView piece) {
                return crypto::TkipEncrypt(tk, transmitter, tsc++, key_id, piece);
            };
            break;
        }
    }
    protect = overhead != 0;
    // Every fragment but the last carries the same even number of octets; a threshold that
    // leaves no room for two sends the frame whole.
    const std::size_t framing = kHeaderSize + 4 + overhead;
    // Clearing the lowest bit makes the room even. If framing came to 40, a threshold of 101 would
    // leave 61, cut to 60, and 150 bytes of data would go out as 60, 60 and 30.
    const std::size_t room =
        threshold >= framing + 2 ? (threshold - framing) & ~std::size_t{1} : data.size();
    std::vector<Bytes> bodies;
    std::size_t at = 0;
    // The body runs before the test, so an empty MSDU still yields one body.
    do {
        const std::size_t n = std::min(room, data.size() - at);
        bodies.push_back(seal(ByteView(data).subspan(at, n)));
        at += n;
    } while (at < data.size());
    if (protect) counters_.sealed += bodies.size();
    return bodies;
}

LinkSecurity::Opened LinkSecurity::Open(const Header& header, ByteView body) {
    Opened out;
    if (!(header.flags & kProtected)) {
        const auto snap = SnapDecapsulate(body);
        // Type 0x888E is EAPOL, which carries the key handshake and so has to pass before there
        // are keys to protect it.
        const bool eapol = snap && snap->type == 0x888E;
        const bool required = config_.cipher == Cipher::kTkip ||
                              (config_.cipher == Cipher::kWep && config_.exclude_unencrypted);
        if (required && !eapol) {
            ++counters_.refused_unencrypted;
            out.status = RxStatus::kRefusedUnencrypted;
            return out;
        }
        out.status = RxStatus::kPlain;
        out.msdu.assign(body.begin(), body.end());
        return out;
    }
    if (config_.cipher == Cipher::kTkip) return OpenTkip(header, body);
    const Bytes& key = config_.wep_keys[crypto::BodyKeyId(body)];
    if (config_.cipher != Cipher::kWep || key.empty()) {
        ++counters_.no_key;
        out.status = RxStatus::kNoKey;
        return out;
    }
    auto plain = crypto::WepDecrypt(key, body);
    if (!plain) {
        ++counters_.icv_failures;
        out.status = RxStatus::kIcvFailure;
        return out;
    }
    ++counters_.opened;
    out.status = RxStatus::kOk;
    out.msdu = std::move(*plain);
    return out;
}

LinkSecurity::Opened LinkSecurity::OpenTkip(const Header& header, ByteView body) {
    Opened out;
    const std::uint8_t key_id = crypto::BodyKeyId(body);
    const Bytes& pairwise = PairwiseKeyFor(header.addr2);
    const bool have_pairwise = KeyFrom(pairwise).has_value();
    // Key id 0 means the pairwise key when there is one; other frames are tried under the group
    // key.
    const bool group = !(key_id == 0 && have_pairwise);
    // Stations send to their access point only under their own pairwise key.
    if ((group && key_id != config_.group_key_id && have_pairwise) ||
        (config_.station_keys && !have_pairwise)) {
        ++counters_.no_key;
        out.status = RxStatus::kNoKey;
        return out;
    }
    auto key = KeyFrom(group ? config_.group_key : pairwise);
    if (!key) {
        ++counters_.no_key;
        out.status = RxStatus::kNoKey;
        return out;
    }
    // Set before the remaining checks, so that a later failure also tells which kind of key was
    // involved.
    out.group_key = group;
    const auto tsc = crypto::TkipBodyTsc(body);
    if (!tsc) {
        ++counters_.icv_failures;
        out.status = RxStatus::kNoExtendedIv;
        return out;
    }
    const auto state = std::make_pair(group, header.addr2);
    auto last = last_tsc_.find(state);
    // An equal counter is refused too, so a repeated frame is caught: after 7 is accepted, 7 and
    // below fail and 8 passes. Group and pairwise counts are kept apart for each sender.
    if (last != last_tsc_.end() && *tsc <= last->second) {
        ++counters_.replays;
        out.status = RxStatus::kReplay;
        return out;
    }
    auto plain = crypto::TkipDecrypt(key->tk, header.addr2, body);
    // Less than 8 bytes cannot hold the MIC, and the subtraction below would wrap around.
    if (!plain || plain->size() < 8) {
        ++counters_.icv_failures;
        out.status = RxStatus::kIcvFailure;
        return out;
    }
    const DataAddresses addresses = AddressesOf(header);
    const std::size_t n = plain->size() - 8;
    // Uses the receiving MIC key and the addresses from the header, so a changed source or
    // destination fails here even when the body decrypts.
    const crypto::Mic mic =
        crypto::Michael(key->rx_mic, addresses.da, addresses.sa, 0, ByteView(*plain).first(n));
    if (!std::equal(mic.begin(), mic.end(), plain->begin() + static_cast<std::ptrdiff_t>(n))) {
        ++counters_.mic_failures;
        out.status = RxStatus::kMicFailure;
        return out;
    }
    // The counter only moves on once the frame has proved itself with its MIC.
    last_tsc_[state] = *tsc;
    // Cuts off the MIC, leaving the MSDU as it was given to the sender.
    plain->resize(n);
    ++counters_.opened;
    out.status = RxStatus::kOk;
    out.msdu = std::move(*plain);
    return out;
}

}  // namespace sim::air
