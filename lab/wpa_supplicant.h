// The lab's supplicant: a stand-in for the system's wireless configuration service, outside the
// product. It asks the driver for WPA-PSK with TKIP on a network through the standard 802.11
// sets, answers the access point's EAPOL-Key messages through the driver's send path, installs
// the keys it derives with OID_802_11_ADD_KEY, and reports the Michael failures the driver
// indicates. Anything out of turn, replayed, wrongly signed or of a lying length is dropped and
// installs nothing; a network whose handshakes keep failing is given up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/machine/scheduler.h"
#include "sim/air/eapol_key.h"
#include "sim/air/owned_events.h"

namespace lab {

using sim::air::Bytes;
using sim::air::ByteView;
using sim::air::MacAddress;

// The framework's codes the supplicant uses.
namespace oid {
constexpr std::uint32_t kPacketFilter = 0x0001010E;
constexpr std::uint32_t kSsid = 0x0D010102;
constexpr std::uint32_t kDisassociate = 0x0D010115;
constexpr std::uint32_t kAuthenticationMode = 0x0D010118;
constexpr std::uint32_t kEncryptionStatus = 0x0D01011B;
constexpr std::uint32_t kAddKey = 0x0D01011D;
}  // namespace oid
constexpr std::uint32_t kAuthModeWpaPsk = 4;
constexpr std::uint32_t kEncryptionTkip = 4;
constexpr std::uint32_t kStatusMediaConnect = 0x4001000B;
constexpr std::uint32_t kStatusMediaDisconnect = 0x4001000C;
constexpr std::uint32_t kStatusMediaSpecific = 0x40010012;
// NDIS_802_11_KEY key index bits.
constexpr std::uint32_t kKeyTransmit = 0x80000000;
constexpr std::uint32_t kKeyPairwise = 0x40000000;
constexpr std::uint32_t kKeySetsRsc = 0x20000000;

// What the supplicant needs of a driver: sets, and frames handed to its send path.
class DriverLink {
  public:
    virtual ~DriverLink() = default;
    virtual std::uint32_t Set(std::uint32_t oid, const Bytes& data) = 0;
    // Sends an Ethernet frame; `sent` runs once the driver has taken it on its way.
    virtual void Send(const Bytes& ethernet, std::function<void()> sent) = 0;
    virtual MacAddress OwnAddress() = 0;
};

struct SupplicantConfig {
    std::string ssid;
    std::string passphrase;
    // A handshake that has not finished this long after its first message has failed.
    vm::Nanoseconds handshake_timeout = 6 * vm::kSecond;
    int attempts = 3;  // failed handshakes before the network is given up
    std::uint32_t seed = 1;
};

class WpaSupplicant {
  public:
    WpaSupplicant(vm::Scheduler& scheduler, DriverLink& driver, SupplicantConfig config,
                  std::function<void(const std::string&)> trace);

    // Configures the driver for the network; false when the driver refused a set.
    bool Start();
    // A frame the driver indicated (Ethernet form).
    void OnFrame(ByteView ethernet);
    // A status the driver indicated, with its buffer.
    void OnStatus(std::uint32_t status, ByteView data);

    enum class State : std::uint8_t { kIdle, kWaitMessage3, kWaitGroup, kDone, kGivenUp };
    State state() const { return state_; }
    bool Authorised() const { return state_ == State::kDone; }

    struct Counters {
        std::uint64_t keys_installed = 0;
        std::uint64_t refused = 0;
        std::uint64_t failures = 0;  // handshakes that timed out
        std::uint64_t mic_reports = 0;
    };
    const Counters& counters() const { return counters_; }

  private:
    void Trace(const std::string& text) const {
        if (trace_) trace_(text);
    }
    void Refuse(const std::string& why);
    void OnMessage1(const MacAddress& from, const sim::air::EapolKey& key);
    void OnMessage3(const MacAddress& from, const sim::air::EapolKey& key, ByteView eapol);
    void OnGroup1(const MacAddress& from, const sim::air::EapolKey& key, ByteView eapol);
    void SendEapol(const MacAddress& to, const Bytes& eapol, std::function<void()> sent = {});
    bool InstallKey(std::uint32_t index, const MacAddress& bssid, std::uint64_t rsc,
                    ByteView material, const char* what);
    void ArmTimeout();
    void ReportMicFailure(bool group);

    DriverLink& driver_;
    SupplicantConfig config_;
    std::function<void(const std::string&)> trace_;
    sim::air::OwnedEvents events_;
    std::mt19937 random_;
    sim::air::Pmk pmk_{};
    State state_ = State::kIdle;
    MacAddress authenticator_{};
    sim::air::Nonce anonce_{};
    std::optional<sim::air::Ptk> ptk_;  // confirmed by a good message 3
    sim::air::Ptk candidate_;           // from the last message 1
    std::optional<std::uint64_t> last_replay_;
    std::uint64_t request_replay_ = 0;
    std::uint64_t generation_ = 0;
    int failed_ = 0;
    bool timing_ = false;  // a handshake time-out is armed
    Counters counters_;
};

}  // namespace lab
