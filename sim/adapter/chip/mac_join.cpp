// Scanning, joining an infrastructure network, link supervision and ad hoc networks.
#include <algorithm>

#include "platform/kernel/le_bytes.h"
#include "sim/adapter/chip/chip.h"
#include "sim/adapter/chip/mac.h"
#include "sim/adapter/chip/rate_mask.h"

namespace sim::adapter {

namespace {
constexpr vm::Nanoseconds kDefaultDwell = 20 * vm::kMillisecond;
// This is the wait after each copy of a request. With kHandshakeTries at 3, copies go out at 0,
// 100 and 200 ms and the join fails at 300 ms.
constexpr vm::Nanoseconds kHandshakeTimeout = 100 * vm::kMillisecond;
constexpr vm::Nanoseconds kRetrySearch = 1 * vm::kSecond;
constexpr vm::Nanoseconds kSupervisePeriod = 100 * vm::kMillisecond;
constexpr int kHandshakeTries = 3;
constexpr std::size_t kMaxScanEntries = 35;  // what fits one information frame buffer
constexpr vm::Nanoseconds kTu = 1024 * vm::kMicrosecond;

std::vector<std::uint8_t> U16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}
}  // namespace

// Starts a scan that ScanStep carries on by timer and ends by calling `done` with the networks
// found. A caller arriving during a scan gets that scan's results, so its own mask and SSID have
// no effect and it must filter for itself. If no channel is left after masking, `done` runs before
// Scan returns.
void Mac::Scan(std::uint16_t channel_mask, std::vector<std::uint8_t> ssid, Done done) {
    if (scanning_) {  // one scan serves everybody who asked while it runs
        scan_waiting_.push_back(std::move(done));
        return;
    }
    scanning_ = true;
    scan_waiting_ = {std::move(done)};
    scan_home_ = channel_;
    scan_channels_.clear();
    // Bit 0 is channel 1, so a mask of 0x0421 asks for channels 1, 6 and 11.
    const std::uint16_t allowed = chip_.options().channel_mask & channel_mask;
    for (std::uint8_t c = 1; c <= 14; ++c)
        if (allowed & (1u << (c - 1))) scan_channels_.push_back(c);
    scan_ssid_ = std::move(ssid);
    scan_index_ = 0;
    scan_started_ = chip_.scheduler().Now();
    ScanStep();
}

// Each call probes one channel and sets a timer for the next; the call that finds no channel left
// collects the results and ends the scan.
void Mac::ScanStep() {
    if (scan_index_ < scan_channels_.size()) {
        SetChannel(scan_channels_[scan_index_++]);
        std::vector<std::uint8_t> body;
        air::AppendElement(body, air::kEidSsid, scan_ssid_);
        air::AppendElement(body, air::kEidRates,
                           RatesFromMask(chip_.Config(kRecordSupportedRates), 3));
        Send(Management(air::kProbeRequest, air::kBroadcast, air::kBroadcast, body));
        const std::uint16_t dwell = chip_.Config(kRecordDwellTime);
        Later(dwell ? dwell * vm::kMillisecond : kDefaultDwell, [this] { ScanStep(); });
        return;
    }
    std::vector<BssInfo> results;
    for (const auto& [bssid, b] : heard_) {
        if (b.seen < scan_started_) continue;
        if (std::find(scan_channels_.begin(), scan_channels_.end(), b.channel) ==
            scan_channels_.end())
            continue;
        if (!scan_ssid_.empty() && b.ssid != scan_ssid_) continue;
        results.push_back(b);
    }
    // Cleared before the callbacks run, so that one of them can start a new scan. The waiting list
    // is emptied first for the same reason, since Scan writes it anew.
    scanning_ = false;
    if (state_ == State::kJoined || state_ == State::kIbss || state_ == State::kPseudo || monitor_)
        SetChannel(scan_home_);
    auto waiting = std::move(scan_waiting_);
    scan_waiting_.clear();
    for (auto& done : waiting) done(results);
}

// Runs the scan the host asked for through a record: word 0 is the channel mask, word 2 the SSID
// length in bytes, and the SSID follows from word 3. The results go back as one information frame.
void Mac::HostScan() {
    const auto* w = chip_.ConfigWords(kRecordHostScan);
    if (!w || w->size() < 2) return;
    std::vector<std::uint8_t> ssid;
    // Each word carries two characters, low byte first: a length of 3 takes both bytes of word 3
    // and the low byte of word 4. The loop also stops at the end of the record.
    if (w->size() >= 3)
        for (std::size_t i = 0; i < (*w)[2] && 3 + i / 2 < w->size(); ++i)
            ssid.push_back(static_cast<std::uint8_t>((*w)[3 + i / 2] >> (8 * (i % 2))));
    Scan((*w)[0], ssid, [this](const std::vector<BssInfo>& results) {
        const bool atim = chip_.RunningStation().level >= 11;
        const std::size_t count = std::min(results.size(), kMaxScanEntries);
        const std::size_t entry = atim ? 32 : 31;
        // The first word counts the words after it: type, the 1, the count and the entries. Two
        // networks of 31 words give 3 + 62 = 65.
        std::vector<std::uint16_t> words{static_cast<std::uint16_t>(3 + count * entry),
                                         atim ? info::kScanResultsAtim : info::kScanResults, 1,
                                         static_cast<std::uint16_t>(count)};
        for (std::size_t i = 0; i < count; ++i) {
            const BssInfo& b = results[i];
            // Built as zero-filled bytes, so unused SSID and rate bytes read as zero. The SSID has
            // bytes 18 to 49, the rates 50 to 59 and the best rate 60; bytes 62 and 63 exist only
            // in the 32-word entry.
            std::vector<std::uint8_t> e(2 * entry, 0);
            le::Write16(e, 0, b.channel);
            // Levels are shifted by 100 to fit an unsigned field: -60 dBm is sent as 40, and -100
            // dBm or less as 0.
            le::Write16(e, 2, static_cast<std::uint16_t>(std::clamp(b.noise_dbm + 100, 0, 255)));
            le::Write16(e, 4, static_cast<std::uint16_t>(std::clamp(b.signal_dbm + 100, 0, 255)));
            std::copy(b.bssid.begin(), b.bssid.end(), e.begin() + 6);
            le::Write16(e, 12, b.interval);
            le::Write16(e, 14, b.capability);
            const std::size_t n = std::min<std::size_t>(b.ssid.size(), 32);
            le::Write16(e, 16, static_cast<std::uint16_t>(n));
            std::copy(b.ssid.begin(), b.ssid.begin() + n, e.begin() + 18);
            std::uint8_t best = 0;
            for (std::size_t r = 0; r < b.rates.size(); ++r) {
                if (r < 10) e[50 + r] = b.rates[r];
                best = std::max<std::uint8_t>(best, b.rates[r] & 0x7F);
            }
            le::Write16(e, 60, best);
            if (atim) le::Write16(e, 62, b.atim);
            for (std::size_t k = 0; k < entry; ++k) words.push_back(le::Get16(e, 2 * k));
        }
        chip_.PostInfo(std::move(words));
    });
}

// Scans for the wanted network and hands the sorted candidates to Authenticate, or tries again
// after kRetrySearch. The state is tested again when the results arrive, because it may have
// changed during the scan.
void Mac::Search() {
    if (state_ != State::kSearching && state_ != State::kLost) return;
    const auto desired = Ssid(kRecordDesiredSsid);
    Scan(0x3FFF, desired, [this, desired](const std::vector<BssInfo>& results) {
        if (state_ != State::kSearching && state_ != State::kLost) return;
        const bool privacy = (chip_.Config(kRecordWepFlags) & 0x01) != 0;
        candidates_.clear();
        for (const auto& b : results) {
            if (!(b.capability & 0x0001)) continue;  // not an access point
            if (!desired.empty() && b.ssid != desired) continue;
            // The privacy bit must match our own setting both ways: with encryption on an open
            // network is passed over, and with it off an encrypted one.
            if (((b.capability & 0x0010) != 0) != privacy) continue;
            candidates_.push_back(b);
        }
        // The sort is stable, so equal signals keep their scan order. After a loss, the old access
        // point at -80 dBm still goes ahead of another at -50 dBm.
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [this](const auto& a, const auto& b) {
                             // After a loss the access point we had comes first; then the
                             // strongest.
                             const bool la = state_ == State::kLost && a.bssid == last_ap_;
                             const bool lb = state_ == State::kLost && b.bssid == last_ap_;
                             if (la != lb) return la;
                             return a.signal_dbm > b.signal_dbm;
                         });
        if (candidates_.empty()) {
            Later(kRetrySearch, [this] { Search(); });
            return;
        }
        const std::uint16_t type = chip_.Config(kRecordAuthType);
        Authenticate(0, type == 2 ? 1 : 0);
    });
}

// Begins the join with one entry of candidates_, which must exist. OnAuth continues on the answer,
// HandshakeTimeout when none comes. The entry is copied to target_, which later steps and the link
// supervision read.
void Mac::Authenticate(std::size_t candidate, std::uint16_t alg) {
    candidate_ = candidate;
    target_ = candidates_[candidate];
    // After a loss the station reassociates; a fresh search associates.
    if (state_ == State::kLost) reassociate_ = true;
    // Both tests need the old state, so they stand before it is overwritten. When OnAuth falls
    // back to shared key the state is already kAuthenticating, and the flag keeps its value.
    if (state_ == State::kSearching) reassociate_ = false;
    state_ = State::kAuthenticating;
    auth_alg_ = alg;
    tries_ = 0;
    SetChannel(target_.channel);
    std::vector<std::uint8_t> body = U16(auth_alg_);
    Append(body, U16(1));
    Append(body, U16(0));
    Handshake(Management(air::kAuth, target_.bssid, target_.bssid, body));
}

void Mac::Handshake(std::vector<std::uint8_t> frame) {
    pending_ = std::move(frame);
    // Each request gets a new step number. A timer carries the number it was set for, so one left
    // from an earlier step finds a mismatch and does nothing.
    const std::uint64_t step = ++step_;
    Send(pending_);
    Later(kHandshakeTimeout, [this, step] { HandshakeTimeout(step); });
}

void Mac::HandshakeTimeout(std::uint64_t step) {
    if (step != step_ || (state_ != State::kAuthenticating && state_ != State::kAssociating))
        return;
    if (++tries_ >= kHandshakeTries) {
        JoinFailed();
        return;
    }
    Send(pending_);  // no answer: the request goes out again
    Later(kHandshakeTimeout, [this, step] { HandshakeTimeout(step); });
}

// Takes the exchange on from the access point's answer: open authentication ends with sequence 2,
// while shared key brings a challenge in sequence 2 and the verdict in sequence 4. Answers from
// other senders or for another algorithm are dropped.
void Mac::OnAuth(const std::vector<std::uint8_t>& frame) {
    if (state_ != State::kAuthenticating || air::AddressAt(frame, 10) != target_.bssid) return;
    std::span<const std::uint8_t> body(frame.begin() + air::kHeaderSize, frame.end());
    if ((frame[1] & air::kProtected) || body.size() < 6) return;
    const std::uint16_t alg = le::Get16(body, 0);
    const std::uint16_t seq = le::Get16(body, 2);
    const std::uint16_t status = le::Get16(body, 4);
    const std::uint16_t type = chip_.Config(kRecordAuthType);
    if (alg != auth_alg_) return;
    if (status != 0) {
        // Only a refused open attempt falls back, so a refused shared key ends in JoinFailed and
        // the two cannot alternate forever.
        if (alg == 0 && type == 3) {
            Authenticate(candidate_, 1);  // open refused: try shared key
        } else {
            JoinFailed();
        }
        return;
    }
    if (alg == 0 && seq == 2) {
        Associate();
    } else if (alg == 1 && seq == 2) {
        const air::Elements elements = air::ParseElements(body.subspan(6));
        const air::Element* challenge = air::FindElement(elements, air::kEidChallenge);
        const int key_id = chip_.Config(kRecordDefaultKeyId) & 3;
        const auto key = Key(key_id);
        if (!challenge || key.empty()) {
            JoinFailed();
            return;
        }
        std::vector<std::uint8_t> plain = U16(1);
        Append(plain, U16(3));
        Append(plain, U16(0));
        air::AppendElement(plain, air::kEidChallenge, challenge->data);
        auto f =
            Management(air::kAuth, target_.bssid, target_.bssid, Seal(key, key_id, iv_++, plain));
        f[1] |= air::kProtected;
        // This stops the timer that would repeat the first request. The reply is sent once, with
        // its own wait, because pending_ still holds that first request and HandshakeTimeout would
        // send it instead.
        ++step_;
        Send(std::move(f));
        const std::uint64_t step = step_;
        Later(kHandshakeTimeout, [this, step] {
            if (step == step_ && state_ == State::kAuthenticating) JoinFailed();
        });
    } else if (alg == 1 && seq == 4) {
        Associate();
    }
}

void Mac::Associate() {
    state_ = State::kAssociating;
    tries_ = 0;
    const std::uint16_t flags = chip_.Config(kRecordWepFlags);
    std::vector<std::uint8_t> body =
        U16(static_cast<std::uint16_t>(0x0001 | ((flags & 1) ? 0x0010 : 0)));
    Append(body, U16(10));  // listen interval
    if (reassociate_) body.insert(body.end(), last_ap_.begin(), last_ap_.end());
    air::AppendElement(body, air::kEidSsid, target_.ssid);
    std::uint16_t ours = chip_.Config(kRecordSupportedRates);
    std::uint16_t theirs = MaskFromRates(target_.rates);
    std::uint16_t basic = 0;
    for (auto r : target_.rates)
        if (r & 0x80)
            basic = static_cast<std::uint16_t>(basic | MaskFromRates(std::vector<std::uint8_t>{r}));
    // We offer the rates both sides have plus the access point's basic rates, even ones our own
    // mask lacks: ours 0x1, theirs 0x7 and basic 0x3 give 0x3. If none of its rates is known, our
    // whole mask is sent.
    air::AppendElement(body, air::kEidRates,
                       RatesFromMask(theirs ? (ours & theirs) | basic : ours, basic));
    if (const auto* w = chip_.ConfigWords(kRecordWpaElement); w && !w->empty() && (*w)[0] > 0) {
        for (std::size_t i = 0; i < (*w)[0]; ++i)
            body.push_back(static_cast<std::uint8_t>((*w)[1 + i / 2] >> (8 * (i % 2))));
    }
    const std::uint8_t subtype = reassociate_ ? air::kReassocRequest : air::kAssocRequest;
    Handshake(Management(subtype, target_.bssid, target_.bssid, body));
}

void Mac::OnAssocResponse(const std::vector<std::uint8_t>& frame) {
    if (state_ != State::kAssociating || air::AddressAt(frame, 10) != target_.bssid) return;
    std::span<const std::uint8_t> body(frame.begin() + air::kHeaderSize, frame.end());
    if (body.size() < 6) return;
    if (le::Get16(body, 2) != 0) {
        JoinFailed();
        return;
    }
    ++step_;
    state_ = State::kJoined;
    bssid_ = target_.bssid;
    signal_dbm_ = target_.signal_dbm;
    noise_dbm_ = target_.noise_dbm;
    std::uint16_t theirs = MaskFromRates(target_.rates);
    rate_mask_ = static_cast<std::uint16_t>(chip_.Config(kRecordTxRate) & (theirs ? theirs : 0xF));
    // With no rate in common the lowest one, 1 Mbit/s, is used: a record of 0x8 against 0x3 gives
    // 0, which becomes 1.
    if (rate_mask_ == 0) rate_mask_ = 1;
    last_beacon_ = chip_.scheduler().Now();
    LinkStatus status = LinkStatus::kConnected;
    // The comparison must come before last_ap_ is updated, or each rejoin would look like a return
    // to the same access point.
    if (was_joined_) status = bssid_ == last_ap_ ? LinkStatus::kInRange : LinkStatus::kApChanged;
    was_joined_ = true;
    last_ap_ = bssid_;
    Link(static_cast<std::uint16_t>(status));
    Later(kSupervisePeriod, [this] { Supervise(); });
}

// Moving step_ on disarms the handshake timers. Going back to kLost or kSearching lets
// Authenticate derive the same reassociate_ for the next candidate, and lets Search run once the
// list is used up.
void Mac::JoinFailed() {
    ++step_;
    Link(static_cast<std::uint16_t>(LinkStatus::kAssocFailed));
    state_ = reassociate_ ? State::kLost : State::kSearching;
    if (candidate_ + 1 < candidates_.size()) {
        const std::uint16_t type = chip_.Config(kRecordAuthType);
        Authenticate(candidate_ + 1, type == 2 ? 1 : 0);
        return;
    }
    Later(kRetrySearch, [this] { Search(); });
}

void Mac::Supervise() {
    if (state_ != State::kJoined) return;
    // Ten beacon intervals, but at least 500 ms: an interval of 100 units gives 1.024 s, while one
    // of 20 would give 204.8 ms and is raised to 500.
    const vm::Nanoseconds limit =
        std::max<vm::Nanoseconds>(10 * target_.interval * kTu, 500 * vm::kMillisecond);
    if (chip_.scheduler().Now() - last_beacon_ > limit) {
        state_ = State::kLost;
        Link(static_cast<std::uint16_t>(LinkStatus::kOutOfRange));
        Later(10 * vm::kMicrosecond, [this] { Search(); });
        return;
    }
    Later(kSupervisePeriod, [this] { Supervise(); });
}

std::vector<std::uint8_t> Mac::BeaconBody() const {
    std::vector<std::uint8_t> body(8, 0);
    const std::uint64_t tsf = Tsf();
    for (int i = 0; i < 8; ++i) body[i] = static_cast<std::uint8_t>(tsf >> (8 * i));
    Append(body, U16(chip_.Config(kRecordBeaconPeriod)));
    Append(body, U16(static_cast<std::uint16_t>(
                     0x0002 | ((chip_.Config(kRecordWepFlags) & 1) ? 0x0010 : 0))));
    air::AppendElement(body, air::kEidSsid, Ssid(kRecordOwnSsid));
    air::AppendElement(
        body, air::kEidRates,
        RatesFromMask(chip_.Config(kRecordSupportedRates), chip_.Config(kRecordBasicRates)));
    air::AppendElement(body, air::kEidDsParams, std::vector<std::uint8_t>{channel_});
    air::AppendElement(body, air::kEidIbssParams, U16(chip_.Config(kRecordAtimWindow)));
    return body;
}

// Joins an ad hoc cell with our SSID if the scan finds one, otherwise founds one. If several
// match, the last in the results is taken.
void Mac::StartIbss() {
    const auto own_ssid = Ssid(kRecordOwnSsid);
    Scan(0x3FFF, own_ssid, [this, own_ssid](const std::vector<BssInfo>& results) {
        if (state_ != State::kSearching || port_type_ != 0) return;
        const BssInfo* found = nullptr;
        for (const auto& b : results)
            if ((b.capability & 0x0002) && b.ssid == own_ssid) found = &b;
        if (found) {
            bssid_ = found->bssid;
            // Sets our timer to run with the cell's: heard at 5 s with a timer of 2,000,000
            // microseconds, the start lies at 3 s, so Tsf() gives 3,000,000 at 6 s.
            ibss_start_ = found->seen - static_cast<vm::Nanoseconds>(found->tsf) * vm::kMicrosecond;
            SetChannel(found->channel);
        } else {
            ibss_start_ = chip_.scheduler().Now();
            bssid_ = Own();
            bssid_[0] = static_cast<std::uint8_t>((bssid_[0] | 0x02) & 0xFE);
            bssid_[5] =
                static_cast<std::uint8_t>(bssid_[5] ^ (chip_.scheduler().Now() / vm::kMicrosecond));
            SetChannel(static_cast<std::uint8_t>(chip_.Config(kRecordOwnChannel)));
        }
        state_ = State::kIbss;
        rate_mask_ = chip_.Config(kRecordTxRate);
        last_beacon_ = chip_.scheduler().Now();
        Link(static_cast<std::uint16_t>(LinkStatus::kConnected));
        Beacon();
    });
}

std::uint64_t Mac::Tsf() const {
    return static_cast<std::uint64_t>((chip_.scheduler().Now() - ibss_start_) / vm::kMicrosecond);
}

// Two cells with one SSID merge as stations do: the one whose timer runs ahead (the older
// IBSS) wins, equal timers fall to the lower BSSID. The host hears of the new cell through a
// fresh link status.
void Mac::MaybeMerge(const BssInfo& heard) {
    if (heard.bssid == bssid_ || !(heard.capability & 0x0002) || heard.ssid != Ssid(kRecordOwnSsid))
        return;
    const std::uint64_t ours = Tsf();
    if (heard.tsf < ours || (heard.tsf == ours && !(heard.bssid < bssid_))) return;
    chip_.Trace("merging into the older ad hoc network");
    bssid_ = heard.bssid;
    ibss_start_ = heard.seen - static_cast<vm::Nanoseconds>(heard.tsf) * vm::kMicrosecond;
    last_beacon_ = heard.seen;
    Link(static_cast<std::uint16_t>(LinkStatus::kConnected));
}

void Mac::Beacon() {
    if (state_ != State::kIbss) return;
    // No beacon goes out during a scan, when the radio may be on another channel, but the timer
    // runs on.
    if (!scanning_) Send(Management(air::kBeacon, air::kBroadcast, bssid_, BeaconBody()));
    Later(chip_.Config(kRecordBeaconPeriod) * kTu, [this] { Beacon(); });
}

void Mac::AnswerProbe(const std::vector<std::uint8_t>& frame) {
    std::span<const std::uint8_t> body(frame.begin() + air::kHeaderSize, frame.end());
    const air::Elements elements = air::ParseElements(body);
    const air::Element* ssid = air::FindElement(elements, air::kEidSsid);
    // A probe with no SSID, an empty one or ours is answered; one for another network is not.
    if (ssid && !ssid->data.empty() && ssid->data != Ssid(kRecordOwnSsid)) return;
    Send(Management(air::kProbeResponse, air::AddressAt(frame, 10), bssid_, BeaconBody()));
}

}  // namespace sim::adapter
