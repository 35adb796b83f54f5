/*
 * Plays the infrastructure side of a simulated wireless cell. Frames from the medium enter through
 * OnFrame, which hands them to the probe, authentication, association or data handler; frames from
 * the wired host enter through SendDownlink. The station table, keyed by MAC address, carries
 * state between the handlers: authentication has to precede association, and association has to
 * precede data. With a pass phrase, the authenticator must also authorise the station, and it
 * works on the same LinkSecurity object that seals and opens data frames. Beacons are a chain of
 * events that runs between Start and Stop.
 */
#include "sim/air/access_point.h"

#include <algorithm>

#include "platform/kernel/le_bytes.h"
#include "sim/air/ip_host.h"
#include "sim/air/wpa_element.h"
#include "sim/crypto/wep.h"

namespace sim::air {
namespace {

// The empty-list fallback keeps the end iterator from being dereferenced. Management frames go out
// at the lowest basic rate, which an associated station is known to support because OnAssoc
// insists on every basic rate.
std::uint8_t LowestRate(const std::vector<std::uint8_t>& rates) {
    return rates.empty() ? std::uint8_t{kRate1M} : *std::min_element(rates.begin(), rates.end());
}
std::uint8_t HighestRate(const std::vector<std::uint8_t>& rates) {
    return rates.empty() ? std::uint8_t{kRate1M} : *std::max_element(rates.begin(), rates.end());
}
// Appends the low byte first, the order of 802.11 fixed fields: 0x1234 becomes 34 12.
void Put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

Bytes StandardWpaElement(bool psk) {
    return {0x00, 0x50, 0xF2, 0x01, 0x01, 0x00,  // WPA, version 1
            0x00, 0x50, 0xF2, 0x02,              // group cipher TKIP
            0x01, 0x00, 0x00, 0x50, 0xF2, 0x02,  // one pairwise cipher: TKIP
            0x01, 0x00, 0x00, 0x50, 0xF2, static_cast<std::uint8_t>(psk ? 0x02 : 0x01)};
}

// The base class is initialised before config_, so it still reads name, BSSID and channel from an
// intact argument. After the move only config_ may be used.
AccessPoint::AccessPoint(Medium& medium, AccessPointConfig config)
    : AirStation(medium, config.name, config.bssid, config.channel),
      config_(std::move(config)),
      security_(config_.security, KeyRole::kAuthenticator),
      random_(config_.seed) {
    // A pass phrase overrides the configured cipher. security_ was already built from the earlier
    // settings, so it has to be configured again.
    if (!config_.passphrase.empty()) {
        config_.security.cipher = Cipher::kTkip;
        config_.security.station_keys = true;
        security_.Configure(config_.security, KeyRole::kAuthenticator);
    }
    // Runs after the cipher is settled and before StartWpa, which copies the element. Beacons, the
    // association check and the authenticator thus all work with the same element.
    if (config_.security.cipher == Cipher::kTkip && config_.wpa_element.empty()) {
        config_.wpa_element = StandardWpaElement();
    }
    if (!config_.passphrase.empty()) StartWpa();
}

void AccessPoint::StartWpa() {
    WpaAuthenticatorConfig wpa;
    wpa.bssid = config_.bssid;
    // The scenario reader refuses pass phrases that give no key; a model built by hand with one
    // gets an all-zero key, which no station derives.
    wpa.pmk = PmkFromPassphrase(config_.passphrase, config_.ssid).value_or(Pmk{});
    // The configuration holds only the element's data; the authenticator gets it with id and
    // length in front, the same form OnAssoc uses for the station's element.
    AppendElement(wpa.element, kEidVendor, config_.wpa_element);
    wpa.rekey_interval = config_.group_rekey_interval;
    wpa.seed = config_.seed;
    WpaAuthenticator::Hooks hooks;
    // EAPOL goes straight to SendData, past the PortOpen test in SendDownlink: the port is still
    // closed while the handshake that opens it is running. tamper_ is looked up at each send, so
    // it can be set after construction, and an empty result sends nothing.
    hooks.send = [this](const MacAddress& station, const Bytes& eapol) {
        for (const Bytes& frame : tamper_ ? tamper_(station, eapol) : std::vector<Bytes>{eapol})
            SendData(station, station, config_.bssid,
                     EthernetFrame{station, config_.bssid, kEtherTypeEapol, frame});
    };
    // Deauthenticate ends in Forget, so the authenticator's StationLeft is called from within its
    // own hook.
    hooks.deauthenticate = [this](const MacAddress& station, std::uint16_t reason) {
        Deauthenticate(station, reason);
    };
    hooks.trace = [this](const std::string& text) { Trace(text); };
    wpa_ = std::make_unique<WpaAuthenticator>(medium_.scheduler(), security_, std::move(wpa),
                                              std::move(hooks));
}

// Touches only the authenticator's state; the caller updates stations_ itself.
void AccessPoint::Forget(const MacAddress& station) {
    if (wpa_) wpa_->StationLeft(station);
}

void AccessPoint::Start() {
    // A second call would otherwise start a second beacon chain beside the first.
    if (running_) return;
    running_ = true;
    events_.After(vm::kMillisecond, [this] { SendBeacon(); });
}

// Cancels the pending beacon, so a later Start begins a single new chain. The station table is
// kept.
void AccessPoint::Stop() {
    running_ = false;
    events_.CancelAll();
}

// Joins both directions: OnData delivers through wired_, and the host's own frames arrive in
// SendDownlink. The host is held by plain pointer and must outlive its use here.
void AccessPoint::ConnectWired(WiredHost& host) {
    wired_ = &host;
    host.ConnectTo([this](const EthernetFrame& frame) { SendDownlink(frame); });
}

const AccessPoint::Station* AccessPoint::FindStation(const MacAddress& address) const {
    auto it = stations_.find(address);
    return it == stations_.end() ? nullptr : &it->second;
}

std::size_t AccessPoint::AssociatedCount() const {
    return static_cast<std::size_t>(std::count_if(
        stations_.begin(), stations_.end(), [](const auto& s) { return s.second.associated; }));
}

BeaconBody AccessPoint::MakeBeacon(bool for_probe) const {
    BeaconBody b;
    b.timestamp = Now() / vm::kMicrosecond;
    b.interval_tu = config_.beacon_interval_tu;
    // The privacy bit follows security_.Protects(), the same test OnAssoc applies to the bit in a
    // station's request.
    b.capability = static_cast<std::uint16_t>(kCapEss | config_.extra_capability |
                                              (security_.Protects() ? kCapPrivacy : 0));
    // A hidden network leaves its name out of beacons but gives it in probe responses, which
    // OnProbe sends only to stations that already named it.
    b.elements.push_back(SsidElement(config_.hidden && !for_probe ? "" : config_.ssid));
    b.elements.push_back(RatesElement(config_.supported_rates, config_.basic_rates));
    b.elements.push_back({kEidDsParams, {config_.channel}});
    // DTIM count 0, period 1 and an empty bitmap: every beacon is a DTIM and none announces
    // buffered frames. Probe responses carry no TIM.
    if (!for_probe) b.elements.push_back({kEidTim, {0, 1, 0, 0}});
    if (!config_.wpa_element.empty()) b.elements.push_back({kEidVendor, config_.wpa_element});
    return b;
}

void AccessPoint::SendBeacon() {
    if (!running_) return;
    Header h;
    h.type = kBeacon;
    h.addr1 = kBroadcast;
    h.addr2 = h.addr3 = config_.bssid;
    SendFrame(h, BuildBeaconBody(MakeBeacon(false)), LowestRate(config_.basic_rates));
    ++counters_.beacons;
    // Each beacon schedules the next, counted from now. At 100 TU of 1024 microseconds that is
    // 102.4 ms.
    events_.After(vm::Nanoseconds{config_.beacon_interval_tu} * kTimeUnitUs * vm::kMicrosecond,
                  [this] { SendBeacon(); });
}

void AccessPoint::SendManagement(std::uint8_t type, const MacAddress& to, const Bytes& body) {
    Header h;
    h.type = type;
    h.addr1 = to;
    h.addr2 = h.addr3 = config_.bssid;
    SendFrame(h, body, LowestRate(config_.basic_rates));
}

void AccessPoint::SendAuth(const MacAddress& to, std::uint16_t algorithm, std::uint16_t transaction,
                           std::uint16_t status, const Elements& elements) {
    SendManagement(kAuth, to, BuildAuthBody({algorithm, transaction, status, elements}));
}

void AccessPoint::OnFrame(const RxFrame& frame) {
    if (!frame.fcs_ok) return;  // damaged: dropped, as every receiver does
    auto h = ParseHeader(frame.bytes);
    if (!h) return;
    const ByteView body = FrameBody(frame.bytes);
    // Probe requests are usually broadcast, so they are taken before the BSSID check below;
    // OnProbe checks the address itself.
    if (h->type == kProbeRequest) {
        OnProbe(*h, body);
        return;
    }
    if (h->addr1 != config_.bssid) return;
    switch (h->type) {
        case kAuth:
            OnAuth(*h, body);
            break;
        case kAssocRequest:
            OnAssoc(*h, body, false);
            break;
        case kReassocRequest:
            OnAssoc(*h, body, true);
            break;
        case kDeauth:
            // Deauthentication removes the whole entry, including the association id.
            // Disassociation below keeps it, so the station may associate again without a new
            // authentication.
            stations_.erase(h->addr2);
            Forget(h->addr2);
            break;
        case kDisassoc:
            if (auto it = stations_.find(h->addr2); it != stations_.end()) {
                it->second.associated = false;
            }
            Forget(h->addr2);
            break;
        default:
            if (IsData(h->type)) OnData(*h, body);
            break;
    }
}

void AccessPoint::OnProbe(const Header& h, ByteView body) {
    const Elements elements = ParseElements(body);
    const Element* ssid = FindElement(elements, kEidSsid);
    if (!ssid) return;
    // An empty SSID asks for any network. A hidden one stays silent to that and answers only its
    // exact name.
    const bool wildcard = ssid->data.empty();
    if (wildcard && config_.hidden) return;
    if (!wildcard && std::string(ssid->data.begin(), ssid->data.end()) != config_.ssid) return;
    if (h.addr1 != kBroadcast && h.addr1 != config_.bssid) return;
    SendManagement(kProbeResponse, h.addr2, BuildBeaconBody(MakeBeacon(true)));
    ++counters_.probe_responses;
}

void AccessPoint::OnAuth(const Header& h, ByteView body) {
    // Indexing creates the entry on the first authentication frame, even one that is refused. An
    // entry alone therefore proves nothing; callers must look at authenticated and associated.
    Station& station = stations_[h.addr2];
    station.address = h.addr2;

    if (h.flags & kProtected) {
        // Third frame of shared key authentication: the challenge, sent back under WEP.
        const auto& keys = config_.security.wep_keys;
        const Bytes& key = keys[crypto::BodyKeyId(body)];
        std::optional<Bytes> plain;
        if (!key.empty()) plain = crypto::WepDecrypt(key, body);
        std::optional<AuthBody> auth;
        if (plain) auth = ParseAuthBody(*plain);
        // The answer counts only while a challenge is outstanding. A body that decrypts but does
        // not fit the exchange gets a sequence error; one that does not decrypt, or names an empty
        // key slot, gets a challenge failure.
        if (!auth || auth->algorithm != 1 || auth->transaction != 3 || station.challenge.empty()) {
            station.challenge.clear();
            ++counters_.auth_refused;
            SendAuth(h.addr2, 1, 4, plain ? kStatusSequenceError : kStatusChallengeFailure);
            return;
        }
        const Element* text = FindElement(auth->elements, kEidChallenge);
        const bool good = text && text->data == station.challenge;
        // Cleared whatever the outcome, so each challenge can be answered once; a repeat fails the
        // check above.
        station.challenge.clear();
        station.authenticated = good;
        if (!good) ++counters_.auth_refused;
        Trace(FormatMac(h.addr2) +
              (good ? " authenticated (shared key)" : " refused: wrong shared key"));
        SendAuth(h.addr2, 1, 4, good ? kStatusSuccess : kStatusChallengeFailure);
        return;
    }

    auto auth = ParseAuthBody(body);
    if (!auth) return;
    // A new authentication starts over: any association is gone.
    station.authenticated = false;
    station.associated = false;
    Forget(h.addr2);
    if (auth->algorithm == 0 && auth->transaction == 1) {
        if (!config_.open_auth) {
            ++counters_.auth_refused;
            SendAuth(h.addr2, 0, 2, kStatusAlgorithmNotSupported);
            return;
        }
        station.authenticated = true;
        Trace(FormatMac(h.addr2) + " authenticated (open)");
        SendAuth(h.addr2, 0, 2, kStatusSuccess);
        return;
    }
    // The mask keeps the index within the four WEP key slots, 0 to 3.
    const bool have_wep = config_.security.cipher == Cipher::kWep &&
                          !config_.security.wep_keys[config_.security.wep_tx_key & 3].empty();
    if (auth->algorithm == 1 && auth->transaction == 1) {
        if (!config_.shared_auth || !have_wep) {
            ++counters_.auth_refused;
            SendAuth(h.addr2, 1, 2, kStatusAlgorithmNotSupported);
            return;
        }
        // Success here only means that the exchange goes on: authenticated stays false until the
        // encrypted answer matches. The text comes from the seeded generator, so equal seeds and
        // equal traffic give equal challenges.
        station.challenge.resize(128);
        for (auto& b : station.challenge) b = static_cast<std::uint8_t>(random_());
        SendAuth(h.addr2, 1, 2, kStatusSuccess, {{kEidChallenge, station.challenge}});
        return;
    }
    // Whatever is left is refused with the next transaction number: algorithm 0 with transaction 3
    // is answered by 4 and a sequence error, while algorithm 2 is reported as not supported.
    ++counters_.auth_refused;
    SendAuth(h.addr2, auth->algorithm, static_cast<std::uint16_t>(auth->transaction + 1),
             auth->algorithm > 1 ? kStatusAlgorithmNotSupported : kStatusSequenceError);
}

// Works out one status, where the later checks run only while it is still success, and then sends
// a response either way. Station state changes only on success. A sender that is not authenticated
// gets a deauthentication instead of a response.
void AccessPoint::OnAssoc(const Header& h, ByteView body, bool reassoc) {
    auto it = stations_.find(h.addr2);
    if (it == stations_.end() || !it->second.authenticated) {
        Bytes reason;
        Put16(reason, kReasonNotAuthenticated);
        SendManagement(kDeauth, h.addr2, reason);
        ++counters_.assoc_refused;
        return;
    }
    Station& station = it->second;
    // Fixed fields ahead of the elements: capability and listen interval make 4 bytes, and a
    // reassociation adds the 6-byte address of the current access point.
    const std::size_t fixed = reassoc ? 10 : 4;
    const std::uint8_t response = reassoc ? kReassocResponse : kAssocResponse;
    std::uint16_t status = kStatusSuccess;
    Elements elements;
    if (body.size() < fixed) {
        status = kStatusUnspecified;
    } else {
        elements = ParseElements(body.subspan(fixed));
        const Element* ssid = FindElement(elements, kEidSsid);
        const Element* rates = FindElement(elements, kEidRates);
        if (!ssid || std::string(ssid->data.begin(), ssid->data.end()) != config_.ssid) {
            status = kStatusUnspecified;
        } else if (!rates) {
            status = kStatusRatesNotSupported;
        } else {
            const auto offered = RatesOf(*rates, false);
            // Every basic rate must be offered. With basic rates 1M and 2M, a station offering
            // only 1M and 11M is refused.
            for (std::uint8_t basic : config_.basic_rates) {
                if (std::find(offered.begin(), offered.end(), basic) == offered.end()) {
                    status = kStatusRatesNotSupported;
                }
            }
            const std::uint16_t capability = le::Get16(body, 0);
            // The bit has to match in both directions: a station asking for privacy is refused by
            // an open network, and one without it by a protected network.
            if (status == kStatusSuccess &&
                ((capability & kCapPrivacy) != 0) != security_.Protects()) {
                status = kStatusUnsupportedCapability;
            }
            if (status == kStatusSuccess && config_.security.cipher == Cipher::kTkip) {
                status = CheckWpaRequest(FindWpaElement(elements), config_.wpa_element);
            }
            if (status == kStatusSuccess && wpa_ && wpa_->CountermeasuresActive()) {
                status = kStatusUnspecified;
            }
        }
    }
    Bytes out;
    Put16(out, static_cast<std::uint16_t>(kCapEss | config_.extra_capability |
                                          (security_.Protects() ? kCapPrivacy : 0)));
    Put16(out, status);
    if (status == kStatusSuccess) {
        // The id is kept for as long as the entry lives, so a reassociation returns the same one.
        // Zero means none assigned yet, which is why numbering starts at 1.
        if (station.aid == 0) station.aid = next_aid_++;
        station.associated = true;
        station.reassociated = reassoc;
        station.request_elements = std::move(elements);
        // The two top bits of the field are set on the air, so id 1 is sent as 0xC001; station.aid
        // keeps the bare number.
        Put16(out, static_cast<std::uint16_t>(station.aid | 0xC000));
        Trace(FormatMac(h.addr2) + (reassoc ? " reassociated" : " associated") + ", aid " +
              std::to_string(station.aid) +
              (FindWpaElement(station.request_elements) ? ", WPA element offered" : ""));
    } else {
        Trace(FormatMac(h.addr2) + " refused association, status " + std::to_string(status));
        ++counters_.assoc_refused;
        Put16(out, 0);
    }
    AppendElement(out, kEidRates, RatesElement(config_.supported_rates, config_.basic_rates).data);
    SendManagement(response, h.addr2, out);
    if (status == kStatusSuccess && wpa_) {
        // The handshake starts once the response is on its way.
        const Element* offered = FindWpaElement(station.request_elements);
        Bytes element;
        AppendElement(element, kEidVendor, offered->data);
        wpa_->StationAssociated(h.addr2, element);
    } else if (wpa_) {
        Forget(h.addr2);
    }
}

void AccessPoint::Deauthenticate(const MacAddress& station, std::uint16_t reason) {
    Bytes body;
    Put16(body, reason);
    SendManagement(kDeauth, station, body);
    stations_.erase(station);
    Forget(station);
}

// The entry stays and remains authenticated, but data is refused until the station associates
// again.
void AccessPoint::Disassociate(const MacAddress& station, std::uint16_t reason) {
    Bytes body;
    Put16(body, reason);
    SendManagement(kDisassoc, station, body);
    if (auto it = stations_.find(station); it != stations_.end()) it->second.associated = false;
    Forget(station);
}

void AccessPoint::OnData(const Header& h, ByteView body) {
    // Only frames marked as going to the distribution system, and not also from it, are meant for
    // an access point.
    if ((h.flags & (kToDs | kFromDs)) != kToDs) return;
    auto it = stations_.find(h.addr2);
    if (it == stations_.end() || !it->second.associated) {
        Bytes reason;
        Put16(reason, kReasonNotAssociated);
        SendManagement(kDeauth, h.addr2, reason);
        ++counters_.dropped;
        return;
    }
    auto opened = security_.Open(h, body);
    if (opened.status != RxStatus::kOk && opened.status != RxStatus::kPlain) {
        // The authenticator has to hear of each Michael failure; OnAssoc refuses stations while
        // its countermeasures are active.
        if (opened.status == RxStatus::kMicFailure && wpa_) wpa_->OnMicFailure(h.addr2);
        ++counters_.dropped;
        return;
    }
    auto snap = SnapDecapsulate(opened.msdu);
    if (!snap) {
        ++counters_.dropped;
        return;
    }
    // Must come before the PortOpen test, since these frames are what gets the port opened.
    // Without an authenticator, EAPOL is bridged like other data.
    if (wpa_ && snap->type == kEtherTypeEapol) {
        wpa_->OnEapol(h.addr2, snap->payload);
        return;
    }
    if (!PortOpen(h.addr2)) {
        ++counters_.dropped;
        return;
    }
    // In a frame to the distribution system addr3 is the final destination and addr2 the source;
    // addr1 is only the access point.
    EthernetFrame frame{h.addr3, h.addr2, snap->type, std::move(snap->payload)};
    const bool group = IsGroup(frame.dst);
    if (group || stations_.count(frame.dst)) {
        // Within the cell: back out to the stations.
        auto dest = stations_.find(frame.dst);
        if (group || (dest != stations_.end() && dest->second.associated && PortOpen(frame.dst))) {
            SendData(group ? kBroadcast : frame.dst, frame.dst, frame.src, frame);
            ++counters_.relayed;
        }
        // A group frame goes both back into the cell and on to the wire. A frame for a station in
        // the table never reaches the wire, even when it could not be relayed.
        if (!group) return;
    }
    if (wired_) {
        ++counters_.to_wire;
        wired_->Receive(frame);
    }
}

void AccessPoint::SendDownlink(const EthernetFrame& frame) {
    ++counters_.from_wire;
    if (IsGroup(frame.dst)) {
        // With handshakes, an associated station is not enough: at least one must be authorised
        // before group traffic is sent.
        const bool anyone = wpa_ ? wpa_->AnyAuthorised() : AssociatedCount() > 0;
        if (anyone) SendData(kBroadcast, frame.dst, frame.src, frame);
        return;
    }
    auto it = stations_.find(frame.dst);
    if (it == stations_.end() || !it->second.associated || !PortOpen(frame.dst)) {
        ++counters_.dropped;
        return;
    }
    SendData(frame.dst, frame.dst, frame.src, frame);
}

bool AccessPoint::SendWithBadMic(const MacAddress& station) {
    auto it = stations_.find(station);
    // Tested before the corruption is armed, so a refusal cannot leave it waiting for an unrelated
    // frame.
    if (security_.config().cipher != Cipher::kTkip || it == stations_.end() ||
        !it->second.associated || !PortOpen(station)) {
        Trace(FormatMac(station) + " holds no TKIP key: no frame with a wrong MIC sent");
        return false;
    }
    // An IPv4 frame from the wired side, as a forger would inject: its content never matters,
    // the receiver must drop it whole.
    const Bytes payload{0x45, 0, 0, 20, 0, 0, 0x40, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    // Applies to the next frame sealed, so SendData has to follow directly.
    security_.CorruptNextMic();
    SendData(station, station, config_.bssid,
             EthernetFrame{station, config_.bssid, kEtherTypeIpv4, payload});
    Trace(FormatMac(station) + " sent a frame with a wrong Michael MIC");
    return true;
}

void AccessPoint::SendData(const MacAddress& ra, const MacAddress& da, const MacAddress& sa,
                           const EthernetFrame& frame) {
    Header h;
    h.type = kData;
    h.flags = kFromDs;
    // A group destination is its own receiver address, so a multicast frame keeps its address even
    // though the callers pass broadcast as ra.
    h.addr1 = IsGroup(da) ? da : ra;
    h.addr2 = config_.bssid;
    h.addr3 = sa;
    bool protect = false;
    const Bytes msdu = SnapEncapsulate(frame.type, frame.payload);
    // Sealing sets protect, so the header flag can only be decided afterwards. The final addresses
    // da and sa go in beside the radio ones because the Michael MIC covers them.
    const std::vector<Bytes> bodies = security_.SealFragments(
        h.addr1, config_.bssid, da, sa, msdu, config_.fragmentation_threshold, protect);
    if (protect) h.flags |= kProtected;
    SendFragments(h, bodies, HighestRate(config_.supported_rates));
}

}  // namespace sim::air
