// The radio side of the station firmware: port enable and disable in the three port types,
// scanning, joining an infrastructure network (probe, authenticate, associate), creating or
// joining an ad hoc network, link supervision, the data path between frame buffers and the
// radio, monitor mode, the chip's own WEP and the tallies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/scheduler.h"
#include "sim/adapter/chip/defragmenter.h"
#include "sim/air/frame.h"
#include "sim/radio/radio.h"

namespace sim::adapter {

class Chip;

// A network heard on the air.
struct BssInfo {
    air::MacAddress bssid{};
    std::vector<std::uint8_t> ssid;
    std::uint8_t channel = 0;
    std::int8_t signal_dbm = -100;
    std::int8_t noise_dbm = -95;
    std::uint16_t interval = 100;
    std::uint16_t capability = 0;
    std::uint16_t atim = 0;
    std::vector<std::uint8_t> rates;
    std::uint64_t tsf = 0;  // the timestamp of what was heard
    vm::Nanoseconds seen = 0;
};

class Mac {
  public:
    enum class State {
        kIdle,
        kSearching,
        kAuthenticating,
        kAssociating,
        kJoined,
        kLost,
        kIbss,
        kPseudo
    };

    explicit Mac(Chip& chip) : chip_(chip) {}

    void AttachRadio(RadioPort* port) { radio_ = port; }
    void Reset();  // initialise: port disabled, everything forgotten
    std::uint16_t EnablePort();
    std::uint16_t DisablePort();
    std::uint16_t Monitor(bool on);
    void Transmit(std::uint16_t fid, bool reclaim);
    void ReportTallies();
    void ConfigChanged(std::uint16_t id);
    void OnFrame(const RxFrame& frame);
    void OnTransmitted(const std::vector<std::uint8_t>& frame, bool acknowledged);
    air::MacAddress OwnAddress() const { return Own(); }

    // Status records.
    std::uint16_t CurrentChannel() const { return channel_; }
    const air::MacAddress& Bssid() const { return bssid_; }
    std::vector<std::uint16_t> CommsQuality() const;
    std::uint16_t CurrentRateMask() const { return rate_mask_; }
    std::int16_t SignalDbm() const { return signal_dbm_; }
    std::uint16_t CurrentAuth() const { return auth_alg_; }

    State state() const { return state_; }
    bool enabled() const { return enabled_; }
    bool monitor() const { return monitor_; }
    const std::map<air::MacAddress, BssInfo>& heard() const { return heard_; }

  private:
    using Done = std::function<void(const std::vector<BssInfo>&)>;
    air::MacAddress Own() const;
    // A management frame from this station (sequence numbered when sent).
    std::vector<std::uint8_t> Management(std::uint8_t type, const air::MacAddress& da,
                                         const air::MacAddress& bssid,
                                         std::span<const std::uint8_t> body) const;
    void Send(std::vector<std::uint8_t> frame);
    void SetChannel(std::uint8_t channel);
    std::vector<std::uint8_t> Ssid(std::uint16_t record) const;
    std::vector<std::uint8_t> Key(int index) const;
    void Later(vm::Nanoseconds delay, std::function<void()> fn);
    void Link(std::uint16_t status);
    void Heard(const RxFrame& frame, std::uint8_t subtype);
    void ToHost(const RxFrame& frame, const std::vector<std::uint8_t>& body, std::uint16_t status);
    void ReceiveData(const RxFrame& frame);
    void ReceiveManagement(const RxFrame& frame, std::uint8_t subtype);
    const char* DescriptorFault(const std::vector<std::uint8_t>& buf) const;
    std::uint32_t NextIv(std::uint16_t flags);
    static std::vector<std::uint8_t> Seal(const std::vector<std::uint8_t>& key, int key_id,
                                          std::uint32_t iv, std::span<const std::uint8_t> plain);

    // mac_join.cpp
    void Scan(std::uint16_t channel_mask, std::vector<std::uint8_t> ssid, Done done);
    void ScanStep();
    void HostScan();
    void Search();
    void Authenticate(std::size_t candidate, std::uint16_t alg);
    void Associate();
    void Handshake(std::vector<std::uint8_t> frame);  // sends and retries until answered
    void HandshakeTimeout(std::uint64_t step);
    void JoinFailed();
    void OnAuth(const std::vector<std::uint8_t>& frame);
    void OnAssocResponse(const std::vector<std::uint8_t>& frame);
    void Supervise();
    void StartIbss();
    std::uint64_t Tsf() const;
    void MaybeMerge(const BssInfo& heard);
    void Beacon();
    void AnswerProbe(const std::vector<std::uint8_t>& frame);
    std::vector<std::uint8_t> BeaconBody() const;

    Chip& chip_;
    RadioPort* radio_ = nullptr;
    std::uint64_t epoch_ = 0;  // bumped on reset/disable so stale timers do nothing
    bool enabled_ = false;
    bool monitor_ = false;
    State state_ = State::kIdle;
    std::uint16_t port_type_ = 1;
    std::uint8_t channel_ = 1;
    air::MacAddress bssid_{};
    air::MacAddress last_ap_{};
    bool was_joined_ = false;
    std::uint16_t auth_alg_ = 0;
    std::uint16_t rate_mask_ = 0;
    std::int16_t signal_dbm_ = -100;
    std::int16_t noise_dbm_ = -95;
    std::uint16_t sequence_ = 0;
    std::uint32_t iv_ = 0x000100;
    std::uint16_t iv_uses_ = 0;
    std::map<air::MacAddress, BssInfo> heard_;
    Defragmenter defragmenter_;

    // The scan engine (host scans and searches share it).
    bool scanning_ = false;
    std::vector<std::uint8_t> scan_channels_;
    std::size_t scan_index_ = 0;
    std::vector<std::uint8_t> scan_ssid_;
    std::uint8_t scan_home_ = 1;
    vm::Nanoseconds scan_started_ = 0;
    std::vector<Done> scan_waiting_;

    // Joining.
    std::vector<BssInfo> candidates_;
    std::size_t candidate_ = 0;
    BssInfo target_;
    int tries_ = 0;
    std::uint64_t step_ = 0;  // identifies the handshake step a time-out belongs to
    vm::Nanoseconds last_beacon_ = 0;
    vm::Nanoseconds ibss_start_ = 0;  // the IBSS's timer (TSF) counts from here
    bool reassociate_ = false;
    std::vector<std::uint8_t> pending_;  // the handshake frame awaiting an answer

    // Unicast data frames awaiting their acknowledgement, by sequence control.
    struct InFlight {
        std::uint16_t fid = 0;
        bool reclaim = false;
        int attempts = 0;
        std::uint8_t rate = 0;
        std::vector<std::uint8_t> frame;
    };
    std::map<std::uint16_t, InFlight> in_flight_;
    void SendAttempt(std::uint16_t sequence);
    void Outcome(std::uint16_t sequence, bool acknowledged);
};

}  // namespace sim::adapter
