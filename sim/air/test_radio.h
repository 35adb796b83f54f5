// A radio for tests: it sends frames it is given, records everything it hears, and can act as a
// plain station (scan, authenticate, associate, send and receive data under its own security)
// or, with from-DS addressing, as the access point side of an exchange.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/air/air_station.h"
#include "sim/air/security.h"

namespace sim::air {

// How a data frame is addressed.
enum class DsMode : std::uint8_t {
    kAdhoc,   // DA, SA, BSSID
    kToAp,    // BSSID, SA, DA
    kFromAp,  // DA, BSSID, SA
};

struct ScanEntry {
    MacAddress bssid{};
    std::string ssid;
    std::uint8_t channel = 0;  // from the DS parameter element, else the channel heard on
    int signal_dbm = 0;
    int noise_dbm = 0;
    std::uint16_t capability = 0;
    std::uint16_t interval_tu = 0;
    Elements elements;
};

class TestRadio : public AirStation {
  public:
    TestRadio(Medium& medium, std::string name, const MacAddress& address, std::uint8_t channel);

    void Send(const Bytes& frame, std::uint8_t rate = kRate11M) { port_->Transmit(frame, rate); }
    void Tune(std::uint8_t channel) { port_->SetChannel(channel); }

    LinkSecurity& security() { return security_; }
    void Secure(SecurityConfig config, KeyRole role) {
        security_.Configure(std::move(config), role);
    }

    // Sends an Ethernet payload as a data frame under this radio's security.
    void SendData(DsMode mode, const MacAddress& bssid, const MacAddress& da,
                  std::uint16_t ether_type, ByteView payload, std::uint8_t rate = kRate11M,
                  std::optional<MacAddress> sa = std::nullopt);
    // Sends an MSDU as it is (an EAPOL frame, say), unprotected.
    void SendRawMsdu(DsMode mode, const MacAddress& bssid, const MacAddress& da, ByteView msdu);

    struct Heard {
        RxFrame frame;
        vm::Nanoseconds at = 0;
    };
    const std::vector<Heard>& heard() const { return heard_; }
    void ClearHeard() { heard_.clear(); }

    // Data frames addressed to this radio (or to a group), after its security looked at them.
    struct Received {
        RxStatus status = RxStatus::kOk;
        DataAddresses addresses;
        std::optional<EthernetFrame> ethernet;  // when accepted and LLC/SNAP framed
    };
    const std::vector<Received>& received() const { return received_; }

    // Active scan: on each channel a broadcast probe request, then `dwell` of listening.
    std::vector<ScanEntry> Scan(const std::vector<std::uint8_t>& channels,
                                vm::Nanoseconds dwell = 30 * vm::kMillisecond);

    // Station side of authentication and association; each runs the machine until the answer
    // comes (or 100 ms pass) and returns the status code (nothing when no answer came).
    std::optional<std::uint16_t> Authenticate(const MacAddress& bssid, std::uint16_t algorithm,
                                              const Bytes& wep_key = {}, std::uint8_t key_id = 0);
    std::optional<std::uint16_t> Associate(const MacAddress& bssid, const std::string& ssid,
                                           const Elements& extra = {}, bool reassoc = false);
    void SendManagement(std::uint8_t type, const MacAddress& bssid, const Bytes& body);
    // Association requests claim privacy when the radio's security protects, or when told to
    // (a WPA station before it has its keys).
    void ClaimPrivacy(bool claim) { claim_privacy_ = claim; }

    void OnFrame(const RxFrame& frame) override;

  private:
    std::optional<Header> WaitFor(std::uint8_t type, const MacAddress& from, Bytes* body);

    LinkSecurity security_;
    std::vector<Heard> heard_;
    std::vector<Received> received_;
    std::uint32_t wep_iv_ = 0x000100;
    bool claim_privacy_ = false;
};

}  // namespace sim::air
