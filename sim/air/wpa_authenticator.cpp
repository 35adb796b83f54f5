/*
 * Runs the access point's side of the WPA key handshakes, giving each station a pairwise key and
 * then the shared group key. A session moves from kMessage1 through kMessage3 and kGroup1 to
 * kDone: StationAssociated starts it, OnEapol takes each reply and sends the next message, and
 * OnTimeout repeats a message or asks for deauthentication. Station requests and group rekeys can
 * later send a session back to an earlier stage. A rekeyed group key is handed to LinkSecurity
 * only when no session is left in kGroup1.
 */
#include "sim/air/wpa_authenticator.h"

#include <algorithm>

namespace sim::air {
namespace {

// The acknowledge bit marks a message that expects an answer, so it is set here and refused in
// what OnEapol receives.
constexpr std::uint16_t kMessage1Info = kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoAck;
constexpr std::uint16_t kMessage3Info = kMessage1Info | kKeyInfoInstall | kKeyInfoMic;
// The bits that tell the messages a station sends apart (the key index is free in WPA).
constexpr std::uint16_t kStationBits = kKeyInfoVersionMask | kKeyInfoPairwise | kKeyInfoInstall |
                                       kKeyInfoAck | kKeyInfoMic | kKeyInfoError | kKeyInfoRequest;
constexpr std::uint16_t kReplyInfo = kKeyInfoVersionMd5Rc4 | kKeyInfoMic;

}  // namespace

WpaAuthenticator::WpaAuthenticator(vm::Scheduler& scheduler, LinkSecurity& security,
                                   WpaAuthenticatorConfig config, Hooks hooks)
    : security_(security),
      config_(std::move(config)),
      hooks_(std::move(hooks)),
      events_(scheduler),
      random_(config_.seed) {
    group_key_ = RandomBytes(32);
    security_.SetGroupKey(group_key_, group_id_);
    ScheduleRekey();
}

// Each byte is the low eight bits of one draw. Keys, nonces and IVs share the one generator, so
// the order of calls decides their values.
Bytes WpaAuthenticator::RandomBytes(std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(random_());
    return out;
}

bool WpaAuthenticator::Authorised(const MacAddress& station) const {
    auto it = sessions_.find(station);
    return it != sessions_.end() && it->second.authorised;
}

bool WpaAuthenticator::AnyAuthorised() const {
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [](const auto& s) { return s.second.authorised; });
}

void WpaAuthenticator::Refuse(std::uint64_t& counter, const MacAddress& station,
                              const std::string& why) {
    ++counter;
    Trace(FormatMac(station) + " EAPOL-Key refused: " + why);
}

// Also serves a station that associates again: the new session replaces the old keys, stage and
// authorisation, and the raised generation makes timers of the old handshake stale.
void WpaAuthenticator::StationAssociated(const MacAddress& station, const Bytes& element) {
    security_.ClearStationKey(station);
    Session& s = sessions_[station];
    // The replay counter and generation go on across associations: nothing from before counts.
    Session fresh;
    fresh.element = element;
    fresh.replay = s.replay;
    fresh.generation = s.generation + 1;
    s = std::move(fresh);
    StartFourWay(station, s);
}

void WpaAuthenticator::StationLeft(const MacAddress& station) {
    security_.ClearStationKey(station);
    sessions_.erase(station);
    // The station may have been the last one in kGroup1, and then the pending group key can go
    // into use.
    CommitGroupKeyWhenDone();
}

// Retries call SendMessage1 directly and so keep the ANonce drawn here; only a new handshake gets
// a new one.
void WpaAuthenticator::StartFourWay(const MacAddress& station, Session& s) {
    const Bytes anonce = RandomBytes(s.anonce.size());
    std::copy(anonce.begin(), anonce.end(), s.anonce.begin());
    s.stage = Stage::kMessage1;
    s.sends = 0;
    SendMessage1(station, s);
}

// Each send takes a new generation and its timer remembers it. If message 1 went out as generation
// 5 and message 3 as 6, the timer for 5 finds 6 in the session and does nothing. The lambda copies
// the address instead of holding the session, which may be gone by then.
void WpaAuthenticator::Send(const MacAddress& station, Session& s, const Bytes& eapol) {
    ++s.sends;
    const std::uint64_t generation = ++s.generation;
    hooks_.send(station, eapol);
    events_.After(config_.retry_timeout,
                  [this, station, generation] { OnTimeout(station, generation); });
}

void WpaAuthenticator::SendMessage1(const MacAddress& station, Session& s) {
    EapolKey key;
    key.info = kMessage1Info;
    key.key_length = kTkipKeyLength;
    // Raised on every send, retries included, so only an answer to the latest copy passes the
    // replay check in OnEapol.
    key.replay = ++s.replay;
    key.nonce = s.anonce;
    Trace(FormatMac(station) + " four-way handshake: message 1 sent");
    Send(station, s, BuildEapolKey(key));
}

void WpaAuthenticator::SendMessage3(const MacAddress& station, Session& s) {
    EapolKey key;
    key.info = kMessage3Info;
    key.key_length = kTkipKeyLength;
    key.replay = ++s.replay;
    key.nonce = s.anonce;
    key.data = config_.element;
    Trace(FormatMac(station) + " four-way handshake: message 3 sent");
    Send(station, s, BuildSignedEapolKey(key, s.ptk.Kck()));
}

// Needs s.ptk, which both signs the message and encrypts the group key. A pending key has not been
// sent with yet, so its counter is announced as 0; for a key in use whose next counter is 41, 40
// is announced.
void WpaAuthenticator::SendGroup1(const MacAddress& station, Session& s) {
    EapolKey key;
    key.info = static_cast<std::uint16_t>(kKeyInfoVersionMd5Rc4 | kKeyInfoSecure | kKeyInfoMic |
                                          kKeyInfoAck | group_id_ << kKeyInfoIndexShift);
    key.key_length = kTkipKeyLength;
    key.replay = ++s.replay;
    // A new IV for each send gives RC4 a different key stream although the KEK stays the same.
    const Bytes iv = RandomBytes(key.iv.size());
    std::copy(iv.begin(), iv.end(), key.iv.begin());
    // A key the access point already sends with has used counters up to the next one.
    key.rsc = group_pending_ ? 0 : security_.NextTsc(true) - 1;
    key.data = Rc4KeyData(key.iv, s.ptk.Kek(), group_key_);
    Trace(FormatMac(station) + " group-key handshake: message 1 sent (key " +
          std::to_string(group_id_) + ")");
    Send(station, s, BuildSignedEapolKey(key, s.ptk.Kck()));
}

void WpaAuthenticator::OnTimeout(const MacAddress& station, std::uint64_t generation) {
    auto it = sessions_.find(station);
    if (it == sessions_.end() || it->second.generation != generation) return;
    Session& s = it->second;
    if (s.stage == Stage::kDone) return;
    // With 4 attempts, the timeouts after sends 1 to 3 repeat the message and the one after send 4
    // gives up.
    if (s.sends < config_.attempts) {
        switch (s.stage) {
            case Stage::kMessage1:
                SendMessage1(station, s);
                break;
            case Stage::kMessage3:
                SendMessage3(station, s);
                break;
            case Stage::kGroup1:
                SendGroup1(station, s);
                break;
            case Stage::kDone:
                break;
        }
        return;
    }
    ++counters_.timeouts;
    const bool group = s.stage == Stage::kGroup1;
    Trace(FormatMac(station) +
          (group ? " group-key handshake timed out" : " four-way handshake timed out"));
    hooks_.deauthenticate(station, group ? kReasonGroupKeyTimeout : kReasonFourWayTimeout);
}

// A refused frame leaves the stage, keys and timer as they were, so the pending message is still
// repeated on time.
void WpaAuthenticator::OnEapol(const MacAddress& station, ByteView eapol) {
    auto it = sessions_.find(station);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    const auto key = ParseEapolKey(eapol);
    if (!key) {
        Refuse(counters_.malformed, station, "malformed");
        return;
    }
    if ((key->info & kKeyInfoVersionMask) != kKeyInfoVersionMd5Rc4 || !(key->info & kKeyInfoMic) ||
        (key->info & kKeyInfoAck)) {
        Refuse(counters_.malformed, station, "key information " + std::to_string(key->info));
        return;
    }
    // Requests branch off before the replay check because they are held against request_replay,
    // while answers must echo the last counter sent.
    if (key->info & kKeyInfoRequest) {
        OnRequest(station, s, *key, eapol);
        return;
    }
    if (s.stage == Stage::kDone || key->replay != s.replay) {
        Refuse(counters_.replays, station, "replay counter " + std::to_string(key->replay));
        return;
    }
    const std::uint16_t bits = key->info & kStationBits;
    switch (s.stage) {
        case Stage::kMessage1: {
            if (bits != (kReplyInfo | kKeyInfoPairwise) || key->data.empty()) {
                Refuse(counters_.out_of_turn, station, "not message 2");
                return;
            }
            // The PTK depends on the nonce in this very message, so it has to be derived before
            // the MIC can be checked. It stays local until MIC and element are right, so a forged
            // message 2 cannot replace s.ptk.
            const Ptk ptk = DerivePtk(config_.pmk, config_.bssid, station, s.anonce, key->nonce);
            if (!EapolMicValid(eapol, ptk.Kck())) {
                Refuse(counters_.bad_mic, station, "message 2 MIC wrong");
                return;
            }
            // The element given at association had no MIC; the copy in message 2 does, so altering
            // the first one shows up here.
            if (key->data != s.element) {
                Trace(FormatMac(station) + " message 2 names another WPA element");
                hooks_.deauthenticate(station, kReasonElementDiffers);
                return;
            }
            s.ptk = ptk;
            s.stage = Stage::kMessage3;
            s.sends = 0;
            Trace(FormatMac(station) + " four-way handshake: message 2 accepted");
            SendMessage3(station, s);
            return;
        }
        case Stage::kMessage3:
            // Messages 2 and 4 have the same information bits; empty key data is what marks
            // message 4.
            if (bits != (kReplyInfo | kKeyInfoPairwise) || !key->data.empty()) {
                Refuse(counters_.out_of_turn, station, "not message 4");
                return;
            }
            if (!EapolMicValid(eapol, s.ptk.Kck())) {
                Refuse(counters_.bad_mic, station, "message 4 MIC wrong");
                return;
            }
            ++counters_.four_way_done;
            // Message 4 shows that the station derived the same PTK, so the pairwise key is
            // installed only now.
            security_.SetStationKey(station, s.ptk.KeyMaterial());
            s.ptk_installed = true;
            Trace(FormatMac(station) + " four-way handshake: message 4 accepted, pairwise key " +
                  "installed");
            s.stage = Stage::kGroup1;
            s.sends = 0;
            SendGroup1(station, s);
            return;
        case Stage::kGroup1:
            if (bits != kReplyInfo) {
                Refuse(counters_.out_of_turn, station, "not group message 2");
                return;
            }
            if (!EapolMicValid(eapol, s.ptk.Kck())) {
                Refuse(counters_.bad_mic, station, "group message 2 MIC wrong");
                return;
            }
            ++counters_.group_done;
            s.stage = Stage::kDone;
            ++s.generation;
            if (!s.authorised) Trace(FormatMac(station) + " authorised");
            s.authorised = true;
            Trace(FormatMac(station) + " group-key handshake: message 2 accepted (key " +
                  std::to_string(group_id_) + ")");
            CommitGroupKeyWhenDone();
            return;
        case Stage::kDone:
            return;
    }
}

void WpaAuthenticator::OnRequest(const MacAddress& station, Session& s, const EapolKey& key,
                                 ByteView eapol) {
    if (!s.ptk_installed) {
        Refuse(counters_.out_of_turn, station, "request before the pairwise key");
        return;
    }
    // After request 7, another 7 is refused and 8 goes on to the MIC check. request_replay moves
    // only once the MIC is right, so a forged request cannot push it up and shut out real ones.
    if (key.replay <= s.request_replay) {
        Refuse(counters_.replays, station, "request replay counter " + std::to_string(key.replay));
        return;
    }
    if (!EapolMicValid(eapol, s.ptk.Kck())) {
        Refuse(counters_.bad_mic, station, "request MIC wrong");
        return;
    }
    s.request_replay = key.replay;
    if (key.info & kKeyInfoError) {
        Trace(FormatMac(station) + " reports a MIC failure (" +
              (key.info & kKeyInfoPairwise ? "pairwise" : "group") + " key)");
        MicFailure(station);
        // A report is answered with fresh keys, unless the countermeasures dropped the station.
        auto it = sessions_.find(station);
        if (it != sessions_.end()) StartFourWay(station, it->second);
        return;
    }
    if (key.info & kKeyInfoPairwise) {
        StartFourWay(station, s);
    } else {
        RekeyGroup();
    }
}

void WpaAuthenticator::OnMicFailure(const MacAddress& station) {
    if (sessions_.count(station) == 0) return;
    Trace(FormatMac(station) + " sent a frame whose Michael MIC is wrong");
    MicFailure(station);
}

void WpaAuthenticator::MicFailure(const MacAddress& /*station*/) {
    ++counters_.mic_failures;
    const vm::Nanoseconds now = Now();
    // Two failures less than kMichaelWindow apart trigger the countermeasures. With a 60 s window,
    // failures at 10 s and 50 s do; at 10 s and 70 s they do not, and the one at 70 s starts a new
    // window.
    const bool second = last_mic_failure_ && now - *last_mic_failure_ < kMichaelWindow;
    last_mic_failure_ = now;
    if (!second) return;
    ++counters_.countermeasures;
    countermeasures_until_ = now + kMichaelWindow;
    last_mic_failure_.reset();
    Trace("Michael countermeasures: every station dropped, none admitted for 60 s");
    // The addresses are copied first because the hook may lead to StationLeft, which erases from
    // sessions_ and would invalidate a loop over it.
    std::vector<MacAddress> stations;
    for (const auto& [address, session] : sessions_) stations.push_back(address);
    for (const auto& address : stations) hooks_.deauthenticate(address, kReasonMicFailure);
    // The group key may be known to whoever forged the frames: it is not used again.
    group_key_ = RandomBytes(32);
    group_id_ = group_id_ == 1 ? 2 : 1;
    security_.SetGroupKey(group_key_, group_id_);
    // The new key was installed directly, so a rekey that was under way has nothing left to
    // commit.
    group_pending_ = false;
}

void WpaAuthenticator::RekeyGroup() {
    ++counters_.rekeys;
    group_key_ = RandomBytes(32);
    group_id_ = group_id_ == 1 ? 2 : 1;
    group_pending_ = true;
    Trace("group rekey: key " + std::to_string(group_id_));
    // Sessions still in the four-way handshake are passed over, since SendGroup1 gives them the
    // current key when they get there. One already in kGroup1 starts again, and its answer to the
    // older message fails the replay check.
    for (auto& [station, s] : sessions_) {
        if (s.stage != Stage::kDone && s.stage != Stage::kGroup1) continue;
        s.stage = Stage::kGroup1;
        s.sends = 0;
        SendGroup1(station, s);
    }
    // Needed when no session was sent the key, since no reply would then come to commit it.
    CommitGroupKeyWhenDone();
}

void WpaAuthenticator::CommitGroupKeyWhenDone() {
    if (!group_pending_) return;
    const bool waiting = std::any_of(sessions_.begin(), sessions_.end(), [](const auto& s) {
        return s.second.stage == Stage::kGroup1;
    });
    if (waiting) return;
    // Every station holds the new key: the access point sends with it from now on.
    security_.SetGroupKey(group_key_, group_id_);
    group_pending_ = false;
    Trace("group key " + std::to_string(group_id_) + " in use");
}

void WpaAuthenticator::ScheduleRekey() {
    // An interval of 0 turns timed rekeying off; otherwise each run sets the timer for the next.
    if (config_.rekey_interval == 0) return;
    events_.After(config_.rekey_interval, [this] {
        RekeyGroup();
        ScheduleRekey();
    });
}

}  // namespace sim::air
