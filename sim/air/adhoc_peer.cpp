/*
 * Runs one member of an ad hoc cell, which has no access point. Start sends a probe request and
 * listens for two beacon intervals; FinishSearch then joins the first matching cell heard or
 * creates one, and a beacon chain runs until Stop. OnFrame feeds the search, later lets an older
 * cell take over, answers probes and stores received data. bssid_ and ibss_start_ describe the
 * current cell and its timer, so a change of cell has to set both.
 */
#include "sim/air/adhoc_peer.h"

#include <algorithm>

namespace sim::air {
namespace {

Bytes WpaNoneElement() {
    // WPA with TKIP as group and pairwise cipher and no key management (keys set by hand).
    return {0x00, 0x50, 0xF2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02, 0x01,
            0x00, 0x00, 0x50, 0xF2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x00};
}

}  // namespace

AdhocPeer::AdhocPeer(Medium& medium, AdhocPeerConfig config)
    : AirStation(medium, config.name, config.address, config.channel),
      config_(std::move(config)),
      security_(config_.security, KeyRole::kPeer) {}

static vm::Nanoseconds Tu(std::uint32_t tu) {
    return vm::Nanoseconds{tu} * kTimeUnitUs * vm::kMicrosecond;
}

void AdhocPeer::Start() {
    if (state_ != State::kIdle) return;
    state_ = State::kSearching;
    // Without this, a restart could join a cell heard in an earlier search.
    heard_bssid_.reset();
    Header h;
    h.type = kProbeRequest;
    h.addr1 = h.addr3 = kBroadcast;
    h.addr2 = address_;
    Bytes body;
    AppendElement(body, kEidSsid, Bytes(config_.ssid.begin(), config_.ssid.end()));
    AppendElement(body, kEidRates, RatesElement(config_.rates, {}).data);
    SendFrame(h, body, kRate1M);
    // Two intervals leave room for a neighbour with the same interval to be heard by its beacon,
    // even if the probe request got no answer.
    events_.After(2 * Tu(config_.beacon_interval_tu), [this] { FinishSearch(); });
}

// Cancels the pending search end or beacon. Once idle, OnFrame ignores beacons, probes and data
// alike.
void AdhocPeer::Stop() {
    events_.CancelAll();
    state_ = State::kIdle;
}

void AdhocPeer::FinishSearch() {
    if (heard_bssid_) {
        bssid_ = *heard_bssid_;
        ibss_start_ = Now() - static_cast<vm::Nanoseconds>(heard_tsf_) * vm::kMicrosecond;
        state_ = State::kJoined;
    } else {
        ibss_start_ = Now();
        // A created IBSS gets a locally administered, individual BSSID.
        bssid_ = config_.bssid.value_or(address_);
        // Setting bit 0x02 marks the address as locally administered and clearing 0x01 makes it
        // individual: a first byte of 0x11 becomes 0x12. A configured BSSID is adjusted in the
        // same way.
        bssid_[0] = static_cast<std::uint8_t>((bssid_[0] | 0x02) & ~0x01);
        state_ = State::kCreated;
    }
    SendBeacon();
}

std::uint64_t AdhocPeer::Tsf() const {
    return static_cast<std::uint64_t>((Now() - ibss_start_) / vm::kMicrosecond);
}

// Two cells with one SSID merge as stations do: the one whose timer runs ahead (the older
// IBSS) wins; equal timers fall to the lower BSSID.
void AdhocPeer::MaybeMerge(const Header& h, const BeaconBody& beacon) {
    // Beacons from the peer's own cell never move its timer.
    if (h.addr3 == bssid_) return;
    const std::uint64_t ours = Tsf();
    if (beacon.timestamp < ours || (beacon.timestamp == ours && !(h.addr3 < bssid_))) return;
    bssid_ = h.addr3;
    // Dates the start back so that Tsf() continues the other cell's timer: a timestamp of 5000
    // heard at 8000 microseconds puts the start at 3000, and Tsf() gives 5000.
    ibss_start_ = Now() - static_cast<vm::Nanoseconds>(beacon.timestamp) * vm::kMicrosecond;
    state_ = State::kJoined;
    ++merges_;
}

BeaconBody AdhocPeer::MakeBeacon() const {
    BeaconBody b;
    b.timestamp = Tsf();
    b.interval_tu = config_.beacon_interval_tu;
    b.capability = static_cast<std::uint16_t>(kCapIbss | (security_.Protects() ? kCapPrivacy : 0));
    b.elements.push_back(SsidElement(config_.ssid));
    b.elements.push_back(RatesElement(config_.rates, {kRate1M, kRate2M}));
    b.elements.push_back({kEidDsParams, {config_.channel}});
    // The ATIM window is sent low byte first.
    b.elements.push_back({kEidIbssParams,
                          {static_cast<std::uint8_t>(config_.atim_window_tu),
                           static_cast<std::uint8_t>(config_.atim_window_tu >> 8)}});
    if (config_.security.cipher == Cipher::kTkip)
        b.elements.push_back({kEidVendor, WpaNoneElement()});
    return b;
}

void AdhocPeer::SendBeacon() {
    // Ends the chain if the peer is no longer in a cell; otherwise each beacon schedules the next
    // one.
    if (state_ != State::kJoined && state_ != State::kCreated) return;
    Header h;
    h.type = kBeacon;
    h.addr1 = kBroadcast;
    h.addr2 = address_;
    h.addr3 = bssid_;
    SendFrame(h, BuildBeaconBody(MakeBeacon()), kRate1M);
    ++beacons_;
    events_.After(Tu(config_.beacon_interval_tu), [this] { SendBeacon(); });
}

// Peers address each other directly: addr1 is the destination, addr3 names the cell, and neither
// DS flag is set, which is what OnFrame expects of data. config_.rates must not be empty, because
// the highest rate is read from it.
void AdhocPeer::SendData(const MacAddress& da, std::uint16_t ether_type, ByteView payload) {
    Header h;
    h.type = kData;
    h.addr1 = da;
    h.addr2 = address_;
    h.addr3 = bssid_;
    bool protect = false;
    const Bytes msdu = SnapEncapsulate(ether_type, payload);
    const std::vector<Bytes> bodies = security_.SealFragments(
        da, address_, da, address_, msdu, config_.fragmentation_threshold, protect);
    if (protect) h.flags |= kProtected;
    SendFragments(h, bodies, *std::max_element(config_.rates.begin(), config_.rates.end()));
}

void AdhocPeer::OnFrame(const RxFrame& frame) {
    if (!frame.fcs_ok) return;  // damaged: dropped, as every receiver does
    auto h = ParseHeader(frame.bytes);
    if (!h) return;
    const ByteView body = FrameBody(frame.bytes);
    if (h->type == kBeacon || h->type == kProbeResponse) {
        auto beacon = ParseBeaconBody(body);
        // The IBSS bit keeps out access points that use the same SSID.
        if (!beacon || !(beacon->capability & kCapIbss)) return;
        const Element* ssid = FindElement(beacon->elements, kEidSsid);
        if (!ssid || std::string(ssid->data.begin(), ssid->data.end()) != config_.ssid) return;
        // The timestamp was taken when the beacon went out: add its time on the air.
        beacon->timestamp += static_cast<std::uint64_t>(
            Medium::Airtime(frame.bytes.size(), frame.rate) / vm::kMicrosecond);
        // The first match fixes the cell to join and later ones are ignored during the search.
        // Once in a cell, MaybeMerge weighs every further beacon.
        if (state_ == State::kSearching && !heard_bssid_) {
            heard_bssid_ = h->addr3;
            heard_tsf_ = beacon->timestamp;
        } else if (state_ == State::kJoined || state_ == State::kCreated) {
            MaybeMerge(*h, *beacon);
        }
        return;
    }
    if (h->type == kProbeRequest) {
        if (state_ != State::kJoined && state_ != State::kCreated) return;
        const Elements elements = ParseElements(body);
        const Element* ssid = FindElement(elements, kEidSsid);
        // An empty SSID matches any cell; otherwise the name must be exact. A request without the
        // element is ignored.
        if (!ssid || (!ssid->data.empty() &&
                      std::string(ssid->data.begin(), ssid->data.end()) != config_.ssid)) {
            return;
        }
        Header r;
        r.type = kProbeResponse;
        r.addr1 = h->addr2;
        r.addr2 = address_;
        r.addr3 = bssid_;
        SendFrame(r, BuildBeaconBody(MakeBeacon()), kRate1M);
        return;
    }
    if (!IsData(h->type) || (h->flags & (kToDs | kFromDs)) != 0) return;
    if (state_ != State::kJoined && state_ != State::kCreated) return;
    // Data counts only within the peer's own cell, and only if sent to it or to a group.
    if (h->addr3 != bssid_ || (h->addr1 != address_ && !IsGroup(h->addr1))) return;
    auto opened = security_.Open(*h, body);
    if (opened.status != RxStatus::kOk && opened.status != RxStatus::kPlain) return;
    auto snap = SnapDecapsulate(opened.msdu);
    if (!snap) return;
    EthernetFrame eth{h->addr1, h->addr2, snap->type, std::move(snap->payload)};
    // Keeps the latest 1024 frames by dropping the oldest, so long runs do not grow without bound.
    if (received_.size() >= 1024) received_.erase(received_.begin());
    received_.push_back(eth);
    // With an IP address configured, the peer also answers what AnswerIp has a reply for, through
    // the same sealing path as other data.
    if (config_.ip) {
        if (auto reply = AnswerIp({address_, *config_.ip}, eth)) {
            SendData(reply->dst, reply->type, reply->payload);
        }
    }
}

}  // namespace sim::air
