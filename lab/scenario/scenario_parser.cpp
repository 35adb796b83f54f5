// The TOML reader of scenarios. Every value is checked where it is read, and the first problem
// ends the load with the line it is on.
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/requests/oids.h"
#include "lab/scenario/person_step_reader.h"
#include "lab/scenario/scenario.h"
#include "sim/air/ip_host.h"

namespace lab {
namespace {

// The one OID that takes a 'key_index'; ReadRequest compares against it.
constexpr std::uint32_t kOidAddWep = core::OID_802_11_ADD_WEP;

using sim::air::Bytes;
using sim::air::Cipher;

// Typed access to TOML tables for the Read functions below, which share one Reader per load. Its
// checks return false on a problem after recording it through Fail, so callers can chain them with
// && or || and simply return. An absent optional key counts as success and leaves the output at
// the default its struct gave it.
class Reader {
  public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    const std::string& error() const { return error_; }

    // Only the first problem is kept, since a later one may just follow from it. The result is
    // always false, so that a check can record its reason and give up in one return statement.
    bool Fail(int line, const std::string& reason) {
        if (error_.empty()) error_ = source_ + ":" + std::to_string(line) + ": " + reason;
        return false;
    }
    static int Line(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

    // Catches misspelt keys, which would otherwise be passed over and leave a default in force
    // without a word. A new key must be added to the caller's list as well as read.
    bool CheckKeys(const toml::table& t, std::initializer_list<std::string_view> allowed,
                   const std::string& what) {
        for (auto&& [key, value] : t) {
            if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
                return Fail(static_cast<int>(key.source().begin.line),
                            "unknown key '" + std::string(key.str()) + "' in " + what);
            }
        }
        return true;
    }

    // Gives null both for an absent optional key and for an absent required one, but only the
    // second records an error. Callers therefore return !required when they get null. The error
    // takes the table's line, as there is no value to point at.
    const toml::node* Get(const toml::table& t, std::string_view key, bool required,
                          const std::string& what) {
        const toml::node* n = t.get(key);
        if (!n && required) Fail(Line(t), what + " needs '" + std::string(key) + "'");
        return n;
    }

    // When an optional key is absent, `out` is not touched, so whatever the caller put there
    // beforehand is the default.
    bool String(const toml::table& t, std::string_view key, std::string& out, bool required,
                const std::string& what) {
        const toml::node* n = Get(t, key, required, what);
        if (!n) return !required;
        if (!n->is_string()) return Fail(Line(*n), "'" + std::string(key) + "' must be a string");
        out = **n->as_string();
        return true;
    }

    // The limits are inclusive. A float is refused even when it is whole: 5.0 is not an integer in
    // TOML. `out` changes only once the value has passed, so a failure leaves the default in
    // place.
    bool Integer(const toml::table& t, std::string_view key, std::int64_t& out, std::int64_t min,
                 std::int64_t max, bool required, const std::string& what) {
        const toml::node* n = Get(t, key, required, what);
        if (!n) return !required;
        if (!n->is_integer())
            return Fail(Line(*n), "'" + std::string(key) + "' must be an integer");
        const std::int64_t v = **n->as_integer();
        if (v < min || v > max) {
            return Fail(Line(*n), "'" + std::string(key) + "' must be between " +
                                      std::to_string(min) + " and " + std::to_string(max));
        }
        out = v;
        return true;
    }

    // Reads an optional integer into a field of any integer type. The limits must lie within what
    // T can hold, because the cast back does not check again.
    template <typename T>
    bool Number(const toml::table& t, std::string_view key, T& out, std::int64_t min,
                std::int64_t max, const std::string& what) {
        // The field's present value goes in first, so an absent key writes the same value back.
        // With a beacon interval of 100 in the field and no key, 100 comes out again.
        std::int64_t v = static_cast<std::int64_t>(out);
        if (!Integer(t, key, v, min, max, false, what)) return false;
        out = static_cast<T>(v);
        return true;
    }

    bool OptionalLevel(const toml::table& t, std::string_view key, std::optional<int>& out,
                       const std::string& what) {
        // Returning before anything is written keeps the optional empty, which differs from a
        // level of 0 dBm that the scenario gives explicitly.
        if (!t.get(key)) return true;
        int v = 0;
        if (!Number(t, key, v, -120, 0, what)) return false;
        out = v;
        return true;
    }

    // The run's length in seconds (whole or not), as --seconds takes it.
    bool Length(const toml::table& t, Scenario& s) {
        const toml::node* n = t.get("seconds");
        if (!n) return true;
        // A value that is no number becomes -1 and so fails the range test below with the same
        // message as a bad number.
        const double seconds = n->is_floating_point() ? **n->as_floating_point()
                               : n->is_integer()      ? static_cast<double>(**n->as_integer())
                                                      : -1;
        // Written as a negated condition so that TOML's nan fails too: each comparison with it is
        // false. Testing for seconds <= 0 or seconds > 86400 would let it through.
        if (!(seconds > 0 && seconds <= 86400))
            return Fail(Line(*n), "'seconds' must be a number of seconds above 0, at most 86400");
        // The product is formed in floating point before the cast, so fractions survive: 1.5
        // seconds become 1500000000 nanoseconds.
        s.length = static_cast<vm::Nanoseconds>(seconds * 1e9);
        s.length_line = Line(*n);
        return true;
    }

    bool Bool(const toml::table& t, std::string_view key, bool& out) {
        const toml::node* n = t.get(key);
        if (!n) return true;
        if (!n->is_boolean())
            return Fail(Line(*n), "'" + std::string(key) + "' must be true or false");
        out = **n->as_boolean();
        return true;
    }

    // The pass phrase of a WPA-PSK access point (8..63 printable characters) and its group
    // rekey interval.
    bool Passphrase(const toml::table& t, sim::air::AccessPointConfig& c, const std::string& what) {
        // The SSID must already be in the config, because WPA-PSK derives the key from the pass
        // phrase and the SSID together. ReadAccessPoint reads 'ssid' well before it comes here.
        if (!String(t, "passphrase", c.passphrase, true, what)) return false;
        // The derived key is dropped; the call serves only as the test of the pass phrase.
        if (!sim::air::PmkFromPassphrase(c.passphrase, c.ssid)) {
            return Fail(Line(*t.get("passphrase")),
                        "a pass phrase has 8 to 63 printable ASCII characters");
        }
        std::int64_t ms = 0;
        if (!Integer(t, "rekey_interval_ms", ms, 0, 86'400'000, false, what)) return false;
        // The range above lets 0 and 1 to 999 through alike, and this removes the second group: 0
        // and 1000 pass, 500 does not. An absent key leaves 0, which means no rekeying.
        if (ms != 0 && ms < 1000) {
            return Fail(Line(*t.get("rekey_interval_ms")),
                        "'rekey_interval_ms' must be 0 (never) or at least 1000");
        }
        c.group_rekey_interval = static_cast<vm::Nanoseconds>(ms) * vm::kMillisecond;
        return true;
    }

    bool Mac(const toml::table& t, std::string_view key, MacAddress& out, bool required,
             const std::string& what) {
        std::string text;
        if (!String(t, key, text, required, what)) return false;
        // Covers an absent key and an empty text alike, and both keep the address already in
        // `out`. A caller that must not accept an empty text passes `required` as true.
        if (text.empty() && !required) return true;
        auto mac = sim::air::ParseMac(text);
        if (!mac) return Fail(Line(*t.get(key)), "'" + text + "' is not a station address");
        out = *mac;
        return true;
    }

    // `sizes` lists the lengths allowed, in bytes and not in digits. The message is built from the
    // same list, so {5, 13} reads "must be 5 or 13 bytes".
    bool Hex(const toml::node& n, Bytes& out, std::initializer_list<std::size_t> sizes,
             const std::string& what) {
        if (!n.is_string()) return Fail(Line(n), what + " must be a string of hex digits");
        auto bytes = sim::air::ParseHex(**n.as_string());
        if (!bytes) return Fail(Line(n), what + " is not hex");
        if (std::find(sizes.begin(), sizes.end(), bytes->size()) == sizes.end()) {
            std::string allowed;
            for (std::size_t s : sizes)
                allowed += (allowed.empty() ? "" : " or ") + std::to_string(s);
            return Fail(Line(n), what + " must be " + allowed + " bytes, not " +
                                     std::to_string(bytes->size()));
        }
        out = std::move(*bytes);
        return true;
    }

    // Rates in Mbit/s (1, 2, 5.5, 11), stored in 500 kbit/s units.
    bool Rates(const toml::table& t, std::string_view key, std::vector<std::uint8_t>& out) {
        const toml::node* n = t.get(key);
        if (!n) return true;
        const toml::array* array = n->as_array();
        if (!array || array->empty())
            return Fail(Line(*n), "'" + std::string(key) + "' must be a list of rates");
        // The list is collected apart and moved over at the end, so the rates in the scenario
        // replace the defaults instead of adding to them, and a bad entry leaves the defaults
        // whole. A rate of 5.5 is stored as 11.
        std::vector<std::uint8_t> rates;
        for (const toml::node& r : *array) {
            double mbit = 0;
            if (r.is_integer()) {
                mbit = static_cast<double>(**r.as_integer());
            } else if (r.is_floating_point()) {
                mbit = **r.as_floating_point();
            } else {
                return Fail(Line(r), "a rate must be a number of Mbit/s");
            }
            const auto units = static_cast<int>(std::lround(mbit * 2));
            if (std::abs(mbit * 2 - units) > 1e-9 ||
                !sim::air::Medium::ValidRate(static_cast<std::uint8_t>(units))) {
                return Fail(Line(r), "rates are 1, 2, 5.5 or 11 Mbit/s");
            }
            rates.push_back(static_cast<std::uint8_t>(units));
        }
        out = std::move(rates);
        return true;
    }

    // The test runs on `out` even when the key is absent, so the caller's default must be one of
    // the choices. Otherwise the failure branch would look up the line of a key that is not there.
    bool Choice(const toml::table& t, std::string_view key, std::string& out,
                std::initializer_list<std::string_view> choices, const std::string& what) {
        if (!String(t, key, out, false, what)) return false;
        if (std::find(choices.begin(), choices.end(), out) == choices.end()) {
            std::string list;
            for (auto c : choices) list += (list.empty() ? "" : ", ") + std::string(c);
            return Fail(Line(*t.get(key)), "'" + std::string(key) + "' must be one of " + list);
        }
        return true;
    }

    // Keys fill the slots from 0 in list order, at most four. The config is written as the checks
    // go, so after a failure it holds only part of the keys and must not be used.
    bool WepKeys(const toml::table& t, sim::air::SecurityConfig& s, const std::string& what) {
        const toml::node* n = t.get("wep_keys");
        if (!n) return Fail(Line(t), what + " with WEP needs 'wep_keys'");
        const toml::array* array = n->as_array();
        if (!array || array->empty() || array->size() > 4) {
            return Fail(Line(*n), "'wep_keys' must be a list of one to four keys");
        }
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!Hex(*array->get(i), s.wep_keys[i], {5, 13}, "a WEP key")) return false;
        }
        if (!Number(t, "wep_key_index", s.wep_tx_key, 0, 3, what)) return false;
        // Hex accepts only 5 or 13 bytes, so an empty slot is one the list did not fill. Two keys
        // with 'wep_key_index' 2 fail here, since only slots 0 and 1 are filled.
        if (s.wep_keys[s.wep_tx_key].empty()) {
            const toml::node* index = t.get("wep_key_index");
            // Without the key the index is the config's own default, so the table's line is the
            // nearest place to point at.
            return Fail(index ? Line(*index) : Line(t), "'wep_key_index' names no key");
        }
        return Bool(t, "exclude_unencrypted", s.exclude_unencrypted);
    }

    // Always required: Get records the missing key, and the && keeps Hex from being called on
    // null.
    bool TkipKey(const toml::table& t, std::string_view key, Bytes& out, const std::string& what) {
        const toml::node* n = Get(t, key, true, what);
        return n && Hex(*n, out, {32}, "'" + std::string(key) + "'");
    }

  private:
    // The prefix of each message, as the caller of the load named the text.
    std::string source_;
    // Empty until the first failure; Fail relies on that to tell whether a reason is already held.
    std::string error_;
};

// Checks what can be judged from this table alone. Whether the name is empty or already taken is
// left to CheckNames, which sees the whole scenario.
bool ReadAdapter(Reader& r, const toml::table& t, AdapterEntry& a) {
    const std::string what = "an [[adapter]]";
    a.line = Reader::Line(t);
    if (!r.CheckKeys(t,
                     {"name", "bus", "address", "platform_id", "firmware", "signal", "parameters",
                      "supplicant"},
                     what))
        return false;
    if (const toml::node* n = t.get("supplicant")) {
        const toml::table* s = n->as_table();
        if (!s) return r.Fail(Reader::Line(*n), "'supplicant' must be a table");
        const std::string inner = "an [adapter.supplicant]";
        AdapterEntry::Supplicant wpa;
        if (!r.CheckKeys(*s, {"ssid", "passphrase"}, inner) ||
            !r.String(*s, "ssid", wpa.ssid, true, inner) ||
            !r.String(*s, "passphrase", wpa.passphrase, true, inner))
            return false;
        // Both texts are required and were read above, so looking them up again for their lines
        // cannot give null.
        if (wpa.ssid.empty() || wpa.ssid.size() > 32)
            return r.Fail(Reader::Line(*s->get("ssid")), "an SSID has 1 to 32 characters");
        // Run only to test the pass phrase, so a bad one stops the load here and not when the
        // supplicant joins the network. The key it makes is not kept.
        if (!sim::air::PmkFromPassphrase(wpa.passphrase, wpa.ssid)) {
            return r.Fail(Reader::Line(*s->get("passphrase")),
                          "a pass phrase has 8 to 63 printable ASCII characters");
        }
        a.supplicant = wpa;
    }
    if (!r.String(t, "name", a.name, true, what)) return false;
    if (!r.Choice(t, "bus", a.bus, {"pci", "pccard", "isa", "usb"}, what)) return false;
    if (!r.Mac(t, "address", a.address, false, what)) return false;
    if (!r.Number(t, "platform_id", a.platform_id, 0, 0xFFFF, what)) return false;
    if (!r.Choice(t, "firmware", a.firmware, {"none", "primary", "station"}, what)) return false;
    if (!r.OptionalLevel(t, "signal", a.signal_dbm, what)) return false;
    if (const toml::node* p = t.get("parameters")) {
        const toml::table* params = p->as_table();
        if (!params) return r.Fail(Reader::Line(*p), "'parameters' must be a table");
        // Parameter names are free and not checked against a list. The TOML type picks the
        // variant's type: 5 is stored as a number and "5" as a string.
        for (auto&& [key, value] : *params) {
            const int line = static_cast<int>(key.source().begin.line);
            if (value.is_integer()) {
                const std::int64_t v = **value.as_integer();
                // The full unsigned range is allowed, so 4294967295 passes and 4294967296 fails;
                // the cast below would otherwise cut the value down without notice.
                if (v < 0 || v > 0xFFFFFFFFll) {
                    return r.Fail(
                        line, "parameter '" + std::string(key.str()) + "' does not fit 32 bits");
                }
                a.parameters[std::string(key.str())] = static_cast<std::uint32_t>(v);
            } else if (value.is_string()) {
                a.parameters[std::string(key.str())] = std::string(**value.as_string());
            } else {
                return r.Fail(line, "parameter '" + std::string(key.str()) +
                                        "' must be an integer or a string");
            }
        }
    }
    return true;
}

// All three keys are required. The host's name joins the names of the radios, and CheckNames makes
// sure it is not used twice.
bool ReadWiredHost(Reader& r, const toml::node& n, WiredHostEntry& h) {
    const std::string what = "a wired_host";
    const toml::table* t = n.as_table();
    if (!t) return r.Fail(Reader::Line(n), "'wired_host' must be a table");
    if (!r.CheckKeys(*t, {"name", "mac", "ip"}, what)) return false;
    if (!r.String(*t, "name", h.name, true, what)) return false;
    if (!r.Mac(*t, "mac", h.identity.mac, true, what)) return false;
    std::string ip;
    if (!r.String(*t, "ip", ip, true, what)) return false;
    auto parsed = sim::air::ParseIpv4(ip);
    if (!parsed) return r.Fail(Reader::Line(*t->get("ip")), "'" + ip + "' is not an IPv4 address");
    h.identity.ip = *parsed;
    return true;
}

// The order of the reads matters in places: the SSID comes before the pass phrase, both rate lists
// before their comparison, and 'security' before the keys that depend on it.
bool ReadAccessPoint(Reader& r, const toml::table& t, AccessPointEntry& ap) {
    const std::string what = "an [[access_point]]";
    ap.line = Reader::Line(t);
    auto& c = ap.config;
    if (!r.CheckKeys(t,
                     {"name",
                      "ssid",
                      "bssid",
                      "hidden",
                      "channel",
                      "beacon_interval",
                      "capability",
                      "rates",
                      "basic_rates",
                      "security",
                      "auth",
                      "wep_keys",
                      "wep_key_index",
                      "exclude_unencrypted",
                      "pairwise_key",
                      "group_key",
                      "group_key_index",
                      "wpa_element",
                      "passphrase",
                      "rekey_interval_ms",
                      "signal",
                      "fragmentation_threshold",
                      "wired_host"},
                     what)) {
        return false;
    }
    if (!r.String(t, "name", c.name, true, what) || !r.String(t, "ssid", c.ssid, true, what))
        return false;
    if (c.ssid.size() > 32)
        return r.Fail(Reader::Line(*t.get("ssid")), "an SSID has at most 32 characters");
    if (!r.Mac(t, "bssid", c.bssid, true, what)) return false;
    // A BSSID identifies one access point, so an address with the group bit set cannot serve as
    // one.
    if (sim::air::IsGroup(c.bssid))
        return r.Fail(Reader::Line(*t.get("bssid")), "a BSSID must not be a group address");
    if (!r.Bool(t, "hidden", c.hidden)) return false;
    if (!r.Number(t, "channel", c.channel, 1, 14, what)) return false;
    if (!r.Number(t, "beacon_interval", c.beacon_interval_tu, 1, 65535, what)) return false;
    if (!r.Number(t, "capability", c.extra_capability, 0, 0xFFFF, what)) return false;
    if (!r.Number(t, "fragmentation_threshold", c.fragmentation_threshold, 256,
                  sim::air::kNoFragmentation, what))
        return false;
    if (!r.Rates(t, "rates", c.supported_rates) || !r.Rates(t, "basic_rates", c.basic_rates))
        return false;
    // Runs after both lists are read, since either may come from the scenario or from the
    // defaults. Giving only 'rates' can fail here too, when a default basic rate is not among
    // them; the table's line is reported then.
    for (std::uint8_t b : c.basic_rates) {
        if (std::find(c.supported_rates.begin(), c.supported_rates.end(), b) ==
            c.supported_rates.end()) {
            const toml::node* basic = t.get("basic_rates");
            return r.Fail(basic ? Reader::Line(*basic) : Reader::Line(t),
                          "every basic rate must also be a supported rate");
        }
    }
    std::string security = "none", auth = "open";
    if (!r.Choice(t, "security", security, {"none", "wep", "wpa", "wpa-psk"}, what)) return false;
    if (!r.Choice(t, "auth", auth, {"open", "shared", "both"}, what)) return false;
    // "open" gives open only, "shared" gives shared only, and "both" fails neither comparison, so
    // it sets both flags.
    c.open_auth = auth != "shared";
    c.shared_auth = auth != "open";
    // The default is "open", so shared authentication can only be on when 'auth' was written, and
    // its line can be looked up without a null test.
    if (c.shared_auth && security != "wep") {
        return r.Fail(Reader::Line(*t.get("auth")),
                      "shared key authentication needs security = \"wep\"");
    }
    if (security == "wep") {
        c.security.cipher = Cipher::kWep;
        if (!r.WepKeys(t, c.security, what)) return false;
    } else if (security == "wpa" || security == "wpa-psk") {
        c.security.cipher = Cipher::kTkip;
        // With "wpa" the scenario supplies the keys itself; with "wpa-psk" it gives a pass phrase
        // and the handshakes make them. Both use TKIP, so code that must tell them apart cannot go
        // by the cipher.
        if (security == "wpa") {
            if (!r.TkipKey(t, "pairwise_key", c.security.pairwise_key, what)) return false;
            if (!r.TkipKey(t, "group_key", c.security.group_key, what)) return false;
            // Starts at 1 because WPA keeps index 0 for the pairwise key.
            if (!r.Number(t, "group_key_index", c.security.group_key_id, 1, 3, what)) return false;
        } else if (!r.Passphrase(t, c, what)) {
            return false;
        }
        // Optional under both kinds of WPA. When it is absent the config's own element stays as it
        // is.
        if (const toml::node* e = t.get("wpa_element")) {
            if (!e->is_string()) return r.Fail(Reader::Line(*e), "'wpa_element' must be hex");
            auto bytes = sim::air::ParseHex(**e->as_string());
            if (!bytes || bytes->size() < 4 || bytes->size() > 253) {
                return r.Fail(Reader::Line(*e), "'wpa_element' must be 4 to 253 bytes of hex");
            }
            c.wpa_element = *bytes;
        }
    }
    // Only Passphrase reads these two keys, and it runs for "wpa-psk" alone. Under another
    // security they would have no effect, so the load fails instead.
    if (security != "wpa-psk") {
        for (const char* key : {"passphrase", "rekey_interval_ms"}) {
            if (const toml::node* n = t.get(key)) {
                return r.Fail(Reader::Line(*n),
                              std::string("'") + key + "' needs security = \"wpa-psk\"");
            }
        }
    }
    if (security == "wpa-psk") {
        for (const char* key : {"pairwise_key", "group_key", "group_key_index"}) {
            if (const toml::node* n = t.get(key)) {
                return r.Fail(Reader::Line(*n), std::string("'") + key +
                                                    "' is not given under \"wpa-psk\": the "
                                                    "handshakes make the keys");
            }
        }
    }
    // Choice has limited the value to four, so this branch is the "none" case. Key material there
    // most likely means a forgotten 'security', and the access point would run open without this
    // stop.
    if (security != "wep" && security != "wpa" && security != "wpa-psk") {
        for (const char* key : {"wep_keys", "pairwise_key", "group_key", "wpa_element"}) {
            if (const toml::node* n = t.get(key)) {
                return r.Fail(Reader::Line(*n),
                              std::string("'") + key + "' needs a security that uses it");
            }
        }
    }
    if (!r.OptionalLevel(t, "signal", ap.signal_dbm, what)) return false;
    if (const toml::node* h = t.get("wired_host")) {
        WiredHostEntry host;
        if (!ReadWiredHost(r, *h, host)) return false;
        ap.wired_host = host;
    }
    return true;
}

// The counterpart of ReadAccessPoint for an ad hoc station. Its SSID may not be empty, while that
// of an access point may.
bool ReadPeer(Reader& r, const toml::table& t, PeerEntry& p) {
    const std::string what = "a [[peer]]";
    p.line = Reader::Line(t);
    auto& c = p.config;
    if (!r.CheckKeys(
            t,
            {"name", "address", "ssid", "channel", "beacon_interval", "atim_window", "rates",
             "security", "wep_keys", "wep_key_index", "exclude_unencrypted", "group_key",
             "group_key_index", "bssid", "ip", "signal", "fragmentation_threshold"},
            what)) {
        return false;
    }
    if (!r.String(t, "name", c.name, true, what) || !r.Mac(t, "address", c.address, true, what))
        return false;
    if (!r.String(t, "ssid", c.ssid, true, what)) return false;
    if (c.ssid.empty() || c.ssid.size() > 32)
        return r.Fail(Reader::Line(*t.get("ssid")), "an SSID has 1 to 32 characters");
    if (!r.Number(t, "channel", c.channel, 1, 14, what)) return false;
    if (!r.Number(t, "beacon_interval", c.beacon_interval_tu, 1, 65535, what)) return false;
    if (!r.Number(t, "atim_window", c.atim_window_tu, 0, 65535, what)) return false;
    if (!r.Number(t, "fragmentation_threshold", c.fragmentation_threshold, 256,
                  sim::air::kNoFragmentation, what))
        return false;
    if (!r.Rates(t, "rates", c.rates)) return false;
    std::string security = "none";
    if (!r.Choice(t, "security", security, {"none", "wep", "tkip"}, what)) return false;
    if (security == "wep") {
        c.security.cipher = Cipher::kWep;
        if (!r.WepKeys(t, c.security, what)) return false;
    } else if (security == "tkip") {
        c.security.cipher = Cipher::kTkip;
        // Set before the read so that an absent 'group_key_index' means 0, whatever default the
        // config type carries. Index 0 is allowed here, unlike for an access point, because this
        // station has a group key and no pairwise one.
        c.security.group_key_id = 0;
        if (!r.TkipKey(t, "group_key", c.security.group_key, what)) return false;
        if (!r.Number(t, "group_key_index", c.security.group_key_id, 0, 3, what)) return false;
    }
    // The config's field is assigned only when the key is present. Passing `required` as true then
    // keeps Mac from taking an empty text as no address given.
    if (t.get("bssid")) {
        MacAddress bssid{};
        if (!r.Mac(t, "bssid", bssid, true, what)) return false;
        c.bssid = bssid;
    }
    if (t.get("ip")) {
        std::string ip;
        if (!r.String(t, "ip", ip, true, what)) return false;
        auto parsed = sim::air::ParseIpv4(ip);
        if (!parsed)
            return r.Fail(Reader::Line(*t.get("ip")), "'" + ip + "' is not an IPv4 address");
        c.ip = *parsed;
    }
    return r.OptionalLevel(t, "signal", p.signal_dbm, what);
}

// The two ends are only names at this point. They are looked up in CheckNames, after the whole
// file is read, so a link may stand before the radios it joins.
bool ReadLink(Reader& r, const toml::table& t, LinkEntry& l) {
    const std::string what = "a [[link]]";
    l.line = Reader::Line(t);
    if (!r.CheckKeys(t, {"a", "b", "signal", "noise", "loss", "in_range"}, what)) return false;
    if (!r.String(t, "a", l.a, true, what) || !r.String(t, "b", l.b, true, what)) return false;
    if (!r.Number(t, "signal", l.levels.signal_dbm, -120, 0, what)) return false;
    if (!r.Number(t, "noise", l.levels.noise_dbm, -120, 0, what)) return false;
    if (const toml::node* n = t.get("loss")) {
        const double loss = n->is_floating_point() ? **n->as_floating_point()
                            : n->is_integer()      ? static_cast<double>(**n->as_integer())
                                                   : -1.0;
        // Takes the integers 0 and 1 as well as floats. The negated form also turns away nan, and
        // the -1 that stands for a value of another type.
        if (!(loss >= 0.0 && loss <= 1.0))
            return r.Fail(Reader::Line(*n), "'loss' must be a number from 0 to 1");
        l.levels.loss = loss;
    }
    return r.Bool(t, "in_range", l.levels.in_range);
}

// The OID, value, buffer length and key index of a query or set event.
bool ReadRequest(Reader& r, const toml::table& t, EventEntry& e, const std::string& what) {
    if (!r.String(t, "oid", e.oid_name, true, what)) return false;
    const auto code = OidByName(e.oid_name);
    if (!code)
        return r.Fail(Reader::Line(*t.get("oid")),
                      "'" + e.oid_name + "' is not an OID the drivers know");
    // The code is kept beside the name, so later steps compare numbers: the 'key_index' test below
    // and EncodeSetValue both use it.
    e.oid = *code;
    std::int64_t number = 0;
    if (const toml::node* n = t.get("length")) {
        if (e.action != EventAction::kQuery)
            return r.Fail(Reader::Line(*n), "'length' belongs to query events only");
        if (!r.Integer(t, "length", number, 0, 65536, false, what)) return false;
        e.length = static_cast<std::uint32_t>(number);
    }
    if (const toml::node* n = t.get("key_index")) {
        if (e.oid != kOidAddWep)
            return r.Fail(Reader::Line(*n), "'key_index' belongs to OID_802_11_ADD_WEP sets only");
        if (!r.Integer(t, "key_index", number, 0, 0xFFFFFFFF, false, what)) return false;
        e.key_index = static_cast<std::uint32_t>(number);
    }
    // A set without 'value' keeps the empty alternative of the variant, and nothing is encoded for
    // it here.
    if (const toml::node* v = t.get("value")) {
        if (e.action != EventAction::kSet)
            return r.Fail(Reader::Line(*v), "'value' belongs to set events only");
        if (const auto* n = v->as_integer()) {
            if (n->get() < 0 || n->get() > 0xFFFFFFFF)
                return r.Fail(Reader::Line(*v), "'value' must fit 32 bits");
            e.value = static_cast<std::uint32_t>(n->get());
        } else if (const auto* text = v->as_string()) {
            e.value = text->get();
        } else {
            return r.Fail(Reader::Line(*v), "'value' must be a number or a string");
        }
        // A trial run: the buffer is thrown away, and only the verdict counts, so a value that
        // does not fit its OID is reported at load with its line. The key index is an input to the
        // encoding and therefore has to be read before this point.
        std::vector<std::uint8_t> buffer;
        std::string error;
        if (!EncodeSetValue(e.oid, e.value, e.key_index, buffer, error))
            return r.Fail(Reader::Line(*v), error);
    }
    return true;
}

// Reads the common keys first, then refuses those that do not belong to the action. Whether the
// radios exist and suit the action is for CheckNames.
bool ReadEvent(Reader& r, const toml::table& t, EventEntry& e) {
    const std::string what = "an [[event]]";
    e.line = Reader::Line(t);
    if (!r.CheckKeys(t,
                     {"at_ms", "action", "radio", "other", "host", "ip", "count", "oid", "value",
                      "length", "key_index"},
                     what))
        return false;
    std::int64_t at = 0;
    if (!r.Integer(t, "at_ms", at, 0, 1'000'000'000, true, what)) return false;
    e.at = static_cast<vm::Nanoseconds>(at) * vm::kMillisecond;
    std::string action;
    // Choice must not be reached without the key: the empty default is not among the choices, and
    // Choice would then look up the line of a missing key. This call reports the absence first.
    if (!r.Get(t, "action", true, what)) return false;
    if (!r.Choice(t, "action", action,
                  {"out_of_range", "in_range", "pull_card", "ping", "query", "set", "bad_mic",
                   "unplug", "replug"},
                  what))
        return false;
    // The last arm needs no comparison, because Choice has let only listed words through and
    // "pull_card" is the one left. A new action must be added both there and here, or it would be
    // read as a pulled card.
    e.action = action == "out_of_range" ? EventAction::kOutOfRange
               : action == "in_range"   ? EventAction::kInRange
               : action == "ping"       ? EventAction::kPing
               : action == "query"      ? EventAction::kQuery
               : action == "set"        ? EventAction::kSet
               : action == "bad_mic"    ? EventAction::kBadMic
               : action == "unplug"     ? EventAction::kUnplug
               : action == "replug"     ? EventAction::kReplug
                                        : EventAction::kPullCard;
    if (!r.String(t, "radio", e.radio, true, what) || !r.String(t, "other", e.other, false, what))
        return false;
    // Queries and sets leave through ReadRequest, so none of the checks further down apply to
    // them.
    if (e.action == EventAction::kQuery || e.action == EventAction::kSet) {
        for (const char* key : {"other", "host", "ip", "count"}) {
            if (t.get(key) != nullptr)
                return r.Fail(
                    Reader::Line(*t.get(key)),
                    std::string("'") + key + "' does not belong to " + action + " events");
        }
        return ReadRequest(r, t, e, what);
    }
    for (const char* key : {"oid", "value", "length", "key_index"}) {
        if (t.get(key) != nullptr)
            return r.Fail(Reader::Line(*t.get(key)),
                          std::string("'") + key + "' belongs to query and set events only");
    }
    // The flag makes 'host' and 'ip' required for a ping and optional otherwise; the optional case
    // is only read to be refused just below, with a message that names the key.
    const bool ping = e.action == EventAction::kPing;
    if (!r.String(t, "host", e.host, ping, what) || !r.String(t, "ip", e.ip, ping, what))
        return false;
    std::int64_t count = 1;
    if (!r.Integer(t, "count", count, 1, 1000, false, what)) return false;
    e.count = static_cast<int>(count);
    if (!ping) {
        for (const char* key : {"host", "ip", "count"}) {
            if (t.get(key) != nullptr)
                return r.Fail(Reader::Line(*t.get(key)),
                              std::string("'") + key + "' belongs to ping events only");
        }
    } else if (!e.other.empty()) {
        return r.Fail(Reader::Line(*t.get("other")), "'other' belongs to range events only");
    } else if (!sim::air::ParseIpv4(e.ip)) {
        // Only the form is checked and the text is kept as written, unlike a peer's or wired
        // host's address, which is stored parsed.
        return r.Fail(Reader::Line(*t.get("ip")), "'ip' is not an IPv4 address");
    }
    if ((e.action == EventAction::kPullCard || e.action == EventAction::kUnplug ||
         e.action == EventAction::kReplug) &&
        !e.other.empty()) {
        return r.Fail(Reader::Line(*t.get("other")), "'other' belongs to range events only");
    }
    // For range events an empty 'other' has a meaning of its own, every radio, so the check is
    // made for this action alone.
    if (e.action == EventAction::kBadMic && e.other.empty())
        return r.Fail(e.line, "a bad_mic event names the adapter it is sent to as 'other'");
    return true;
}

// Reads one [[key]] list with the reader for its item type. An absent list is fine and leaves
// `out` empty. Forms such as key = 5 or key = [1, 2] fail, since the entries must be tables.
template <typename Item, typename Fn>
bool ReadList(Reader& r, const toml::table& root, std::string_view key, std::vector<Item>& out,
              Fn read) {
    const toml::node* n = root.get(key);
    if (!n) return true;
    const toml::array* array = n->as_array();
    if (!array)
        return r.Fail(Reader::Line(*n),
                      "'" + std::string(key) + "' must be written as [[" + std::string(key) + "]]");
    for (const toml::node& item : *array) {
        const toml::table* t = item.as_table();
        if (!t)
            return r.Fail(Reader::Line(item), "'" + std::string(key) + "' must be written as [[" +
                                                  std::string(key) + "]]");
        // A fresh item for each table, so that a key left out falls back to the struct's default
        // and not to the value of the entry before.
        Item parsed;
        if (!read(r, *t, parsed)) return false;
        out.push_back(std::move(parsed));
    }
    return true;
}

// Gives the step reader the shape ReadList expects. That reader knows no Reader and hands back its
// reason and line, which Fail then turns into the usual message.
bool ReadStep(Reader& r, const toml::table& t, PersonStep& step) {
    std::string problem;
    int line = 0;
    return ReadPersonStep(t, step, problem, line) || r.Fail(line, problem);
}

// Names are radio names on the medium: one namespace for adapters, access points, peers and hosts.
bool CheckNames(Reader& r, const Scenario& s) {
    std::map<std::string, std::string> kinds;  // name -> kind
    auto add = [&](const std::string& name, const char* kind, int line) {
        if (name.empty()) return r.Fail(line, std::string("a ") + kind + " needs a non-empty name");
        // emplace does not overwrite, so the first holder keeps the name and the second one's line
        // is reported. An adapter and a wired host cannot share a name either.
        if (!kinds.emplace(name, kind).second)
            return r.Fail(line, "the name '" + name + "' is used twice");
        return true;
    };
    for (const auto& a : s.adapters) {
        if (!add(a.name, "adapter", a.line)) return false;
    }
    // Two access points may share an SSID, as in a network with several of them, but not a BSSID,
    // which has to tell them apart.
    std::set<MacAddress> bssids;
    for (const auto& ap : s.access_points) {
        if (!add(ap.config.name, "access point", ap.line)) return false;
        if (ap.wired_host && !add(ap.wired_host->name, "wired host", ap.line)) return false;
        if (!bssids.insert(ap.config.bssid).second) {
            return r.Fail(ap.line,
                          "BSSID " + sim::air::FormatMac(ap.config.bssid) + " is used twice");
        }
    }
    for (const auto& p : s.peers) {
        if (!add(p.config.name, "peer", p.line)) return false;
    }
    // Accepts any name but a wired host's. Hosts are in the same map so that naming one here gets
    // its own message instead of "no adapter...".
    auto radio = [&](const std::string& name, int line) {
        auto it = kinds.find(name);
        if (it == kinds.end())
            return r.Fail(line, "no adapter, access point or peer is called '" + name + "'");
        if (it->second == "wired host")
            return r.Fail(line, "'" + name + "' is a wired host, not a radio");
        return true;
    };
    for (const auto& l : s.links) {
        if (!radio(l.a, l.line) || !radio(l.b, l.line)) return false;
        if (l.a == l.b) return r.Fail(l.line, "a link joins two different radios");
    }
    for (const auto& e : s.events) {
        if (!radio(e.radio, e.line)) return false;
        if (!e.other.empty() && !radio(e.other, e.line)) return false;
        // Indexing the map would add an entry for an unknown name, but radio() has just confirmed
        // this one. The same holds for the other uses of kinds[...] in this loop.
        if (e.action == EventAction::kPullCard && kinds[e.radio] != "adapter") {
            return r.Fail(e.line,
                          "only an adapter can be pulled, and '" + e.radio + "' is not one");
        }
        if (e.action == EventAction::kUnplug || e.action == EventAction::kReplug) {
            // The map holds only the kind, so the adapter itself is needed to see its bus. The
            // null case also covers a radio that is an access point or a peer.
            const AdapterEntry* a = s.FindAdapter(e.radio);
            if (a == nullptr || a->bus != "usb")
                return r.Fail(e.line, "only an adapter on USB is unplugged and plugged in, and '" +
                                          e.radio + "' is not one");
        }
        if ((e.action == EventAction::kQuery || e.action == EventAction::kSet) &&
            kinds[e.radio] != "adapter") {
            return r.Fail(e.line, "only an adapter takes information requests, and '" + e.radio +
                                      "' is not one");
        }
        if (e.action == EventAction::kPing) {
            if (kinds[e.radio] != "adapter")
                return r.Fail(e.line, "only an adapter can ping, and '" + e.radio + "' is not one");
            // Looked up with find because nothing has checked this name yet; a missing name and a
            // name of another kind get the same answer.
            const auto host = kinds.find(e.host);
            if (host == kinds.end() || host->second != "wired host")
                return r.Fail(e.line, "'" + e.host + "' is not a wired host");
        }
        if (e.action == EventAction::kBadMic) {
            // One search settles two questions: whether the radio is an access point at all and
            // whether it uses TKIP, which both "wpa" and "wpa-psk" do.
            const auto ap =
                std::find_if(s.access_points.begin(), s.access_points.end(),
                             [&](const AccessPointEntry& a) { return a.config.name == e.radio; });
            if (ap == s.access_points.end() ||
                ap->config.security.cipher != sim::air::Cipher::kTkip)
                return r.Fail(e.line, "only an access point with TKIP sends a bad MIC, and '" +
                                          e.radio + "' is not one");
            // 'other' is not empty here, as ReadEvent insists on it for this action, and radio()
            // has found it above.
            if (kinds[e.other] != "adapter")
                return r.Fail(e.line,
                              "a bad MIC goes to an adapter, and '" + e.other + "' is not one");
        }
    }
    return true;
}

}  // namespace

// Returns either a complete scenario or an error, never both: `result.scenario` is filled only at
// the very end.
ScenarioResult LoadScenarioText(std::string_view text, const std::string& source) {
    ScenarioResult result;
    toml::table root;
    // Syntax errors come from toml++ as an exception, before there is a table to read. They are
    // put in the same "file:line: reason" form as the reader's own messages.
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        result.error = source + ":" + std::to_string(e.source().begin.line) + ": " +
                       std::string(e.description());
        return result;
    }
    Reader r(source);
    Scenario s;
    s.source = source;
    // The && chain stops at the first failure, so the message is about the first problem in this
    // order and not necessarily the one highest in the file. CheckNames has to stay last because
    // it needs every list.
    const bool ok =
        r.CheckKeys(root,
                    {"seed", "seconds", "adapter", "access_point", "peer", "link", "event", "step"},
                    "the scenario") &&
        r.Number(root, "seed", s.seed, 0, std::numeric_limits<std::int64_t>::max(),
                 "the scenario") &&
        r.Length(root, s) && ReadList(r, root, "adapter", s.adapters, ReadAdapter) &&
        ReadList(r, root, "access_point", s.access_points, ReadAccessPoint) &&
        ReadList(r, root, "peer", s.peers, ReadPeer) &&
        ReadList(r, root, "link", s.links, ReadLink) &&
        ReadList(r, root, "event", s.events, ReadEvent) &&
        ReadList(r, root, "step", s.steps, ReadStep) && CheckNames(r, s);
    if (!ok) {
        result.error = r.error();
        return result;
    }
    // Stable, so events at the same time keep the order of the file: times 500, 200, 200 run as
    // the second, the third, then the first. Sorting after CheckNames also lets it report problems
    // in file order.
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const EventEntry& a, const EventEntry& b) { return a.at < b.at; });
    // Steps are sorted on their own and stay apart from the events. Equal times keep file order
    // here too, so an action and its follow-up may share one 'at_ms'.
    std::stable_sort(s.steps.begin(), s.steps.end(),
                     [](const PersonStep& a, const PersonStep& b) { return a.at < b.at; });
    result.scenario = std::move(s);
    return result;
}

}  // namespace lab
