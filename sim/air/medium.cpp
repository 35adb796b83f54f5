/*
 * Carries frames between radios by turning each transmission into one scheduler event at the time
 * its airtime ends. A radio's port calls Transmit, which queues the frame behind the last one on
 * its channel, and the event calls Deliver, which shows it to the taps and then to each radio
 * tuned there. Link levels are looked up by radio name at delivery, so a change made while a frame
 * is in flight still affects it. Radio ids tie ports and queued frames to entries in `radios_`,
 * and listeners may change that map during delivery.
 */
#include "sim/air/medium.h"

#include <algorithm>

namespace sim::air {

// Gap left between two frames on one channel (DIFS of the DSSS PHY).
constexpr vm::Nanoseconds kInterframeGap = 50 * vm::kMicrosecond;

// Port and medium may go in either order: the port's destructor detaches its radio, and the
// medium's destructor orphans the ports that remain. An orphaned port ignores calls and reports
// channel 0.
class Medium::Port : public RadioPort {
  public:
    Port(Medium* medium, std::uint32_t id) : medium_(medium), id_(id) {}
    ~Port() override {
        if (medium_) medium_->Detach(id_);
    }
    void Transmit(std::vector<std::uint8_t> frame, std::uint8_t rate) override {
        if (medium_) medium_->Transmit(id_, std::move(frame), rate);
    }
    void SetChannel(std::uint8_t channel) override {
        if (medium_ && channel >= 1 && channel <= 14) medium_->radios_[id_].channel = channel;
    }
    std::uint8_t Channel() const override {
        if (!medium_) return 0;
        auto it = medium_->radios_.find(id_);
        return it == medium_->radios_.end() ? 0 : it->second.channel;
    }
    void Orphan() { medium_ = nullptr; }

  private:
    Medium* medium_;
    std::uint32_t id_;
};

Medium::Medium(vm::Scheduler& scheduler, std::uint64_t seed)
    : scheduler_(scheduler), random_(seed) {}

Medium::~Medium() {
    // Queued events hold `this`, so they must not run once the medium is gone.
    for (auto& [serial, event] : pending_) scheduler_.Cancel(event);
    for (auto& [id, radio] : radios_) radio.port->Orphan();
}

std::unique_ptr<RadioPort> Medium::Attach(std::string name, RadioListener& listener,
                                          std::uint8_t channel) {
    const std::uint32_t id = next_id_++;
    auto port = std::make_unique<Port>(this, id);
    radios_[id] = Radio{std::move(name), &listener,
                        static_cast<std::uint8_t>(std::clamp<int>(channel, 1, 14)), port.get()};
    return port;
}

// Frames the radio has already queued are still delivered, because their events carry its name.
// Only its OnTransmitted call falls away.
void Medium::Detach(std::uint32_t id) {
    radios_.erase(id);
}

bool Medium::IsAttached(std::string_view name) const {
    return std::any_of(radios_.begin(), radios_.end(),
                       [&](const auto& entry) { return entry.second.name == name; });
}

// Sorting the names gives both directions of a link the same entry: ("b", "a") and ("a", "b") both
// become {"a", "b"}.
Medium::LinkKey Medium::KeyOf(const std::string& a, const std::string& b) {
    return a < b ? LinkKey{a, b} : LinkKey{b, a};
}

void Medium::SetTransmitLevel(const std::string& radio, int signal_dbm) {
    transmit_level_[radio] = signal_dbm;
}

void Medium::SetLink(const std::string& a, const std::string& b, const LinkLevels& levels) {
    links_[KeyOf(a, b)] = levels;
}

void Medium::SetLinkInRange(const std::string& a, const std::string& b, bool in_range) {
    auto key = KeyOf(a, b);
    auto it = links_.find(key);
    if (it == links_.end()) {
        LinkLevels levels;
        // Keep the level the link had by default, so coming back restores it.
        auto level = transmit_level_.find(a);
        if (level != transmit_level_.end()) levels.signal_dbm = level->second;
        it = links_.emplace(key, levels).first;
    }
    it->second.in_range = in_range;
}

void Medium::SetRadioInRange(const std::string& radio, bool in_range) {
    if (in_range) {
        out_of_range_.erase(radio);
    } else {
        out_of_range_.insert(radio);
    }
}

LinkLevels Medium::Levels(const std::string& from, const std::string& to) const {
    LinkLevels levels;
    auto link = links_.find(KeyOf(from, to));
    if (link != links_.end()) {
        levels = link->second;
    } else {
        auto level = transmit_level_.find(from);
        if (level != transmit_level_.end()) levels.signal_dbm = level->second;
    }
    // This is applied to the copy being returned, so a link's own flag is unchanged when the radio
    // comes back.
    if (out_of_range_.count(from) || out_of_range_.count(to)) levels.in_range = false;
    return levels;
}

void Medium::RemoveTap(AirTap* tap) {
    std::erase(taps_, tap);
}

bool Medium::ValidRate(std::uint8_t rate) {
    return rate == kRate1M || rate == kRate2M || rate == kRate5_5M || rate == kRate11M;
}

vm::Nanoseconds Medium::Airtime(std::size_t bytes, std::uint8_t rate) {
    if (!ValidRate(rate)) rate = kRate1M;
    // 192 us of preamble and PLCP header at 1 Mbit/s, then the MPDU and its FCS at `rate`
    // (bits / (rate / 2) Mbit/s = bits * 2000 / rate ns).
    const vm::Nanoseconds bits = (bytes + 4) * 8;
    // Adding `rate - 1` rounds up to a whole nanosecond. For 100 bytes, 104 * 8 = 832 bits at rate
    // 2 take 832000 ns, or 1.024 ms with the preamble; at rate 11 the bits take 151273 ns.
    return 192 * vm::kMicrosecond + (bits * 2000 + rate - 1) / rate;
}

void Medium::Transmit(std::uint32_t id, std::vector<std::uint8_t> frame, std::uint8_t rate) {
    auto it = radios_.find(id);
    if (it == radios_.end() || frame.empty()) return;
    if (!ValidRate(rate)) rate = kRate1M;
    // The channel is fixed here, so retuning afterwards does not move a frame that is waiting.
    const std::uint8_t channel = it->second.channel;
    ++frames_sent_;

    // One frame at a time per channel: a frame waits until the one before it has ended, unless
    // that wait is longer than any station would hold a frame.
    const vm::Nanoseconds now = scheduler_.Now();
    vm::Nanoseconds start = now;
    // Zero marks a channel not used yet, whose first frame needs no gap. Otherwise, with the
    // channel busy until 1000 us, a frame handed over at 900 us starts at 1050 us.
    if (busy_until_[channel] + kInterframeGap > start && busy_until_[channel] != 0) {
        start = busy_until_[channel] + kInterframeGap;
    }
    // Returning before `busy_until_` moves keeps a dropped frame from lengthening the queue. It
    // still counts as sent, and its sender gets no OnTransmitted.
    if (start - now > kMaxChannelWait) {
        ++frames_dropped_;
        return;
    }
    const vm::Nanoseconds end = start + Airtime(frame.size(), rate);
    busy_until_[channel] = end;

    const std::uint64_t serial = next_serial_++;
    auto event = scheduler_.At(
        end, vm::EventKind::Device,
        [this, serial, from = it->second.name, id, channel, rate, start, bytes = std::move(frame)] {
            Deliver(serial, from, id, channel, rate, start, bytes);
        });
    pending_[serial] = event;
}

void Medium::Deliver(std::uint64_t serial, const std::string& from, std::uint32_t from_id,
                     std::uint8_t channel, std::uint8_t rate, vm::Nanoseconds start,
                     const std::vector<std::uint8_t>& frame) {
    pending_.erase(serial);
    AirFrame air;
    air.start = start;
    air.end = scheduler_.Now();
    air.channel = channel;
    air.rate = rate;
    auto level = transmit_level_.find(from);
    air.signal_dbm = level == transmit_level_.end() ? -50 : level->second;
    air.noise_dbm = kDefaultNoiseDbm;
    air.transmitter = from;
    air.bytes = &frame;
    // Walking a copy lets a tap add or remove taps from OnAir. `air` only borrows the name and
    // bytes, so a tap that keeps them must copy them.
    for (AirTap* tap : std::vector<AirTap*>(taps_)) tap->OnAir(air);

    // Listeners may attach, detach or transmit while they hear the frame: walk a snapshot.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, radio] : radios_) {
        if (id != from_id && radio.channel == channel) ids.push_back(id);
    }
    // A unicast data or management frame is acknowledged by its addressee when it arrives whole.
    const bool unicast = frame.size() >= 10 && (frame[0] & 0x0C) != 0x04 && (frame[4] & 1) == 0;
    bool acknowledged = false;
    for (std::uint32_t id : ids) {
        // Looked up again for each id, since an earlier listener may have detached or retuned this
        // radio.
        auto it = radios_.find(id);
        if (it == radios_.end() || it->second.channel != channel) continue;
        const LinkLevels levels = Levels(from, it->second.name);
        if (!levels.in_range || levels.signal_dbm < kSensitivityDbm) continue;
        // A random number is drawn only when the link has some loss, so turning loss on for one
        // link shifts the draws that follow on others.
        if (levels.loss > 0.0 && uniform_(random_) < levels.loss) {
            ++frames_lost_;
            continue;
        }
        RxFrame rx;
        rx.bytes = frame;
        if (levels.corruption > 0.0 && uniform_(random_) < levels.corruption) {
            rx.fcs_ok = false;
            // Changes the receiver's own copy, so other radios still get the frame intact.
            // Transmit refuses empty frames, so there is a last byte.
            rx.bytes.back() ^= 0x5A;
        }
        if (unicast && rx.fcs_ok) {
            const auto own = it->second.listener->AcknowledgedAddress();
            acknowledged =
                acknowledged || (own && std::equal(own->begin(), own->end(), frame.begin() + 4));
        }
        rx.channel = channel;
        rx.rate = rate;
        rx.signal_dbm = static_cast<std::int8_t>(std::clamp(levels.signal_dbm, -128, 127));
        rx.noise_dbm = static_cast<std::int8_t>(std::clamp(levels.noise_dbm, -128, 127));
        // Counts receptions rather than frames, damaged ones included: one broadcast heard by
        // three radios adds 3.
        ++frames_delivered_;
        it->second.listener->OnFrame(rx);
    }
    if (!unicast) return;
    // The sender may have detached while the listeners ran, so it is looked up only now.
    if (auto sender = radios_.find(from_id); sender != radios_.end())
        sender->second.listener->OnTransmitted(frame, acknowledged);
}

}  // namespace sim::air
