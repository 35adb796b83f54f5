/*
 * Plays the station's side of WPA-PSK with TKIP against a driver reached through DriverLink. Start
 * derives the master key and sets the driver up; after that OnFrame takes the access point's
 * EAPOL-Key frames through message 1, message 3 and the group message, answering them and
 * installing the keys, while OnStatus follows the link. They share state_, which leads from kIdle
 * over kWaitMessage3 and kWaitGroup to kDone. A time-out returns it to kIdle, or, after the
 * configured number of failures, to kGivenUp, where frames and indications are ignored.
 */
#include "lab/wpa_supplicant.h"

#include <algorithm>

#include "sim/air/access_point.h"
#include "sim/air/wpa_element.h"

namespace lab {
namespace {

using sim::air::EapolKey;

void Put32(Bytes& out, std::uint32_t v) {
    for (int n = 0; n < 4; ++n) out.push_back(static_cast<std::uint8_t>(v >> (8 * n)));
}
std::uint32_t Get32(ByteView in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at] | in[at + 1] << 8 | in[at + 2] << 16 |
                                      in[at + 3] << 24);
}
std::string Hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

constexpr std::size_t kEthernetHeader = 14;

}  // namespace

// random_ takes its seed from config_ because config has been moved from by then. This needs
// config_ declared before random_, as members are initialised in the order of their declaration.
WpaSupplicant::WpaSupplicant(vm::Scheduler& scheduler, DriverLink& driver, SupplicantConfig config,
                             std::function<void(const std::string&)> trace)
    : driver_(driver),
      config_(std::move(config)),
      trace_(std::move(trace)),
      events_(scheduler),
      random_(config_.seed) {}

// The pass phrase is checked before the driver is touched. A refused set in the loop ends the
// start with false, and the sets before it are not undone.
bool WpaSupplicant::Start() {
    const auto pmk = sim::air::PmkFromPassphrase(config_.passphrase, config_.ssid);
    if (!pmk) {
        Trace("the pass phrase is not 8 to 63 printable characters; nothing configured");
        return false;
    }
    pmk_ = *pmk;
    // The protocol's filter first, then authentication, encryption, and the SSID, which
    // starts the association.
    Bytes filter;
    Put32(filter, 0x0B);  // directed, multicast, broadcast
    driver_.Set(oid::kPacketFilter, filter);
    Bytes mode, encryption, ssid;
    Put32(mode, kAuthModeWpaPsk);
    Put32(encryption, kEncryptionTkip);
    Put32(ssid, static_cast<std::uint32_t>(config_.ssid.size()));
    ssid.insert(ssid.end(), config_.ssid.begin(), config_.ssid.end());
    // A 4-byte length and a 32-byte name field make 36: a 7-character SSID is followed by 25
    // zeros.
    ssid.resize(36, 0);
    const std::pair<std::uint32_t, const Bytes*> sets[] = {
        {oid::kAuthenticationMode, &mode},
        {oid::kEncryptionStatus, &encryption},
        {oid::kSsid, &ssid},
    };
    for (const auto& [code, data] : sets) {
        const std::uint32_t status = driver_.Set(code, *data);
        if (status != 0) {
            Trace("the driver refused set " + Hex32(code) + " with " + Hex32(status));
            return false;
        }
    }
    Trace("WPA-PSK with TKIP asked for on \"" + config_.ssid + "\"");
    return true;
}

// Called before a frame has changed anything, so a dropped one leaves the handshake and its
// time-out as they were.
void WpaSupplicant::Refuse(const std::string& why) {
    ++counters_.refused;
    Trace("EAPOL-Key dropped: " + why);
}

void WpaSupplicant::OnFrame(ByteView ethernet) {
    if (state_ == State::kGivenUp || ethernet.size() < kEthernetHeader) return;
    if ((ethernet[12] << 8 | ethernet[13]) != sim::air::kEtherTypeEapol) return;
    MacAddress from{};
    std::copy_n(ethernet.begin() + 6, 6, from.begin());
    const ByteView eapol = ethernet.subspan(kEthernetHeader);
    const auto key = sim::air::ParseEapolKey(eapol);
    if (!key) {
        Refuse("malformed");
        return;
    }
    using namespace sim::air;
    if ((key->info & kKeyInfoVersionMask) != kKeyInfoVersionMd5Rc4 || !(key->info & kKeyInfoAck) ||
        (key->info & kKeyInfoRequest)) {
        Refuse("key information " + Hex32(key->info));
        return;
    }
    // Counters move on only with frames whose MIC proved them.
    if (last_replay_ && key->replay <= *last_replay_) {
        Refuse("replayed (counter " + std::to_string(key->replay) + ")");
        return;
    }
    const bool pairwise = key->info & kKeyInfoPairwise;
    const bool mic = key->info & kKeyInfoMic;
    // Message 1 is told by its missing MIC, as the two sides have no session key to sign it with
    // yet; message 3 by Install; the group message by a clear pairwise bit with MIC and Secure
    // set.
    if (pairwise && !mic) {
        OnMessage1(from, *key);
    } else if (pairwise && (key->info & kKeyInfoInstall)) {
        OnMessage3(from, *key, eapol);
    } else if (!pairwise && mic && (key->info & kKeyInfoSecure)) {
        OnGroup1(from, *key, eapol);
    } else {
        Refuse("no message of the handshakes");
    }
}

// The derived key stays in candidate_, since message 1 has no MIC to prove its sender. ptk_ takes
// it over only in OnMessage3, so until then an earlier key still signs MIC failure reports. A
// repeated message 1 draws a fresh nonce and replaces the candidate.
void WpaSupplicant::OnMessage1(const MacAddress& from, const EapolKey& key) {
    using namespace sim::air;
    if (key.key_length != kTkipKeyLength) {
        Refuse("message 1 names a key of " + std::to_string(key.key_length) + " bytes");
        return;
    }
    Trace("four-way handshake: message 1 received");
    authenticator_ = from;
    anonce_ = key.nonce;
    Nonce snonce{};
    for (auto& b : snonce) b = static_cast<std::uint8_t>(random_());
    candidate_ = DerivePtk(pmk_, from, driver_.OwnAddress(), anonce_, snonce);
    EapolKey reply;
    reply.info = kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoMic;
    reply.key_length = kTkipKeyLength;
    reply.replay = key.replay;
    reply.nonce = snonce;
    // The element the driver associated with: the standard TKIP / PSK one.
    AppendElement(reply.data, kEidVendor, StandardWpaElement(true));
    // The time-out runs from the first message 1 (or association) of a handshake; the access
    // point's retries and new associations do not put it off.
    if (state_ != State::kWaitMessage3 && state_ != State::kWaitGroup && !timing_) ArmTimeout();
    state_ = State::kWaitMessage3;
    SendEapol(from, BuildSignedEapolKey(reply, candidate_.Kck()));
    Trace("four-way handshake: message 2 sent");
}

// The key data is parsed and last_replay_ moved on only after the MIC has held. The nonce must be
// the one from message 1, because the candidate key that checks the MIC was derived from it.
void WpaSupplicant::OnMessage3(const MacAddress& from, const EapolKey& key, ByteView eapol) {
    using namespace sim::air;
    if (state_ != State::kWaitMessage3 || from != authenticator_) {
        Refuse("message 3 out of turn");
        return;
    }
    if (key.nonce != anonce_) {
        Refuse("message 3 carries another ANonce");
        return;
    }
    if (!EapolMicValid(eapol, candidate_.Kck())) {
        Refuse("message 3 MIC wrong");
        return;
    }
    const Elements elements = ParseElements(key.data);
    const Element* element = FindWpaElement(elements);
    if (key.key_length != kTkipKeyLength || !element || !ParseWpaElement(element->data)) {
        Refuse("message 3 names no TKIP key or no WPA element");
        return;
    }
    last_replay_ = key.replay;
    ptk_ = candidate_;
    state_ = State::kWaitGroup;
    Trace("four-way handshake: message 3 received");
    EapolKey reply;
    reply.info = kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoMic;
    reply.key_length = kTkipKeyLength;
    reply.replay = key.replay;
    // The key goes in once message 4 is on its way, so that message 4 itself leaves in the
    // clear, as the access point expects it.
    const std::uint64_t generation = generation_;
    SendEapol(from, BuildSignedEapolKey(reply, ptk_->Kck()), [this, generation] {
        // By the time message 4 has left, a time-out may have cleared ptk_, or another handshake
        // may have armed a new time-out; the key of the old one is then not installed.
        if (generation != generation_ || !ptk_) return;
        InstallKey(kKeyTransmit | kKeyPairwise, authenticator_, 0, ptk_->KeyMaterial(),
                   "pairwise key");
    });
    Trace("four-way handshake: message 4 sent");
}

// Serves the first group key and later renewals alike: in kDone the message is accepted again, and
// the new key is installed and confirmed without a second "authorised" line.
void WpaSupplicant::OnGroup1(const MacAddress& from, const EapolKey& key, ByteView eapol) {
    using namespace sim::air;
    if ((state_ != State::kWaitGroup && state_ != State::kDone) || !ptk_ ||
        from != authenticator_) {
        Refuse("group message 1 out of turn");
        return;
    }
    if (!EapolMicValid(eapol, ptk_->Kck())) {
        Refuse("group message 1 MIC wrong");
        return;
    }
    // The group key comes encrypted with RC4, which keeps the length, so the data must be exactly
    // as long as the key.
    if (key.key_length != kTkipKeyLength || key.data.size() != key.key_length) {
        Refuse("group message 1 names a key of " + std::to_string(key.key_length) +
               " bytes and carries " + std::to_string(key.data.size()));
        return;
    }
    last_replay_ = key.replay;
    const std::uint8_t index = key.KeyIndex();
    Trace("group-key handshake: message 1 received (key " + std::to_string(index) + ")");
    const Bytes gtk = Rc4KeyData(key.iv, ptk_->Kek(), key.data);
    // Message 2 would confirm a key the driver does not have, so a refusal ends here; in a first
    // handshake the time-out keeps running.
    if (!InstallKey(index | kKeySetsRsc, sim::air::kBroadcast, key.rsc, gtk, "group key")) return;
    EapolKey reply;
    reply.info = static_cast<std::uint16_t>(kKeyInfoVersionMd5Rc4 | kKeyInfoMic | kKeyInfoSecure |
                                            (key.info & kKeyInfoIndexMask));
    reply.replay = key.replay;
    SendEapol(from, BuildSignedEapolKey(reply, ptk_->Kck()));
    Trace("group-key handshake: message 2 sent");
    if (state_ != State::kDone) Trace("authorised on \"" + config_.ssid + "\"");
    state_ = State::kDone;
    failed_ = 0;
    ++generation_;  // the handshake's time-out has nothing left to do
    timing_ = false;
}

void WpaSupplicant::SendEapol(const MacAddress& to, const Bytes& eapol,
                              std::function<void()> sent) {
    Bytes frame(to.begin(), to.end());
    const MacAddress own = driver_.OwnAddress();
    frame.insert(frame.end(), own.begin(), own.end());
    frame.push_back(static_cast<std::uint8_t>(sim::air::kEtherTypeEapol >> 8));
    frame.push_back(static_cast<std::uint8_t>(sim::air::kEtherTypeEapol & 0xFF));
    frame.insert(frame.end(), eapol.begin(), eapol.end());
    driver_.Send(
        frame, sent ? std::move(sent) : [] {});
}

bool WpaSupplicant::InstallKey(std::uint32_t index, const MacAddress& bssid, std::uint64_t rsc,
                               ByteView material, const char* what) {
    // NDIS_802_11_KEY as the framework lays it out: length, key index, key length, BSSID,
    // padding up to the 8-byte aligned RSC at 24, the key material at 32.
    Bytes request;
    Put32(request, static_cast<std::uint32_t>(32 + material.size()));
    Put32(request, index);
    Put32(request, static_cast<std::uint32_t>(material.size()));
    request.insert(request.end(), bssid.begin(), bssid.end());
    // Three 4-byte fields and the 6-byte BSSID end at 18; six zeros bring the RSC to 24.
    request.insert(request.end(), 6, 0);
    for (int n = 0; n < 8; ++n) request.push_back(static_cast<std::uint8_t>(rsc >> (8 * n)));
    request.insert(request.end(), material.begin(), material.end());
    const std::uint32_t status = driver_.Set(oid::kAddKey, request);
    if (status != 0) {
        Trace(std::string("the driver refused the ") + what + " with " + Hex32(status));
        return false;
    }
    ++counters_.keys_installed;
    Trace(std::string(what) + " installed (key index " + Hex32(index) + ")");
    return true;
}

// An old timer is not cancelled but outdated: each arming, and each completed group handshake,
// raises generation_, so an earlier callback finds another number and returns. timing_ tells the
// callers that a time-out is pending, so that they do not arm a second.
void WpaSupplicant::ArmTimeout() {
    const std::uint64_t generation = ++generation_;
    timing_ = true;
    events_.After(
        config_.handshake_timeout,
        [this, generation] {
            if (generation != generation_ || state_ == State::kDone || state_ == State::kGivenUp)
                return;
            timing_ = false;
            ++counters_.failures;
            ++failed_;
            ptk_.reset();
            state_ = State::kIdle;
            Trace("handshake failed (" + std::to_string(failed_) + " of " +
                  std::to_string(config_.attempts) + ")");
            // With attempts at 2, the first failure leaves kIdle, where a message 1 or a new
            // association arms the time-out again, and the second gives up. A completed handshake
            // sets the count back to 0.
            if (failed_ < config_.attempts) return;
            // Set before the disassociation, so that OnStatus ignores a disconnect that follows
            // from it.
            state_ = State::kGivenUp;
            driver_.Set(oid::kDisassociate, {});
            Trace("gives \"" + config_.ssid + "\" up: disassociated");
        },
        vm::EventKind::Dispatch);  // a service's timer: never inside the driver's handlers
}

void WpaSupplicant::OnStatus(std::uint32_t status, ByteView data) {
    if (state_ == State::kGivenUp) return;
    if (status == kStatusMediaDisconnect && state_ != State::kIdle) {
        // The driver drops its keys with the link; the next association starts over.
        Trace("link lost: keys gone, waiting for a new handshake");
        // A handshake under way keeps its state and its running time-out, so losing the link in it
        // still counts as a failure unless a handshake completes in time.
        if (state_ == State::kDone) state_ = State::kIdle;
        last_replay_.reset();
        return;
    }
    if (status == kStatusMediaConnect) {
        // A new association: the access point counts its messages from 1 again. A four-way
        // handshake under way is left alone, as its message 1 may have been read before this
        // indication; keys of an earlier association are gone.
        if (state_ == State::kDone || state_ == State::kWaitGroup) {
            Trace("associated again: waiting for a new handshake");
            state_ = State::kIdle;
        }
        // With 5 kept from the old association, a new message numbered 1 would be dropped as a
        // replay.
        last_replay_.reset();
        // An access point that never sends a usable message 1 fails the handshake as well.
        if (state_ == State::kIdle && !timing_) ArmTimeout();
        return;
    }
    // The authentication request the driver indicates for a Michael failure: status type 0,
    // then length, BSSID, 2 reserved, flags (6 pairwise key, 14 group key).
    if (status != kStatusMediaSpecific || data.size() < 20 || Get32(data, 0) != 0) return;
    // Type, length, BSSID and reserved bytes take 4 + 4 + 6 + 2 = 16, so the flags end at the 20
    // bytes asked for above.
    const std::uint32_t flags = Get32(data, 16);
    if (flags != 6 && flags != 14) return;
    ReportMicFailure(flags == 14);
}

// The report is signed with ptk_, so it needs a message 3 accepted earlier. It is a request from
// the station and takes its number from request_replay_, apart from last_replay_, which follows
// the access point's frames.
void WpaSupplicant::ReportMicFailure(bool group) {
    using namespace sim::air;
    if (!ptk_) {
        Trace("MIC failure indicated, but no key to sign a report with");
        return;
    }
    EapolKey report;
    report.info = static_cast<std::uint16_t>(kKeyInfoVersionMd5Rc4 | kKeyInfoMic | kKeyInfoSecure |
                                             kKeyInfoError | kKeyInfoRequest |
                                             (group ? 0 : kKeyInfoPairwise));
    report.replay = ++request_replay_;
    ++counters_.mic_reports;
    SendEapol(authenticator_, BuildSignedEapolKey(report, ptk_->Kck()));
    Trace(std::string("MIC failure on the ") + (group ? "group" : "pairwise") +
          " key reported to the access point");
}

}  // namespace lab
