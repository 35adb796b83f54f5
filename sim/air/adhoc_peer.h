// An ad hoc (IBSS) peer: it looks for a network with its SSID on its channel and joins it, or
// creates one; it sends beacons with its ATIM window, answers probes, exchanges data under its
// security (none, WEP, or TKIP with a group key), and answers ARP and ping when it has an address.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/air/air_station.h"
#include "sim/air/ip_host.h"
#include "sim/air/security.h"

namespace sim::air {

struct AdhocPeerConfig {
    std::string name = "peer";
    MacAddress address{0x02, 0x00, 0x00, 0x00, 0x02, 0x00};
    std::string ssid = "velor-adhoc";
    std::uint8_t channel = 11;
    std::uint16_t beacon_interval_tu = 100;
    std::uint16_t atim_window_tu = 0;
    std::vector<std::uint8_t> rates{kRate1M, kRate2M, kRate5_5M, kRate11M};
    SecurityConfig security;
    std::optional<MacAddress> bssid;  // the BSSID to create with; derived from the address if not
    std::optional<Ipv4> ip;
    // Data frames whose MPDU (header, body and FCS) would be longer go out in fragments.
    std::uint16_t fragmentation_threshold = kNoFragmentation;
};

class AdhocPeer : public AirStation {
  public:
    AdhocPeer(Medium& medium, AdhocPeerConfig config);

    // Listens (and probes) for two beacon intervals, then joins what it heard or creates.
    void Start();
    void Stop();

    enum class State { kIdle, kSearching, kJoined, kCreated };
    State state() const { return state_; }
    const MacAddress& bssid() const { return bssid_; }
    const AdhocPeerConfig& config() const { return config_; }
    LinkSecurity& security() { return security_; }

    void SendData(const MacAddress& da, std::uint16_t ether_type, ByteView payload);
    // Accepted data frames, as Ethernet frames.
    const std::vector<EthernetFrame>& received() const { return received_; }
    std::uint64_t BeaconsSent() const { return beacons_; }
    // Times this peer left its IBSS for an older one with the same SSID.
    std::uint64_t Merges() const { return merges_; }

    void OnFrame(const RxFrame& frame) override;

  private:
    BeaconBody MakeBeacon() const;
    void SendBeacon();
    void FinishSearch();

    AdhocPeerConfig config_;
    LinkSecurity security_;
    State state_ = State::kIdle;
    MacAddress bssid_{};
    std::optional<MacAddress> heard_bssid_;
    std::uint64_t heard_tsf_ = 0;
    vm::Nanoseconds ibss_start_ = 0;  // the IBSS's timer (TSF) counts from here
    std::uint64_t merges_ = 0;
    std::uint64_t Tsf() const;
    void MaybeMerge(const Header& h, const BeaconBody& beacon);
    std::vector<EthernetFrame> received_;
    std::uint64_t beacons_ = 0;
};

}  // namespace sim::air
