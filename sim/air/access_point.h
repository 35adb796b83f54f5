// An access point: beacons, probe responses, open and shared-key authentication, association
// and reassociation, deauthentication and disassociation, and a bridge between its stations and
// a wired host, with the security of its configuration (none, WEP, or WPA with TKIP).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/air/air_station.h"
#include "sim/air/security.h"
#include "sim/air/wired_host.h"
#include "sim/air/wpa_authenticator.h"

namespace sim::air {

struct AccessPointConfig {
    std::string name = "ap";
    MacAddress bssid{0x02, 0x00, 0x00, 0x00, 0x01, 0x00};
    std::string ssid = "velor-lab";
    bool hidden = false;  // beacons carry an empty SSID; only directed probes are answered
    std::uint8_t channel = 6;
    std::uint16_t beacon_interval_tu = 100;
    std::uint16_t extra_capability = 0;  // bits beyond ESS and privacy (short preamble, ...)
    std::vector<std::uint8_t> supported_rates{kRate1M, kRate2M, kRate5_5M, kRate11M};
    std::vector<std::uint8_t> basic_rates{kRate1M, kRate2M};
    SecurityConfig security;
    bool open_auth = true;
    bool shared_auth = false;  // needs WEP keys
    // WPA element data (after id and length). Empty with TKIP: the standard TKIP / PSK element.
    Bytes wpa_element;
    std::uint32_t seed = 1;  // challenge texts
    // Data frames whose MPDU (header, body and FCS) would be longer go out in fragments.
    std::uint16_t fragmentation_threshold = kNoFragmentation;
    // WPA with a pre-shared key: with a pass phrase the access point runs TKIP with keys from
    // the handshakes (the keys in `security` are not used) and rekeys the group every interval.
    std::string passphrase;
    vm::Nanoseconds group_rekey_interval = 0;
};

// The standard WPA element data for TKIP group and pairwise ciphers; `psk` picks the key
// management suite (2, pre-shared key) over 1 (802.1X).
Bytes StandardWpaElement(bool psk = true);

class AccessPoint : public AirStation {
  public:
    AccessPoint(Medium& medium, AccessPointConfig config);

    const AccessPointConfig& config() const { return config_; }
    const MacAddress& bssid() const { return config_.bssid; }

    // Beacons every interval from now on, the first one after a random-free fixed offset.
    void Start();
    // What the access point does with stations, in words, for the lab's timeline.
    void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
    void Stop();
    void ConnectWired(WiredHost& host);

    struct Station {
        MacAddress address{};
        bool authenticated = false;
        bool associated = false;
        bool reassociated = false;
        std::uint16_t aid = 0;
        Elements request_elements;  // of the last (re)association request
        Bytes challenge;            // shared key authentication in progress
    };
    const Station* FindStation(const MacAddress& address) const;
    std::size_t AssociatedCount() const;

    void Deauthenticate(const MacAddress& station, std::uint16_t reason);
    void Disassociate(const MacAddress& station, std::uint16_t reason);
    // Sends an Ethernet frame from the wired side into the cell.
    void SendDownlink(const EthernetFrame& frame);
    // Sends an associated station a data frame under its TKIP key whose Michael MIC is wrong;
    // false (nothing sent) without TKIP or without such a station.
    bool SendWithBadMic(const MacAddress& station);
    // Tests put themselves between the authenticator and the air: each EAPOL frame it sends to
    // a station goes out as the frames `tamper` returns (none, changed, several, held back).
    using EapolTamper = std::function<std::vector<Bytes>(const MacAddress&, const Bytes&)>;
    void SetEapolTamper(EapolTamper tamper) { tamper_ = std::move(tamper); }

    LinkSecurity& security() { return security_; }
    // The handshakes of a WPA-PSK access point; null for any other.
    WpaAuthenticator* wpa() { return wpa_.get(); }
    struct Counters {
        std::uint64_t beacons = 0;
        std::uint64_t probe_responses = 0;
        std::uint64_t auth_refused = 0;
        std::uint64_t assoc_refused = 0;
        std::uint64_t to_wire = 0;
        std::uint64_t from_wire = 0;
        std::uint64_t relayed = 0;
        std::uint64_t dropped = 0;
    };
    const Counters& counters() const { return counters_; }

    void OnFrame(const RxFrame& frame) override;

  private:
    void Trace(const std::string& text) const {
        if (trace_) trace_(text);
    }
    std::function<void(const std::string&)> trace_;
    BeaconBody MakeBeacon(bool for_probe) const;
    void SendBeacon();
    void OnProbe(const Header& h, ByteView body);
    void OnAuth(const Header& h, ByteView body);
    void OnAssoc(const Header& h, ByteView body, bool reassoc);
    void OnData(const Header& h, ByteView body);
    void SendManagement(std::uint8_t type, const MacAddress& to, const Bytes& body);
    void SendAuth(const MacAddress& to, std::uint16_t algorithm, std::uint16_t transaction,
                  std::uint16_t status, const Elements& elements = {});
    void SendData(const MacAddress& ra, const MacAddress& da, const MacAddress& sa,
                  const EthernetFrame& frame);
    void StartWpa();
    void Forget(const MacAddress& station);
    // Whether data may pass to or from the station: always, unless a handshake has yet to
    // authorise it.
    bool PortOpen(const MacAddress& station) const { return !wpa_ || wpa_->Authorised(station); }

    AccessPointConfig config_;
    LinkSecurity security_;
    std::map<MacAddress, Station> stations_;
    std::uint16_t next_aid_ = 1;
    WiredHost* wired_ = nullptr;
    bool running_ = false;
    std::mt19937 random_;
    Counters counters_;
    std::unique_ptr<WpaAuthenticator> wpa_;
    EapolTamper tamper_;
};

}  // namespace sim::air
