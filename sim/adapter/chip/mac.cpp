// The data path, monitor mode, tallies and the status records of the MAC.
#include "sim/adapter/chip/mac.h"

#include <algorithm>

#include "platform/kernel/le_bytes.h"
#include "sim/adapter/chip/chip.h"
#include "sim/crypto/wep.h"

namespace sim::adapter {

namespace {
// Tallies (16-bit, cleared when reported).
enum Tally {
    // The values index the 32-word array of chip tallies, which ReportTallies copies out in order,
    // so changing a value moves that count to another place in the report.
    kTxUnicast = 0,
    kTxMulticast = 1,
    kTxFragments = 2,
    kTxUnicastOctets = 3,
    kTxMulticastOctets = 4,
    kTxSingleRetry = 6,
    kTxMultipleRetry = 7,
    kTxRetryLimitExceeded = 8,
    kTxDiscards = 9,
    kRxUnicast = 10,
    kRxMulticast = 11,
    kRxFragments = 12,
    kRxUnicastOctets = 13,
    kRxMulticastOctets = 14,
    kRxDiscardsNoBuffer = 16,
    kRxWepUndecryptable = 18,
    kRxFcsErrors = 15,
};
constexpr std::uint16_t kBadFrame = 0x0001;                  // receive status: damaged on the air
constexpr int kTransmitTries = 4;                            // the first attempt and three retries
constexpr vm::Nanoseconds kAckWait = 20 * vm::kMillisecond;  // the air may be busy
constexpr vm::Nanoseconds kRetryGap = 100 * vm::kMicrosecond;
// Shifts dBm by 100 into an unsigned byte: -60 dBm becomes 40, and -100 dBm or weaker becomes 0.
std::uint8_t Level(std::int16_t dbm) {
    return static_cast<std::uint8_t>(std::clamp(dbm + 100, 0, 255));
}
// The cast keeps 16 bits, so a tally wraps instead of saturating: 65530 plus 10 gives 4.
void Add(std::array<std::uint16_t, 32>& t, int i, std::size_t v) {
    t[i] = static_cast<std::uint16_t>(t[i] + v);
}
}  // namespace

std::vector<std::uint8_t> Mac::Management(std::uint8_t type, const air::MacAddress& da,
                                          const air::MacAddress& bssid,
                                          std::span<const std::uint8_t> body) const {
    air::Header h;
    h.type = type;
    h.addr1 = da;
    h.addr2 = Own();
    h.addr3 = bssid;
    return air::BuildFrame(h, body);
}

// The record holds the address as three words, low byte first: 0x0201 yields the bytes 01, 02. It
// is read again on each call, so the receive filters follow the configured address.
air::MacAddress Mac::Own() const {
    air::MacAddress a{};
    for (int i = 0; i < 3; ++i) {
        const std::uint16_t w = chip_.Config(kRecordStationAddress, i);
        a[2 * i] = static_cast<std::uint8_t>(w);
        a[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
    }
    return a;
}

// Word 0 is the length in bytes and the text follows, two characters to a word, low byte first: 3,
// 0x6261, 0x0063 gives "abc". The second loop condition stops at the end of the record when the
// length claims more than it holds.
std::vector<std::uint8_t> Mac::Ssid(std::uint16_t record) const {
    std::vector<std::uint8_t> s;
    const auto* w = chip_.ConfigWords(record);
    if (!w || w->empty()) return s;
    for (std::size_t i = 0; i < (*w)[0] && 1 + i / 2 < w->size(); ++i)
        s.push_back(static_cast<std::uint8_t>((*w)[1 + i / 2] >> (8 * (i % 2))));
    return s;
}

// The record has no length word, so its size selects the key: 3 words give 5 bytes and 7 words
// give 13, with the last high byte unused. Any other size returns an empty key, which Transmit
// treats as no key set.
std::vector<std::uint8_t> Mac::Key(int index) const {
    std::vector<std::uint8_t> k;
    const auto* w = chip_.ConfigWords(static_cast<std::uint16_t>(kRecordDefaultKey0 + (index & 3)));
    if (!w) return k;
    const std::size_t n = w->size() == 3 ? 5 : w->size() == 7 ? 13 : 0;
    for (std::size_t i = 0; i < n; ++i)
        k.push_back(static_cast<std::uint8_t>((*w)[i / 2] >> (8 * (i % 2))));
    return k;
}

// Callbacks remember the epoch they were made in. Once Reset has moved it on, or when the chip is
// not running, they do nothing, so work left from before a disable cannot touch the new state.
void Mac::Later(vm::Nanoseconds delay, std::function<void()> fn) {
    const std::uint64_t epoch = epoch_;
    chip_.After(delay, [this, epoch, fn = std::move(fn)] {
        if (epoch == epoch_ && chip_.Running()) fn();
    });
}

// Numbers the frame from the counter that Transmit also uses. The number sits above a 4-bit
// fragment field, low byte first: 0x123 becomes the bytes 0x30, 0x12. Only 12 bits survive, so
// numbers repeat after 4096 frames. The frame must already hold a full header.
void Mac::Send(std::vector<std::uint8_t> frame) {
    if (!radio_) return;
    const std::uint16_t seq = sequence_++;
    frame[22] = static_cast<std::uint8_t>(seq << 4);
    frame[23] = static_cast<std::uint8_t>(seq >> 4);
    radio_->Transmit(std::move(frame), kRate2M);
}

// The channel is recorded even without a radio, because OnFrame drops frames whose channel differs
// from it.
void Mac::SetChannel(std::uint8_t channel) {
    channel_ = channel;
    if (radio_) radio_->SetChannel(channel);
}

void Mac::Link(std::uint16_t status) {
    static const char* const kNames[] = {
        "?",        "connected",         "disconnected", "access point changed", "out of range",
        "in range", "association failed"};
    chip_.Trace(std::string("link status ") + (status < 7 ? kNames[status] : "?"));
    // The leading 2 counts the words after it: the record id and the status.
    chip_.PostInfo({2, info::kLinkStatus, status});
}

void Mac::Reset() {
    // Moving the epoch on disarms the callbacks that Later has scheduled. The sequence counter,
    // the WEP IV and the heard networks are not reset, so numbering carries on afterwards.
    ++epoch_;
    in_flight_.clear();
    enabled_ = false;
    monitor_ = false;
    state_ = State::kIdle;
    scanning_ = false;
    scan_waiting_.clear();
    bssid_ = {};
    was_joined_ = false;
    rate_mask_ = 0;
}

// Returns before any network is found: types 1 and 0 only schedule their search or start, and the
// outcome shows later in the state. The port type is copied here, so a change to its record takes
// effect at the next enable.
std::uint16_t Mac::EnablePort() {
    if (enabled_) return result::kWrongState;
    port_type_ = chip_.Config(kRecordPortType);
    enabled_ = true;
    tries_ = 0;
    was_joined_ = false;
    const std::uint8_t own = static_cast<std::uint8_t>(chip_.Config(kRecordOwnChannel));
    const auto desired = Ssid(port_type_ == 1 ? kRecordDesiredSsid : kRecordOwnSsid);
    const std::string name =
        desired.empty() ? "any network" : "\"" + std::string(desired.begin(), desired.end()) + "\"";
    chip_.Trace(port_type_ == 1 ? "port enabled, infrastructure, looking for " + name
                : port_type_ == 0
                    ? "port enabled, ad hoc " + name + " on channel " + std::to_string(own)
                    : "port enabled, ad hoc without beacons on channel " + std::to_string(own));
    switch (port_type_) {
        case 1:
            state_ = State::kSearching;
            Later(10 * vm::kMicrosecond, [this] { Search(); });
            break;
        case 0:
            SetChannel(own);
            state_ = State::kSearching;
            Later(10 * vm::kMicrosecond, [this] { StartIbss(); });
            break;
        default:  // 3: no beacons, no joining; frames go straight out on our channel
            SetChannel(own);
            bssid_ = {};
            // There is nothing to join, so the port counts as linked at once and Transmit accepts
            // frames right after this call.
            state_ = State::kPseudo;
            rate_mask_ = chip_.Config(kRecordTxRate);
            break;
    }
    return result::kOk;
}

// Succeeds on a port that is already disabled too. The farewell frame must go out before Reset,
// which clears the BSSID and the joined state it depends on.
std::uint16_t Mac::DisablePort() {
    if (enabled_) chip_.Trace("port disabled");
    if (enabled_ && (state_ == State::kJoined) && radio_) {
        std::vector<std::uint8_t> reason{8, 0};  // leaving the network
        Send(Management(air::kDisassoc, bssid_, bssid_, reason));
    }
    // Reset switches monitor mode off, so the flag is saved and put back: disabling the port does
    // not end monitoring.
    const bool monitor = monitor_;
    const std::uint8_t channel = channel_;
    Reset();
    monitor_ = monitor;
    channel_ = channel;
    return result::kOk;
}

std::uint16_t Mac::Monitor(bool on) {
    monitor_ = on;
    // With the port enabled the radio stays on the channel in use; only an idle station is tuned
    // to the configured one.
    if (on && !enabled_) SetChannel(static_cast<std::uint8_t>(chip_.Config(kRecordOwnChannel)));
    return result::kOk;
}

// Quality is the signal's lead over the noise on the Level scale: -60 dBm over -95 dBm gives 40 -
// 5 = 35. Outside the joined and ad hoc states the signal is reported as 0, and so is the quality.
std::vector<std::uint16_t> Mac::CommsQuality() const {
    const bool linked = state_ == State::kJoined || state_ == State::kIbss;
    const std::uint16_t signal = linked ? Level(signal_dbm_) : 0;
    const std::uint16_t noise = Level(noise_dbm_);
    return {static_cast<std::uint16_t>(signal > noise ? signal - noise : 0), signal, noise};
}

void Mac::ReportTallies() {
    // 33 counts the id and the 32 tallies that follow.
    std::vector<std::uint16_t> words{33, info::kTallies};
    auto& t = chip_.tallies();
    words.insert(words.end(), t.begin(), t.end());
    t.fill(0);
    chip_.PostInfo(std::move(words));
}

void Mac::ConfigChanged(std::uint16_t id) {
    // The host scan record acts as a command. Others, such as the WEP flags and the promiscuous
    // setting, need no action here because they are read when a frame is handled.
    if (id == kRecordHostScan) HostScan();
}

// What is wrong with a transmit descriptor, or nothing. The host fills the status word,
// the reserved fields and the transmit control in a fixed way; the data length must fit the
// buffer and the maximum data length the host configured.
const char* Mac::DescriptorFault(const std::vector<std::uint8_t>& buf) const {
    // This check has to come first, since the ones below read fixed offsets inside the descriptor.
    if (buf.size() < kDescriptorSize) return "transmit buffer shorter than its descriptor";
    if (le::Get16(buf, 0) != 0) return "transmit descriptor status word not 0";
    if (le::Get16(buf, 12) != kTxControlHostHeader) return "transmit control other than 0x0008";
    auto zero = [&](std::size_t from, std::size_t to) {
        return std::all_of(buf.begin() + from, buf.begin() + to, [](auto b) { return b == 0; });
    };
    if (!zero(2, 12) || !zero(46, kDescriptorSize)) return "transmit descriptor reserved bytes";
    const std::uint16_t length = le::Get16(buf, 44);
    if (length > chip_.Config(kRecordMaxDataLength) || kDescriptorSize + length > buf.size())
        return "transmit data length beyond the maximum";
    return nullptr;
}

// The chip's WEP changes its IV every 1, 10, 50 or 100 frames, as bits 5..6 of 0xFC28 say.
std::uint32_t Mac::NextIv(std::uint16_t flags) {
    static constexpr std::uint16_t kReuse[4] = {1, 10, 50, 100};
    // The use count is tested before the IV is handed out, so the initial value serves the first
    // frames. Flags 0x41 select entry 2, hence 50 frames per IV. The IV wraps at 24 bits.
    if (iv_uses_ >= kReuse[(flags >> 5) & 3]) {
        iv_uses_ = 0;
        iv_ = (iv_ + 1) & 0xFFFFFF;
    }
    ++iv_uses_;
    return iv_;
}

std::vector<std::uint8_t> Mac::Seal(const std::vector<std::uint8_t>& key, int key_id,
                                    std::uint32_t iv, std::span<const std::uint8_t> plain) {
    // The IV goes out low byte first: 0x000100 becomes 00 01 00.
    const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(iv),
                                            static_cast<std::uint8_t>(iv >> 8),
                                            static_cast<std::uint8_t>(iv >> 16)};
    return crypto::WepEncrypt(key, bytes, static_cast<std::uint8_t>(key_id), plain);
}

// A rejected frame is counted as a discard and its buffer completed at once. A group frame is
// completed by a timer, a unicast frame by Outcome after its acknowledgement or last try. An
// unknown FID is ignored without a completion.
void Mac::Transmit(std::uint16_t fid, bool reclaim) {
    auto* buf = chip_.Buffer(fid);
    if (!buf) return;
    auto& t = chip_.tallies();
    if (const char* fault = DescriptorFault(*buf)) {
        chip_.anomalies().WrongState(fault);
        Add(t, kTxDiscards, 1);
        chip_.TransmitDone(fid, false, reclaim);
        return;
    }
    const std::uint16_t length = le::Get16(*buf, 44);
    const bool linked =
        state_ == State::kJoined || state_ == State::kIbss || state_ == State::kPseudo;
    if (!enabled_ || !linked || monitor_ || !radio_) {
        Add(t, kTxDiscards, 1);
        chip_.TransmitDone(fid, false, reclaim);
        return;
    }
    // The header starts zeroed: the duration is not taken from the descriptor, and the sequence
    // control is filled in below from the chip's own counter.
    std::vector<std::uint8_t> frame(air::kHeaderSize, 0);
    std::copy(buf->begin() + 14, buf->begin() + 16, frame.begin());      // frame control
    std::copy(buf->begin() + 18, buf->begin() + 36, frame.begin() + 4);  // addresses 1..3
    std::vector<std::uint8_t> body(buf->begin() + kDescriptorSize,
                                   buf->begin() + kDescriptorSize + length);
    const std::uint16_t flags = chip_.Config(kRecordWepFlags);
    // The host asks for protection with the protected bit; the chip seals unless the host said
    // it encrypts itself (0x10).
    if ((frame[0] & 0x0C) == air::kData && (frame[1] & air::kProtected) && (flags & 0x01) &&
        !(flags & 0x10)) {
        const int key_id = chip_.Config(kRecordDefaultKeyId) & 3;
        const auto key = Key(key_id);
        // A frame that asked for protection is dropped when its key is missing, rather than sent
        // in the clear.
        if (key.empty()) {
            Add(t, kTxDiscards, 1);
            chip_.TransmitDone(fid, false, reclaim);
            return;
        }
        body = Seal(key, key_id, NextIv(flags), body);
    }
    const bool group = air::IsGroup(air::AddressAt(frame, 4));
    Add(t, group ? kTxMulticast : kTxUnicast, 1);
    Add(t, kTxFragments, 1);
    // The size is taken after sealing, so it includes what WEP adds. These counts are made once
    // per frame; retries do not repeat them.
    Add(t, group ? kTxMulticastOctets : kTxUnicastOctets, body.size());
    frame.insert(frame.end(), body.begin(), body.end());
    // The fastest rate in the mask wins: 0x000F selects 11M, 0x0003 selects 2M, and a mask with
    // none of bits 1 to 3 falls back to 1M. The configured mask applies while no current one is
    // set.
    const std::uint16_t mask = rate_mask_ ? rate_mask_ : chip_.Config(kRecordTxRate);
    const std::uint8_t rate = (mask & 8)   ? kRate11M
                              : (mask & 4) ? kRate5_5M
                              : (mask & 2) ? kRate2M
                                           : kRate1M;
    // The factor 2000 fits a rate counted in steps of 500 kb/s: a 100-byte frame at rate 4 gives
    // 124 * 8 * 2000 / 4 = 496000 ns.
    const vm::Nanoseconds airtime = (frame.size() + 24) * 8 * 2000 / rate;  // ns at rate
    const std::uint16_t seq = sequence_++;
    frame[22] = static_cast<std::uint8_t>(seq << 4);
    frame[23] = static_cast<std::uint8_t>(seq >> 4);
    if (group) {  // nobody acknowledges a group frame: done once it is on the air
        radio_->Transmit(std::move(frame), rate);
        Later(airtime + 50 * vm::kMicrosecond,
              [this, fid, reclaim] { chip_.TransmitDone(fid, true, reclaim); });
        return;
    }
    // The sequence control is the key because OnTransmitted can read it back from the reported
    // frame. Retries leave these two bytes alone, so the key holds for all attempts. The entry
    // must exist before SendAttempt looks it up.
    const std::uint16_t control = le::Get16(frame, 22);
    in_flight_[control] = InFlight{fid, reclaim, 0, rate, std::move(frame)};
    SendAttempt(control);
}

void Mac::SendAttempt(std::uint16_t sequence) {
    auto it = in_flight_.find(sequence);
    if (it == in_flight_.end() || !radio_) return;
    InFlight& f = it->second;
    // From the second attempt on, the retry bit lets the receiver recognise a duplicate whose
    // acknowledgement was lost.
    if (f.attempts > 0) f.frame[1] |= air::kRetry;
    const int attempt = ++f.attempts;
    const vm::Nanoseconds airtime = (f.frame.size() + 24) * 8 * 2000 / f.rate;
    radio_->Transmit(f.frame, f.rate);
    // An acknowledgement that never comes (no air, or a radio that does not answer) counts as
    // a missed one.
    Later(airtime + kAckWait, [this, sequence, attempt] {
        auto w = in_flight_.find(sequence);
        // Only the timer of the current attempt may report a loss. If attempt 1 was already
        // reported lost and attempt 2 is out, the first timer finds a count of 2 and does nothing.
        if (w != in_flight_.end() && w->second.attempts == attempt) Outcome(sequence, false);
    });
}

void Mac::OnTransmitted(const std::vector<std::uint8_t>& frame, bool acknowledged) {
    // Management frames sent through Send are not tracked in the in-flight table, so only data
    // frames go on to Outcome.
    if (frame.size() < air::kHeaderSize || (frame[0] & 0x0C) != air::kData) return;
    Outcome(le::Get16(frame, 22), acknowledged);
}

// Reached from the radio's report and from the time-out. The first final result erases the entry,
// so a later one finds nothing and the buffer is not completed twice.
void Mac::Outcome(std::uint16_t sequence, bool acknowledged) {
    auto it = in_flight_.find(sequence);
    if (it == in_flight_.end()) return;
    auto& t = chip_.tallies();
    // A copy, because the fields are still needed after the entry is erased.
    const InFlight f = it->second;
    // Failures of attempts 1 to 3 schedule another try; the fourth ends the frame.
    if (!acknowledged && f.attempts < kTransmitTries) {
        Later(kRetryGap, [this, sequence] { SendAttempt(sequence); });
        return;
    }
    in_flight_.erase(it);
    if (!acknowledged) {
        Add(t, kTxRetryLimitExceeded, 1);
        chip_.TransmitDone(f.fid, false, f.reclaim);
        return;
    }
    // Only delivered frames count here: two attempts are a single retry, three or four are
    // multiple, and success at the first try is neither.
    if (f.attempts == 2) Add(t, kTxSingleRetry, 1);
    if (f.attempts > 2) Add(t, kTxMultipleRetry, 1);
    chip_.TransmitDone(f.fid, true, f.reclaim);
}

// Lays out the receive descriptor followed by the body. Only the header is read from the frame's
// bytes; the body comes separately because it may have been decrypted or reassembled.
void Mac::ToHost(const RxFrame& frame, const std::vector<std::uint8_t>& body,
                 std::uint16_t status) {
    const auto& f = frame.bytes;
    std::vector<std::uint8_t> buf(kDescriptorSize + body.size(), 0);
    le::Write16(buf, 0, status);
    // Microseconds cut to 32 bits, so the stamp wraps after about 71.6 minutes.
    le::Write32(buf, 2, static_cast<std::uint32_t>(chip_.scheduler().Now() / vm::kMicrosecond));
    buf[6] = Level(frame.noise_dbm);
    buf[7] = Level(frame.signal_dbm);
    buf[8] = frame.rate;
    std::copy(f.begin(), f.begin() + 4, buf.begin() + 14);       // frame control, duration
    std::copy(f.begin() + 4, f.begin() + 24, buf.begin() + 18);  // addresses, sequence
    // A fourth address exists only when both distribution system bits are set, and only a frame of
    // 30 bytes or more can hold it.
    if ((f[1] & 3) == 3 && f.size() >= 30)
        std::copy(f.begin() + 24, f.begin() + 30, buf.begin() + 38);
    le::Write16(buf, 44, static_cast<std::uint16_t>(body.size()));
    const std::uint8_t ds = f[1] & 3;
    // The direction bits say which address field holds the real endpoints. In a frame from an
    // access point, the destination is address 1 at offset 4 and the source is address 3 at offset
    // 16.
    const air::MacAddress da = air::AddressAt(f, ds & air::kToDs ? 16 : 4);
    const air::MacAddress sa = air::AddressAt(f, ds & air::kFromDs ? 16 : 10);
    std::copy(da.begin(), da.end(), buf.begin() + 46);
    std::copy(sa.begin(), sa.end(), buf.begin() + 52);
    // The length appears again, high byte first, after destination and source, forming an
    // Ethernet-style header. A body of 300 bytes gives 01 2C here and 2C 01 at offset 44.
    buf[58] = static_cast<std::uint8_t>(body.size() >> 8);
    buf[59] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), buf.begin() + kDescriptorSize);
    chip_.PostReceive(std::move(buf));
}

void Mac::OnFrame(const RxFrame& frame) {
    const auto& f = frame.bytes;
    if (!chip_.Running() || f.size() < air::kHeaderSize || frame.channel != channel_) return;
    if (!enabled_ && !monitor_ && !scanning_) return;
    // Drops the version bits but keeps type and subtype; masking further with 0x0C leaves the
    // type, 0 for management and 8 for data.
    const std::uint8_t subtype = f[0] & 0xFC;
    if (f.size() - air::kHeaderSize > kMaxBody + 8) return;  // no buffer takes it
    const std::vector<std::uint8_t> raw(f.begin() + air::kHeaderSize, f.end());
    if (!frame.fcs_ok) {
        // A damaged frame is acted on by nobody. The chip counts it and hands a data frame for
        // this station (or every frame, in monitor mode) up with the bad-frame bit set.
        Add(chip_.tallies(), kRxFcsErrors, 1);
        const air::MacAddress a1 = air::AddressAt(f, 4);
        if (monitor_ ||
            (enabled_ && (subtype & 0x0C) == air::kData && (a1 == Own() || air::IsGroup(a1)))) {
            ToHost(frame, raw, kBadFrame);
        }
        return;
    }
    // Runs before the monitor and port checks, so networks are also collected in monitor mode and
    // during a scan with the port disabled.
    if ((subtype & 0x0C) == 0) Heard(frame, subtype);
    if (monitor_) {  // everything goes up raw, nothing is acted on
        ToHost(frame, raw, 0);
        return;
    }
    // A disabled port gets this far only while scanning, and Heard has already taken what a scan
    // needs.
    if (!enabled_) return;
    if ((subtype & 0x0C) == 0x08) {
        ReceiveData(frame);
    } else if ((subtype & 0x0C) == 0) {
        ReceiveManagement(frame, subtype);
    }
}

void Mac::Heard(const RxFrame& frame, std::uint8_t subtype) {
    if (subtype != air::kBeacon && subtype != air::kProbeResponse) return;
    const auto& f = frame.bytes;
    // The fixed part is 12 bytes: an 8-byte timestamp, the interval and the capability word.
    // Elements follow it.
    if (f.size() < air::kHeaderSize + 12) return;
    std::span<const std::uint8_t> body(f.begin() + air::kHeaderSize, f.end());
    BssInfo b;
    b.bssid = air::AddressAt(f, 16);
    // The timestamp was taken when the frame went out: add its time on the air (long preamble,
    // then the frame and its check sequence at its rate).
    b.tsf = (le::Get32(body, 0) | static_cast<std::uint64_t>(le::Get32(body, 4)) << 32) + 192 +
            (f.size() + 4) * 8 * 2 / std::max<std::uint8_t>(frame.rate, 1);
    b.interval = le::Get16(body, 8);
    b.capability = le::Get16(body, 10);
    const air::Elements elements = air::ParseElements(body.subspan(12));
    if (const air::Element* s = air::FindElement(elements, air::kEidSsid)) b.ssid = s->data;
    if (const air::Element* r = air::FindElement(elements, air::kEidRates)) b.rates = r->data;
    b.channel = frame.channel;
    // A frame can be heard on a channel next to its sender's, so the channel the network states
    // replaces the one it was received on.
    if (const air::Element* d = air::FindElement(elements, air::kEidDsParams);
        d && d->data.size() == 1)
        b.channel = d->data[0];
    if (const air::Element* i = air::FindElement(elements, air::kEidIbssParams);
        i && i->data.size() == 2)
        b.atim = static_cast<std::uint16_t>(i->data[0] | i->data[1] << 8);
    b.signal_dbm = frame.signal_dbm;
    b.noise_dbm = frame.noise_dbm;
    b.seen = chip_.scheduler().Now();
    if (state_ == State::kIbss && subtype == air::kBeacon) MaybeMerge(b);
    if (b.bssid == bssid_ &&
        (state_ == State::kJoined || state_ == State::kLost || state_ == State::kIbss)) {
        last_beacon_ = b.seen;
        signal_dbm_ = frame.signal_dbm;
        noise_dbm_ = frame.noise_dbm;
    }
    // The newest frame replaces the whole entry, so an element it lacks is not kept from an older
    // one. The move has to stay last, as the code above still reads b.
    heard_[b.bssid] = std::move(b);
}

void Mac::ReceiveData(const RxFrame& frame) {
    const auto& f = frame.bytes;
    const std::uint8_t ds = f[1] & 3;
    const air::MacAddress a1 = air::AddressAt(f, 4);
    const bool promiscuous = chip_.Config(kRecordPromiscuous) != 0;
    if (!(a1 == Own() || air::IsGroup(a1) || promiscuous)) return;
    // Each state accepts one kind of sender: joined takes only frames relayed by its own access
    // point, ad hoc only direct frames with its BSSID, and the mode without beacons direct frames
    // with any BSSID.
    if (state_ == State::kJoined) {
        if (ds != air::kFromDs || air::AddressAt(f, 10) != bssid_) return;
    } else if (state_ == State::kIbss) {
        if (ds != 0 || air::AddressAt(f, 16) != bssid_) return;
    } else if (state_ == State::kPseudo) {
        if (ds != 0) return;
    } else {
        return;
    }
    std::vector<std::uint8_t> body(f.begin() + air::kHeaderSize, f.end());
    if (body.size() > kMaxBody + 8) return;  // longer than any sealed frame the MAC takes
    auto& t = chip_.tallies();
    const std::uint16_t flags = chip_.Config(kRecordWepFlags);
    // The chip opens protected frames unless the host decrypts (0x80). The receive header
    // keeps the protected bit either way: it tells the host the frame came encrypted.
    const bool opened = (f[1] & air::kProtected) && !(flags & 0x80);
    Add(t, kRxFragments, 1);
    if (opened) {
        // The key number comes from the frame itself, not from the configured default. If
        // decryption fails, the frame is counted and dropped without reaching the host.
        auto plain = crypto::WepDecrypt(Key(crypto::BodyKeyId(body)), body);
        if (!plain) {
            Add(t, kRxWepUndecryptable, 1);
            return;
        }
        body = std::move(*plain);
    }
    // What the chip can read it reassembles; what the host decrypts goes up as it came.
    RxFrame whole = frame;
    if (opened || !(f[1] & air::kProtected)) {
        auto joined = defragmenter_.Take(f, std::move(body));
        // An empty result means that fragments are still outstanding, so nothing goes up yet.
        if (!joined) return;
        whole.bytes = std::move(joined->header);
        body = std::move(joined->body);
    }
    std::uint16_t status = 0;
    static constexpr std::uint8_t kRfc1042[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
    static constexpr std::uint8_t kTunnel[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8};
    // The two prefixes differ only in the last byte, 00 or F8, and set different status bits. A
    // body that is still encrypted cannot be compared and keeps status 0.
    if ((opened || !(f[1] & air::kProtected)) && body.size() >= 8) {
        if (std::equal(kRfc1042, kRfc1042 + 6, body.begin())) status = 0x2000;
        if (std::equal(kTunnel, kTunnel + 6, body.begin())) status = 0x4000;
    }
    // Counted once per reassembled frame, unlike the fragment tally: a unicast frame in three
    // pieces adds 3 there and 1 here.
    Add(t, air::IsGroup(a1) ? kRxMulticast : kRxUnicast, 1);
    Add(t, air::IsGroup(a1) ? kRxMulticastOctets : kRxUnicastOctets, body.size());
    if (state_ == State::kJoined) {
        signal_dbm_ = frame.signal_dbm;
        noise_dbm_ = frame.noise_dbm;
    }
    ToHost(whole, body, status);
}

void Mac::ReceiveManagement(const RxFrame& frame, std::uint8_t subtype) {
    const auto& f = frame.bytes;
    const air::MacAddress a1 = air::AddressAt(f, 4);
    const bool to_us = a1 == Own();
    const bool pass = chip_.Config(kRecordPassManagement) != 0;
    switch (subtype) {
        case air::kBeacon:
        case air::kProbeResponse:
            // Heard has already processed these frames; here they are only handed up when the host
            // asked for management frames. Probe responses meant for other stations are left out.
            if (pass && (subtype == air::kBeacon || to_us)) {
                ToHost(frame, std::vector<std::uint8_t>(f.begin() + air::kHeaderSize, f.end()), 0);
            }
            return;
        case air::kAuth:
            if (to_us) OnAuth(f);
            return;
        case air::kAssocResponse:
        case air::kReassocResponse:
            if (!to_us) return;
            if (pass)
                ToHost(frame, std::vector<std::uint8_t>(f.begin() + air::kHeaderSize, f.end()), 0);
            OnAssocResponse(f);
            return;
        case air::kDeauth:
        case air::kDisassoc:
            // Only the current access point can end the link, and only while joined. Leaving the
            // joined state makes Transmit discard frames at once, while the new search waits 100
            // ms.
            if (to_us && state_ == State::kJoined && air::AddressAt(f, 10) == bssid_) {
                state_ = State::kSearching;
                was_joined_ = false;
                Link(static_cast<std::uint16_t>(LinkStatus::kDisconnected));
                Later(100 * vm::kMillisecond, [this] { Search(); });
            }
            return;
        case air::kProbeRequest:
            // The destination is not checked, because probe requests are commonly broadcast.
            if (state_ == State::kIbss) AnswerProbe(f);
            return;
        default:
            return;
    }
}

}  // namespace sim::adapter
