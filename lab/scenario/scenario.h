// A lab scenario: the adapters to plug in, the access points, ad hoc peers and wired hosts of the
// air, the link levels between radios and the events scripted at virtual times (range changes,
// pulled cards, pings, information requests). Loaded from a small TOML file; bad input gives
// "file:line: reason" and no scenario.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lab/scenario/information_requests.h"
#include "lab/scenario/person_steps.h"
#include "platform/machine/scheduler.h"
#include "sim/air/access_point.h"
#include "sim/air/adhoc_peer.h"
#include "sim/air/medium.h"

namespace lab {

using sim::air::MacAddress;

// A driver parameter as the registry holds it: a number (REG_DWORD) or a string.
using RegistryValue = std::variant<std::uint32_t, std::string>;

struct AdapterEntry {
    std::string name;
    std::string bus = "pci";  // "pci", "pccard", "isa" or "usb"
    MacAddress address{0x02, 0x56, 0x4C, 0x00, 0x00, 0x01};
    std::uint16_t platform_id = 0;
    std::string firmware = "station";  // "none", "primary" or "station"
    std::optional<int> signal_dbm;     // level the others hear this card at
    std::map<std::string, RegistryValue> parameters;
    // WPA-PSK through the lab's supplicant: the network and its pass phrase.
    struct Supplicant {
        std::string ssid;
        std::string passphrase;
    };
    std::optional<Supplicant> supplicant;
    int line = 0;
};

struct WiredHostEntry {
    std::string name;
    sim::air::IpIdentity identity;
};

struct AccessPointEntry {
    sim::air::AccessPointConfig config;
    std::optional<int> signal_dbm;
    std::optional<WiredHostEntry> wired_host;
    int line = 0;
};

struct PeerEntry {
    sim::air::AdhocPeerConfig config;
    std::optional<int> signal_dbm;
    int line = 0;
};

struct LinkEntry {
    std::string a, b;
    sim::air::LinkLevels levels;
    int line = 0;
};

enum class EventAction {
    kOutOfRange,
    kInRange,
    kPullCard,
    kPing,
    kQuery,
    kSet,
    kBadMic,
    kUnplug,  // a USB adapter leaves its port
    kReplug,  // ... and is plugged in again
};

struct EventEntry {
    vm::Nanoseconds at = 0;
    EventAction action = EventAction::kOutOfRange;
    std::string radio;  // the adapter, access point or peer it concerns (bad MIC: the AP)
    std::string other;  // range events: the other end (empty = every radio); bad MIC: the adapter
    std::string host;   // ping: the wired host the adapter pings
    std::string ip;     // ping: the adapter's own IPv4 address
    int count = 1;      // ping: echo requests, one a second
    // query and set: the OID by its name and code, a set's value, a query's buffer length, and
    // the key index an OID_802_11_ADD_WEP value goes under (transmit key 0 unless given).
    std::string oid_name;
    std::uint32_t oid = 0;
    RequestValue value;
    std::uint32_t length = 4096;
    std::uint32_t key_index = 0x80000000;
    int line = 0;
};

struct Scenario {
    std::string source;  // file name, for messages
    std::uint64_t seed = 1;
    // How long the story runs ('seconds'); 0 when the scenario does not say, and the lab's
    // default applies.
    vm::Nanoseconds length = 0;
    int length_line = 0;
    std::vector<AdapterEntry> adapters;
    std::vector<AccessPointEntry> access_points;
    std::vector<PeerEntry> peers;
    std::vector<LinkEntry> links;
    std::vector<EventEntry> events;
    std::vector<PersonStep> steps;  // in time order

    const AdapterEntry* FindAdapter(std::string_view name) const;
    // "file:line: ..." for the first event or step that a run of `run` would end before;
    // empty when the whole story fits.
    std::string CheckFits(vm::Nanoseconds run, const std::string& whose_length) const;
};

struct ScenarioResult {
    std::optional<Scenario> scenario;
    std::string error;  // "file:line: reason" when there is no scenario
    explicit operator bool() const { return scenario.has_value(); }
};

ScenarioResult LoadScenarioText(std::string_view text, const std::string& source = "scenario");
ScenarioResult LoadScenarioFile(const std::string& path);
// The scenario the lab runs without an argument (lab/scenarios/default.toml, built in).
ScenarioResult LoadDefaultScenario();
std::string_view DefaultScenarioText();

}  // namespace lab
