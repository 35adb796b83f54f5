// The access point's side of WPA with a pre-shared key: the four-way handshake that gives each
// station its pairwise key, the group-key handshake after it and on every rekey, retries and
// time-outs, refusal of wrong MICs, replays and messages out of turn, and Michael
// countermeasures.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "sim/air/eapol_key.h"
#include "sim/air/owned_events.h"
#include "sim/air/security.h"

namespace sim::air {

struct WpaAuthenticatorConfig {
    MacAddress bssid{};
    Pmk pmk{};
    Bytes element;  // the access point's WPA element, id and length included (message 3)
    vm::Nanoseconds rekey_interval = 0;  // group rekey period; 0: never
    vm::Nanoseconds retry_timeout = vm::kSecond;
    int attempts = 4;  // sends of each handshake message before the station is dropped
    std::uint32_t seed = 1;
};

// Reason codes of the handshakes.
enum : std::uint16_t {
    kReasonMicFailure = 14,
    kReasonFourWayTimeout = 15,
    kReasonGroupKeyTimeout = 16,
    kReasonElementDiffers = 17,
};

constexpr vm::Nanoseconds kMichaelWindow = 60 * vm::kSecond;

class WpaAuthenticator {
  public:
    struct Hooks {
        // Sends an EAPOL frame to a station (under its pairwise key once it has one).
        std::function<void(const MacAddress&, const Bytes&)> send;
        // Deauthenticates a station; the access point then forgets it (`StationLeft`).
        std::function<void(const MacAddress&, std::uint16_t reason)> deauthenticate;
        std::function<void(const std::string&)> trace;
    };
    WpaAuthenticator(vm::Scheduler& scheduler, LinkSecurity& security,
                     WpaAuthenticatorConfig config, Hooks hooks);

    // A station associated offering `element` (its WPA element, id and length included).
    void StationAssociated(const MacAddress& station, const Bytes& element);
    void StationLeft(const MacAddress& station);
    // An EAPOL frame from a station.
    void OnEapol(const MacAddress& station, ByteView eapol);
    // The access point's own Michael check failed on a frame from `station`.
    void OnMicFailure(const MacAddress& station);
    // Starts a group rekey now (the timer does it every interval).
    void RekeyGroup();

    bool Authorised(const MacAddress& station) const;
    bool AnyAuthorised() const;
    bool CountermeasuresActive() const { return countermeasures_until_ > Now(); }

    struct Counters {
        std::uint64_t four_way_done = 0;
        std::uint64_t group_done = 0;
        std::uint64_t malformed = 0;
        std::uint64_t bad_mic = 0;
        std::uint64_t replays = 0;  // replay counter not the one expected
        std::uint64_t out_of_turn = 0;
        std::uint64_t timeouts = 0;
        std::uint64_t mic_failures = 0;  // reported by stations or seen by the access point
        std::uint64_t countermeasures = 0;
        std::uint64_t rekeys = 0;
    };
    const Counters& counters() const { return counters_; }
    std::uint8_t GroupKeyId() const { return group_id_; }

  private:
    enum class Stage : std::uint8_t { kMessage1, kMessage3, kGroup1, kDone };
    struct Session {
        Stage stage = Stage::kMessage1;
        Bytes element;
        Nonce anonce{};
        Ptk ptk;
        bool ptk_installed = false;
        bool authorised = false;
        std::uint64_t replay = 0;          // of the last message sent
        std::uint64_t request_replay = 0;  // of the last request accepted
        int sends = 0;
        std::uint64_t generation = 0;  // a time-out for an older send does nothing
    };

    vm::Nanoseconds Now() const { return events_.scheduler().Now(); }
    void Trace(const std::string& text) const {
        if (hooks_.trace) hooks_.trace(text);
    }
    void StartFourWay(const MacAddress& station, Session& s);
    void SendMessage1(const MacAddress& station, Session& s);
    void SendMessage3(const MacAddress& station, Session& s);
    void SendGroup1(const MacAddress& station, Session& s);
    void Send(const MacAddress& station, Session& s, const Bytes& eapol);
    void OnTimeout(const MacAddress& station, std::uint64_t generation);
    void OnRequest(const MacAddress& station, Session& s, const EapolKey& key, ByteView eapol);
    void MicFailure(const MacAddress& station);
    void CommitGroupKeyWhenDone();
    void ScheduleRekey();
    Bytes RandomBytes(std::size_t n);
    void Refuse(std::uint64_t& counter, const MacAddress& station, const std::string& why);

    LinkSecurity& security_;
    WpaAuthenticatorConfig config_;
    Hooks hooks_;
    mutable OwnedEvents events_;
    std::mt19937 random_;
    std::map<MacAddress, Session> sessions_;
    // The group key stations are given, and whether the access point sends with it yet.
    Bytes group_key_;
    std::uint8_t group_id_ = 1;
    bool group_pending_ = false;
    std::optional<vm::Nanoseconds> last_mic_failure_;
    vm::Nanoseconds countermeasures_until_ = 0;
    Counters counters_;
};

}  // namespace sim::air
