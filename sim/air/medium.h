// The air: radios tuned to channels 1..14, frames delivered to every other radio on the channel
// once their airtime has passed, with per-link signal, noise and loss.
//
// One frame is on a channel at a time; a frame handed over while the channel is busy waits its
// turn. A channel asked for more airtime than it has (many access points with short beacon
// intervals) would make that wait grow without end, so a frame that cannot start within
// kMaxChannelWait is dropped, as a station drops a frame it could not get onto the air. That
// bounds what the medium holds to one wait's worth of frames per channel.
//
// Radios are known by name so that link levels and range changes can be set (by a scenario)
// before the radio attaches. Time is the machine's virtual time; losses come from a seeded
// generator, so a run repeats exactly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine/scheduler.h"
#include "sim/radio/radio.h"

namespace sim::air {

struct LinkLevels {
    int signal_dbm = -50;
    int noise_dbm = -95;
    double loss = 0.0;        // probability that a frame on this link is lost
    double corruption = 0.0;  // probability that it arrives damaged (bad frame check sequence)
    bool in_range = true;
};

// A frame as it went over the air, for taps such as the capture.
struct AirFrame {
    vm::Nanoseconds start = 0;
    vm::Nanoseconds end = 0;
    std::uint8_t channel = 0;
    std::uint8_t rate = kRate1M;
    int signal_dbm = -50;
    int noise_dbm = -95;
    std::string_view transmitter;
    const std::vector<std::uint8_t>* bytes = nullptr;
};

class AirTap {
  public:
    virtual ~AirTap() = default;
    virtual void OnAir(const AirFrame& frame) = 0;
};

class Medium {
  public:
    // Frames heard below this level are not received at all.
    static constexpr int kSensitivityDbm = -92;
    static constexpr int kDefaultNoiseDbm = -95;
    // Longest a frame waits for its channel before it is dropped.
    static constexpr vm::Nanoseconds kMaxChannelWait = 100 * vm::kMillisecond;

    explicit Medium(vm::Scheduler& scheduler, std::uint64_t seed = 1);
    ~Medium();
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    // Attaches a radio. The port detaches when destroyed; it may outlive the medium (it then
    // transmits into nothing).
    std::unique_ptr<RadioPort> Attach(std::string name, RadioListener& listener,
                                      std::uint8_t channel);

    // The level other radios hear this radio at, unless a link says otherwise.
    void SetTransmitLevel(const std::string& radio, int signal_dbm);
    // Levels of the link between two radios (both directions).
    void SetLink(const std::string& a, const std::string& b, const LinkLevels& levels);
    void SetLinkInRange(const std::string& a, const std::string& b, bool in_range);
    // Takes a radio out of range of every other radio, or brings it back.
    void SetRadioInRange(const std::string& radio, bool in_range);
    LinkLevels Levels(const std::string& from, const std::string& to) const;

    void AddTap(AirTap* tap) { taps_.push_back(tap); }
    void RemoveTap(AirTap* tap);

    // Airtime of a frame of `bytes` (FCS added) at `rate` with the long preamble.
    static vm::Nanoseconds Airtime(std::size_t bytes, std::uint8_t rate);
    static bool ValidRate(std::uint8_t rate);

    vm::Scheduler& scheduler() { return scheduler_; }
    std::uint64_t FramesSent() const { return frames_sent_; }
    std::uint64_t FramesDelivered() const { return frames_delivered_; }
    std::uint64_t FramesLost() const { return frames_lost_; }
    // Frames dropped because their channel stayed busy for longer than kMaxChannelWait.
    std::uint64_t FramesDropped() const { return frames_dropped_; }
    // Frames handed over and still in flight (neither delivered nor dropped).
    std::size_t FramesInFlight() const { return pending_.size(); }
    bool IsAttached(std::string_view name) const;

  private:
    class Port;
    friend class Port;
    struct Radio {
        std::string name;
        RadioListener* listener = nullptr;
        std::uint8_t channel = 1;
        Port* port = nullptr;
    };
    using LinkKey = std::pair<std::string, std::string>;
    static LinkKey KeyOf(const std::string& a, const std::string& b);

    void Transmit(std::uint32_t id, std::vector<std::uint8_t> frame, std::uint8_t rate);
    void Deliver(std::uint64_t serial, const std::string& from, std::uint32_t from_id,
                 std::uint8_t channel, std::uint8_t rate, vm::Nanoseconds start,
                 const std::vector<std::uint8_t>& frame);
    void Detach(std::uint32_t id);

    vm::Scheduler& scheduler_;
    std::mt19937_64 random_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
    std::map<std::uint32_t, Radio> radios_;
    std::uint32_t next_id_ = 1;
    std::map<LinkKey, LinkLevels> links_;
    std::map<std::string, int> transmit_level_;
    std::set<std::string> out_of_range_;
    std::vector<AirTap*> taps_;
    std::vector<vm::Nanoseconds> busy_until_ = std::vector<vm::Nanoseconds>(15, 0);
    std::map<std::uint64_t, vm::Scheduler::EventId> pending_;
    std::uint64_t next_serial_ = 1;
    std::uint64_t frames_sent_ = 0;
    std::uint64_t frames_delivered_ = 0;
    std::uint64_t frames_lost_ = 0;
    std::uint64_t frames_dropped_ = 0;
};

}  // namespace sim::air
