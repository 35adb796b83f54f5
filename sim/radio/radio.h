// The seam between a station's radio and the air. The air (medium) hands each attached station a
// RadioPort to transmit through and delivers what the station hears to its RadioListener.
// Frames are 802.11 MAC frames as they go over the air, without the frame check sequence.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Rates in units of 500 kbit/s, as 802.11 rate elements carry them.
enum Rate : std::uint8_t { kRate1M = 2, kRate2M = 4, kRate5_5M = 11, kRate11M = 22 };

struct RxFrame {
    std::vector<std::uint8_t> bytes;
    bool fcs_ok = true;  // false: damaged on the way (its frame check sequence fails)
    std::uint8_t channel = 0;
    std::uint8_t rate = kRate1M;
    std::int8_t signal_dbm = -50;
    std::int8_t noise_dbm = -95;
};

class RadioListener {
  public:
    virtual ~RadioListener() = default;
    virtual void OnFrame(const RxFrame& frame) = 0;
    // The address this radio acknowledges unicast frames to; listeners that only listen have
    // none and acknowledge nothing.
    virtual std::optional<std::array<std::uint8_t, 6>> AcknowledgedAddress() const {
        return std::nullopt;
    }
    // A unicast frame this radio sent has ended: its addressee acknowledged it, or not.
    virtual void OnTransmitted(const std::vector<std::uint8_t>& frame, bool acknowledged) {
        (void)frame;
        (void)acknowledged;
    }
};

class RadioPort {
  public:
    virtual ~RadioPort() = default;
    // Sends a frame on the port's current channel. It reaches the other radios on that channel
    // after its airtime at `rate`.
    virtual void Transmit(std::vector<std::uint8_t> frame, std::uint8_t rate) = 0;
    virtual void SetChannel(std::uint8_t channel) = 0;  // 1..14
    virtual std::uint8_t Channel() const = 0;
};

}  // namespace sim
