/*
 * Lets a test drive one simulated 802.11 radio: data frames sealed by a LinkSecurity, active
 * scanning, authentication and association. Sending methods build a header and body and pass them
 * to SendFrame. Incoming frames enter through OnFrame, which appends to heard_ before any check,
 * so even frames for other stations are kept. Scan and WaitFor run the scheduler and then look for
 * answers in heard_ from an index taken beforehand, so heard_ must not be cleared while they run.
 */
#include "sim/air/test_radio.h"

#include <algorithm>

#include "sim/crypto/wep.h"

namespace sim::air {

TestRadio::TestRadio(Medium& medium, std::string name, const MacAddress& address,
                     std::uint8_t channel)
    : AirStation(medium, std::move(name), address, channel) {}

namespace {

// The addresses of a data frame sent by `self` in each direction; `source` is the original sender.
Header DataHeader(DsMode mode, const MacAddress& self, const MacAddress& bssid,
                  const MacAddress& da, const MacAddress& source) {
    // Only the from-DS form carries `source`, in addr3; in the other two the sender shown is
    // `self` in addr2.
    Header h;
    h.type = kData;
    switch (mode) {
        case DsMode::kAdhoc:
            h.addr1 = da, h.addr2 = self, h.addr3 = bssid;
            break;
        case DsMode::kToAp:
            h.flags = kToDs, h.addr1 = bssid, h.addr2 = self, h.addr3 = da;
            break;
        case DsMode::kFromAp:
            h.flags = kFromDs, h.addr1 = da, h.addr2 = self, h.addr3 = source;
            break;
    }
    return h;
}

}  // namespace

void TestRadio::SendData(DsMode mode, const MacAddress& bssid, const MacAddress& da,
                         std::uint16_t ether_type, ByteView payload, std::uint8_t rate,
                         std::optional<MacAddress> sa) {
    const MacAddress source = sa.value_or(address_);
    Header h = DataHeader(mode, address_, bssid, da, source);
    bool protect = false;
    const Bytes msdu = SnapEncapsulate(ether_type, payload);
    // Seal runs before the header is final because it reports through `protect` whether the
    // protected bit is needed. Its receiver is addr1: the BSSID towards an access point, `da`
    // otherwise.
    const Bytes body = security_.Seal(h.addr1, address_, da, source, msdu, protect);
    if (protect) h.flags |= kProtected;
    SendFrame(h, body, rate);
}

void TestRadio::SendRawMsdu(DsMode mode, const MacAddress& bssid, const MacAddress& da,
                            ByteView msdu) {
    // The body bypasses security_, so no IV or sequence counter is used up.
    SendFrame(DataHeader(mode, address_, bssid, da, address_), msdu, kRate11M);
}

void TestRadio::OnFrame(const RxFrame& frame) {
    heard_.push_back({frame, Now()});
    if (!frame.fcs_ok) return;  // heard, but not acted on
    auto h = ParseHeader(frame.bytes);
    if (!h || !IsData(h->type)) return;
    if (h->addr1 != address_ && !IsGroup(h->addr1)) return;
    Received r;
    r.addresses = AddressesOf(*h);
    auto opened = security_.Open(*h, FrameBody(frame.bytes));
    r.status = opened.status;
    if (opened.status == RxStatus::kOk || opened.status == RxStatus::kPlain) {
        if (auto snap = SnapDecapsulate(opened.msdu)) {
            r.ethernet =
                EthernetFrame{r.addresses.da, r.addresses.sa, snap->type, std::move(snap->payload)};
        }
    }
    // A refused frame is recorded too, with its status and no ethernet part, as is an accepted one
    // without LLC/SNAP framing.
    received_.push_back(std::move(r));
}

std::vector<ScanEntry> TestRadio::Scan(const std::vector<std::uint8_t>& channels,
                                       vm::Nanoseconds dwell) {
    std::vector<ScanEntry> found;
    const std::uint8_t home = port_->Channel();
    for (std::uint8_t channel : channels) {
        Tune(channel);
        // Marks where this channel's answers start, so frames heard on an earlier channel or
        // before the scan are not read again.
        const std::size_t first = heard_.size();
        Header h;
        h.type = kProbeRequest;
        h.addr1 = h.addr3 = kBroadcast;
        h.addr2 = address_;
        Bytes body;
        AppendElement(body, kEidSsid, {});
        AppendElement(body, kEidRates, Bytes{kRate1M, kRate2M, kRate5_5M, kRate11M});
        SendFrame(h, body, kRate1M);
        medium_.scheduler().RunFor(dwell);
        for (std::size_t i = first; i < heard_.size(); ++i) {
            const RxFrame& rx = heard_[i].frame;
            auto fh = ParseHeader(rx.bytes);
            if (!fh || (fh->type != kBeacon && fh->type != kProbeResponse)) continue;
            auto beacon = ParseBeaconBody(FrameBody(rx.bytes));
            if (!beacon) continue;
            ScanEntry e;
            e.bssid = fh->addr3;
            if (const Element* ssid = FindElement(beacon->elements, kEidSsid)) {
                e.ssid.assign(ssid->data.begin(), ssid->data.end());
            }
            const Element* ds = FindElement(beacon->elements, kEidDsParams);
            // The DS element wins because a radio can pick up a neighbouring channel: a beacon
            // naming 6 but heard on 5 is listed under 6.
            e.channel = ds && !ds->data.empty() ? ds->data[0] : rx.channel;
            e.signal_dbm = rx.signal_dbm;
            e.noise_dbm = rx.noise_dbm;
            e.capability = beacon->capability;
            e.interval_tu = beacon->interval_tu;
            e.elements = beacon->elements;
            auto same = std::find_if(found.begin(), found.end(),
                                     [&](const ScanEntry& s) { return s.bssid == e.bssid; });
            // One entry is kept per BSSID. A later beacon changes nothing, while a later probe
            // response replaces the whole entry, signal included.
            if (same == found.end()) {
                found.push_back(std::move(e));
            } else if (fh->type == kProbeResponse) {
                *same = std::move(e);  // a probe response names a hidden network
            }
        }
    }
    Tune(home);
    return found;
}

void TestRadio::SendManagement(std::uint8_t type, const MacAddress& bssid, const Bytes& body) {
    Header h;
    h.type = type;
    h.addr1 = h.addr3 = bssid;
    h.addr2 = address_;
    SendFrame(h, body, kRate1M);
}

// Runs the simulation until a frame of `type`, or a deauthentication, comes from `from` to this
// radio. Frames heard before the call do not count, so call it straight after sending the request.
// `seen` lives across checks, so frames already passed over are not parsed again.
std::optional<Header> TestRadio::WaitFor(std::uint8_t type, const MacAddress& from, Bytes* body) {
    std::size_t seen = heard_.size();
    std::optional<Header> found;
    medium_.scheduler().RunUntil(
        [&] {
            for (; seen < heard_.size(); ++seen) {
                auto h = ParseHeader(heard_[seen].frame.bytes);
                if (h && h->addr1 == address_ && h->addr2 == from &&
                    (h->type == type || h->type == kDeauth)) {
                    found = h;
                    const ByteView b = FrameBody(heard_[seen].frame.bytes);
                    if (body) body->assign(b.begin(), b.end());
                    return true;
                }
            }
            return false;
        },
        100 * vm::kMillisecond);
    if (found && found->type != type) return std::nullopt;  // deauthenticated instead
    return found;
}

// Algorithm 1 (shared key) takes four frames; any other algorithm, or a refusal in frame 2, ends
// with the status of frame 2. An answer that cannot be parsed, or a frame 2 without the challenge,
// gives nothing.
std::optional<std::uint16_t> TestRadio::Authenticate(const MacAddress& bssid,
                                                     std::uint16_t algorithm, const Bytes& wep_key,
                                                     std::uint8_t key_id) {
    SendManagement(kAuth, bssid, BuildAuthBody({algorithm, 1, 0, {}}));
    Bytes body;
    if (!WaitFor(kAuth, bssid, &body)) return std::nullopt;
    auto second = ParseAuthBody(body);
    if (!second) return std::nullopt;
    if (algorithm != 1 || second->status != kStatusSuccess) return second->status;

    const Element* challenge = FindElement(second->elements, kEidChallenge);
    if (!challenge) return std::nullopt;
    // Frame 3 returns the challenge unchanged in a WEP-encrypted body, which proves that the
    // station holds the key.
    const Bytes plain = BuildAuthBody({1, 3, 0, {*challenge}});
    // Each call takes the next IV, written high byte first: the initial 0x000100 goes out as 00 01
    // 00, the following one as 00 01 01.
    const std::uint32_t iv = wep_iv_++;
    const Bytes sealed =
        crypto::WepEncrypt(wep_key,
                           {static_cast<std::uint8_t>(iv >> 16), static_cast<std::uint8_t>(iv >> 8),
                            static_cast<std::uint8_t>(iv)},
                           key_id, plain);
    Header h;
    h.type = kAuth;
    h.flags = kProtected;
    h.addr1 = h.addr3 = bssid;
    h.addr2 = address_;
    SendFrame(h, sealed, kRate1M);
    if (!WaitFor(kAuth, bssid, &body)) return std::nullopt;
    auto fourth = ParseAuthBody(body);
    if (!fourth) return std::nullopt;
    return fourth->status;
}

std::optional<std::uint16_t> TestRadio::Associate(const MacAddress& bssid, const std::string& ssid,
                                                  const Elements& extra, bool reassoc) {
    // Built byte by byte: GCC 12 at -O2 misjudges an insert into a vector made from a short list.
    Bytes body;
    body.reserve(64);
    const bool privacy = claim_privacy_ || security_.Protects();
    for (int b : {0x01 | (privacy ? kCapPrivacy : 0), 0x00, 0x03, 0x00})
        body.push_back(static_cast<std::uint8_t>(b));  // ESS (and privacy), listen 3
    // Only a reassociation request has the current access point's address between the listen
    // interval and the SSID; here that is the target itself.
    if (reassoc) {
        for (std::uint8_t b : bssid) body.push_back(b);
    }
    AppendElement(body, kEidSsid, Bytes(ssid.begin(), ssid.end()));
    // The 0x80 bit marks 1 and 2 Mbit/s as basic rates, which every member of the network has to
    // support.
    AppendElement(body, kEidRates, Bytes{kRate1M | 0x80, kRate2M | 0x80, kRate5_5M, kRate11M});
    AppendElements(body, extra);
    SendManagement(reassoc ? kReassocRequest : kAssocRequest, bssid, body);
    Bytes answer;
    if (!WaitFor(reassoc ? kReassocResponse : kAssocResponse, bssid, &answer)) {
        return std::nullopt;
    }
    // The status sits in bytes 2 and 3, after the capability field, low byte first: 0x0C, 0x00
    // gives 12.
    if (answer.size() < 4) return std::nullopt;
    return static_cast<std::uint16_t>(answer[2] | answer[3] << 8);
}

}  // namespace sim::air
