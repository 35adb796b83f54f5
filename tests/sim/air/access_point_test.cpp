// Access points seen from a test station: scan, authentication, association, bridging to the
// wired host (ARP and ping), WEP and TKIP.
#include <functional>

#include "sim/air/wired_host.h"
#include "sim/crypto/tkip.h"
#include "sim/crypto/wep.h"
#include "tests/fixtures/air_fixture.h"

namespace airtest {
namespace {

// The two usual WEP key lengths: 5 and 13 bytes, which the 3-byte IV brings to 64 and 128 bits of
// RC4 seed.
const Bytes kWep40{0x01, 0x02, 0x03, 0x04, 0x05};
const Bytes kWep104{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};

// Sets only the identity and the channel; the tests change security, rates and visibility on the
// returned copy before passing it to MakeAp.
AccessPointConfig Ap(const std::string& name, const MacAddress& bssid, const std::string& ssid,
                     std::uint8_t channel) {
    AccessPointConfig c;
    c.name = name;
    c.bssid = bssid;
    c.ssid = ssid;
    c.channel = channel;
    return c;
}

class AccessPointTest : public AirTest {
  protected:
    AccessPoint& MakeAp(AccessPointConfig config) {
        // Held by pointer so that references returned earlier stay valid when the vector grows;
        // ScanListsEveryAccessPointInRangeWithItsSignal makes five in a row.
        aps.push_back(std::make_unique<AccessPoint>(medium, std::move(config)));
        aps.back()->Start();
        return *aps.back();
    }
    bool Ping(TestRadio& station, const MacAddress& bssid, std::uint16_t sequence) {
        return PingHost(scheduler, station, bssid, sequence);
    }
    std::vector<std::unique_ptr<AccessPoint>> aps;
    WiredHost host{"host", {Mac(0xEE), kHostIp}};
};

TEST_F(AccessPointTest, ScanListsEveryAccessPointInRangeWithItsSignal) {
    MakeAp(Ap("ap1", Mac(0x11), "one", 1));
    MakeAp(Ap("ap6", Mac(0x16), "six", 6));
    AccessPointConfig hidden = Ap("ap6b", Mac(0x26), "secret", 6);
    hidden.hidden = true;
    MakeAp(hidden);
    AccessPointConfig wep = Ap("ap11", Mac(0x1B), "eleven", 11);
    wep.security.cipher = Cipher::kWep;
    wep.security.wep_keys[0] = kWep40;
    MakeAp(wep);
    MakeAp(Ap("far", Mac(0x33), "far", 11));
    TestRadio station(medium, "sta", Mac(0x50), 1);
    // The first two numbers are signal and noise in dBm, which the scan entries must report back.
    // Each access point gets its own signal, so a mix-up between them would show.
    medium.SetLink("sta", "ap1", {-45, -95, 0, true});
    medium.SetLink("sta", "ap6", {-60, -95, 0, true});
    medium.SetLink("sta", "ap6b", {-66, -94, 0, true});
    medium.SetLink("sta", "ap11", {-80, -95, 0, true});
    medium.SetLinkInRange("sta", "far", false);

    // The stay of 110 ms is longer than the beacon interval of 100 TU (102.4 ms), so a beacon from
    // each access point falls within it. The hidden one can be found only that way, as it does not
    // answer a broadcast probe.
    auto found = station.Scan({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 110 * vm::kMillisecond);
    ASSERT_EQ(found.size(), 4u);
    // Indexed by address so that the checks do not depend on the order in which the scan found
    // them.
    std::map<std::string, ScanEntry> by_name;
    for (auto& e : found) by_name[FormatMac(e.bssid)] = e;
    struct Want {
        MacAddress bssid;
        std::string ssid;
        int channel, signal;
        bool privacy;
    };
    for (const Want& w :
         {Want{Mac(0x11), "one", 1, -45, false}, Want{Mac(0x16), "six", 6, -60, false},
          Want{Mac(0x26), "", 6, -66, false}, Want{Mac(0x1B), "eleven", 11, -80, true}}) {
        ASSERT_TRUE(by_name.count(FormatMac(w.bssid))) << w.ssid;
        const ScanEntry& e = by_name[FormatMac(w.bssid)];
        EXPECT_EQ(e.ssid, w.ssid);  // the hidden one answers no broadcast probe
        EXPECT_EQ(e.channel, w.channel);
        EXPECT_EQ(e.signal_dbm, w.signal);
        EXPECT_EQ((e.capability & kCapPrivacy) != 0, w.privacy);
        EXPECT_EQ(e.capability & kCapEss, kCapEss);
        EXPECT_EQ(e.interval_tu, 100);
    }
    // Only this link was given -94, so the value must come from the link itself and not from a
    // common noise floor.
    EXPECT_EQ(by_name[FormatMac(Mac(0x26))].noise_dbm, -94);

    // Moving out of range of one and scanning again drops it; coming back restores it.
    medium.SetLinkInRange("sta", "ap6", false);
    // The one left on channel 6 is the hidden access point, whose link was not touched.
    EXPECT_EQ(station.Scan({6}, 110 * vm::kMillisecond).size(), 1u);
    medium.SetLinkInRange("sta", "ap6", true);
    EXPECT_EQ(station.Scan({6}, 110 * vm::kMillisecond).size(), 2u);
}

TEST_F(AccessPointTest, HiddenNetworkAnswersDirectedProbe) {
    AccessPointConfig hidden = Ap("ap", Mac(0x26), "secret", 6);
    hidden.hidden = true;
    auto& ap = MakeAp(hidden);
    TestRadio station(medium, "sta", Mac(0x50), 6);
    Bytes probe;
    AppendElement(probe, kEidSsid, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    // The frame goes to the broadcast address; what makes it directed is the network's name in the
    // SSID element.
    station.SendManagement(kProbeRequest, kBroadcast, probe);
    scheduler.RunFor(5 * vm::kMillisecond);
    EXPECT_EQ(ap.counters().probe_responses, 1u);
}

TEST_F(AccessPointTest, OpenAssociationAndPingThroughTheWiredHost) {
    auto& ap = MakeAp(Ap("ap", Mac(0x16), "velor-lab", 6));
    // Ping needs the wired host behind the access point, since it is the host that answers the ARP
    // and echo requests.
    ap.ConnectWired(host);
    TestRadio station(medium, "sta", Mac(0x50), 6);

    // Data before association is refused with a deauthentication.
    EXPECT_FALSE(Ping(station, ap.bssid(), 1));
    // No value means that no association response came at all, unlike the status codes below,
    // which are explicit refusals.
    EXPECT_EQ(station.Associate(ap.bssid(), "velor-lab"), std::nullopt);  // not authenticated

    EXPECT_EQ(station.Authenticate(ap.bssid(), 0), kStatusSuccess);
    // A refusal for the wrong name leaves the authentication standing, so the next attempt
    // succeeds without authenticating again.
    EXPECT_EQ(station.Associate(ap.bssid(), "wrong-ssid"), kStatusUnspecified);
    EXPECT_EQ(station.Associate(ap.bssid(), "velor-lab"), kStatusSuccess);
    ASSERT_NE(ap.FindStation(station.address()), nullptr);
    EXPECT_TRUE(ap.FindStation(station.address())->associated);
    EXPECT_EQ(ap.FindStation(station.address())->aid, 1);

    EXPECT_TRUE(Ping(station, ap.bssid(), 2));
    // One echo and one ARP reply in total: the ping sent before association never got as far as
    // the host.
    EXPECT_EQ(host.EchoReplies(), 1u);
    EXPECT_EQ(host.ArpReplies(), 1u);

    // Reassociation keeps the station; disassociation by the access point ends the bridging.
    EXPECT_EQ(station.Associate(ap.bssid(), "velor-lab", {}, true), kStatusSuccess);
    // The last argument of the call above asks for a reassociation, and the station's record keeps
    // that apart from a first association.
    EXPECT_TRUE(ap.FindStation(station.address())->reassociated);
    ap.Disassociate(station.address(), kReasonLeaving);
    scheduler.RunFor(5 * vm::kMillisecond);
    EXPECT_EQ(station.heard().back().frame.bytes[0], kDisassoc);
    EXPECT_FALSE(Ping(station, ap.bssid(), 3));
    ap.Deauthenticate(station.address(), kReasonLeaving);
    scheduler.RunFor(5 * vm::kMillisecond);
    // Deauthentication removes the station's record altogether, so the lookup finds nothing.
    EXPECT_EQ(ap.FindStation(station.address()), nullptr);
}

TEST_F(AccessPointTest, AssociationNeedsTheBasicRates) {
    AccessPointConfig c = Ap("ap", Mac(0x16), "velor-lab", 6);
    c.basic_rates = {sim::kRate1M, 12};  // 6 Mbit/s, which the station does not offer
    auto& ap = MakeAp(c);
    TestRadio station(medium, "sta", Mac(0x50), 6);
    // Authentication does not look at rates; the mismatch comes out only when the station lists
    // its own in the association request.
    ASSERT_EQ(station.Authenticate(ap.bssid(), 0), kStatusSuccess);
    EXPECT_EQ(station.Associate(ap.bssid(), "velor-lab"), kStatusRatesNotSupported);
}

// The key goes into slot `index` alone, which is also the sending slot. `shared` selects exactly
// one authentication algorithm, so the other is refused.
AccessPointConfig WepConfig(const Bytes& key, std::uint8_t index, bool shared) {
    AccessPointConfig c = Ap("ap", Mac(0x1B), "wep", 6);
    c.security.cipher = Cipher::kWep;
    c.security.wep_keys[index] = key;
    c.security.wep_tx_key = index;
    c.security.exclude_unencrypted = true;
    c.shared_auth = shared;
    c.open_auth = !shared;
    return c;
}

TEST_F(AccessPointTest, SharedKeyAuthenticationRefusesTheWrongKey) {
    for (const Bytes& key : {kWep40, kWep104}) {
        auto& ap = MakeAp(WepConfig(key, 2, true));
        TestRadio good(medium, "good", Mac(0x51), 6);
        TestRadio bad(medium, "bad", Mac(0x52), 6);
        // Same length, with one bit of the last byte flipped (0x05 becomes 0x04), so the refusal
        // is due to the key's value and not its size.
        Bytes wrong = key;
        wrong.back() ^= 0x01;
        // The network has the privacy bit set, and an association request that does not claim it
        // is refused for that reason instead.
        good.ClaimPrivacy(true);
        bad.ClaimPrivacy(true);

        EXPECT_EQ(bad.Authenticate(ap.bssid(), 1, wrong, 2), kStatusChallengeFailure);
        // The refused station still has a record, only not an authenticated one, which is why the
        // pointer can be used here.
        EXPECT_FALSE(ap.FindStation(bad.address())->authenticated);
        EXPECT_EQ(bad.Associate(ap.bssid(), "wep"), std::nullopt);  // deauthenticated
        // Algorithm 0 is open authentication, which WepConfig turned off for this network.
        EXPECT_EQ(bad.Authenticate(ap.bssid(), 0), kStatusAlgorithmNotSupported);

        EXPECT_EQ(good.Authenticate(ap.bssid(), 1, key, 2), kStatusSuccess);
        EXPECT_EQ(good.Associate(ap.bssid(), "wep"), kStatusSuccess);
        // The two refusals are the wrong key and the open algorithm; the association attempt in
        // between is not an authentication and does not count.
        EXPECT_EQ(ap.counters().auth_refused, 2u);
        // The next round uses the same name and address, so the old access point has to go first.
        // `ap` refers to a destroyed object from here on.
        aps.clear();
    }
}

TEST_F(AccessPointTest, WepBridgesWithTheKeyAndRefusesPlainFrames) {
    auto& ap = MakeAp(WepConfig(kWep104, 1, false));
    ap.ConnectWired(host);
    TestRadio station(medium, "sta", Mac(0x50), 6);
    station.ClaimPrivacy(true);
    ASSERT_EQ(station.Authenticate(ap.bssid(), 0), kStatusSuccess);
    ASSERT_EQ(station.Associate(ap.bssid(), "wep"), kStatusSuccess);

    EXPECT_FALSE(Ping(station, ap.bssid(), 1));  // plain: refused (exclude unencrypted)
    // Exactly one frame is counted: with its ARP request refused, the ping gets no further.
    EXPECT_EQ(ap.security().counters().refused_unencrypted, 1u);

    SecurityConfig wrong;
    wrong.cipher = Cipher::kWep;
    // Put in the slot the access point expects, so the frame is decrypted with a key that does not
    // match and fails its ICV, rather than failing for want of a key.
    wrong.wep_keys[1] = kWep40;
    wrong.wep_tx_key = 1;
    station.Secure(wrong, KeyRole::kSupplicant);
    EXPECT_FALSE(Ping(station, ap.bssid(), 2));
    EXPECT_EQ(ap.security().counters().icv_failures, 1u);

    // Only the key differs from the failed attempt, so the ping that follows proves the key was
    // the cause.
    SecurityConfig right = wrong;
    right.wep_keys[1] = kWep104;
    station.Secure(right, KeyRole::kSupplicant);
    EXPECT_TRUE(Ping(station, ap.bssid(), 3));
    // Downlink frames are protected too.
    const auto& last = station.heard().back().frame.bytes;
    EXPECT_TRUE(last[1] & kProtected);
}

// What a receiver does with the frames of one MSDU: one sequence number, fragment numbers from
// 0 up, the more-fragments bit on all but the last; `open` gives each body's plaintext.
std::optional<Bytes> Reassemble(const std::vector<Bytes>& frames,
                                const std::function<std::optional<Bytes>(ByteView)>& open) {
    // An empty list of frames gives an empty result, not a failure, so callers check the count
    // first.
    Bytes joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto h = ParseHeader(frames[i]);
        // The sequence field holds the fragment number in its low 4 bits and the sequence number
        // above: three fragments of number 5 read 0x50, 0x51, 0x52. Using the header of
        // `frames[0]` unchecked is sound, because round 0 has already returned if it did not
        // parse.
        if (!h || (h->sequence & 0x0F) != i ||
            (h->sequence >> 4) != (ParseHeader(frames[0])->sequence >> 4) ||
            ((h->flags & kMoreFragments) != 0) != (i + 1 < frames.size()))
            return std::nullopt;
        const auto plain = open(FrameBody(frames[i]));
        // One fragment that does not open spoils the whole MSDU; a partial result is not given.
        if (!plain) return std::nullopt;
        joined.insert(joined.end(), plain->begin(), plain->end());
    }
    return joined;
}

TEST_F(AccessPointTest, DataOverTheFragmentationThresholdGoesOutInFragments) {
    constexpr std::uint16_t kThreshold = 300;
    // The pattern repeats only every 256 bytes, so a fragment lost, doubled or out of place
    // changes the joined payload.
    const Bytes payload = [] {
        Bytes p(1000);
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7);
        return p;
    }();
    const Bytes tkip_key = Key32(0x40);
    sim::crypto::TemporalKey tk{};
    // The pairwise key is split by use: 16 bytes of temporal key, then the 8-byte Michael key for
    // frames the access point sends.
    std::copy_n(tkip_key.begin(), 16, tk.begin());
    sim::crypto::MicKey ap_mic{};
    std::copy_n(tkip_key.begin() + 16, 8, ap_mic.begin());
    for (const Cipher cipher : {Cipher::kNone, Cipher::kWep, Cipher::kTkip}) {
        SCOPED_TRACE(static_cast<int>(cipher));
        // Access points of earlier rounds stay on the medium, so names and addresses include the
        // cipher's number to keep the rounds apart.
        const std::uint8_t n = static_cast<std::uint8_t>(cipher);
        AccessPointConfig c = Ap("ap" + std::to_string(n), Mac(0x30 + n), "frag", 6);
        c.fragmentation_threshold = kThreshold;
        c.security.cipher = cipher;
        c.security.wep_keys[0] = kWep104;
        // Chosen two steps below a carry: the four WEP fragments use 0x0100FE, 0x0100FF, 0x010100
        // and 0x010101, so the middle byte has to move too.
        c.security.wep_iv_seed = 0x0100FE;
        c.security.pairwise_key = tkip_key;
        c.security.group_key = Key32(0x80);
        auto& ap = MakeAp(c);
        TestRadio station(medium, "sta" + std::to_string(n), Mac(0x40 + n), 6);
        // A radio apart from the station, so the test sees each fragment as it was on the air,
        // still sealed.
        TestRadio sniffer(medium, "sniff" + std::to_string(n), Mac(0x48 + n), 6);
        station.ClaimPrivacy(cipher != Cipher::kNone);
        ASSERT_EQ(station.Authenticate(ap.bssid(), 0), kStatusSuccess);
        Elements wpa;
        // A TKIP network refuses an association request without a WPA element.
        if (cipher == Cipher::kTkip) wpa.push_back({kEidVendor, StandardWpaElement()});
        ASSERT_EQ(station.Associate(ap.bssid(), "frag", wpa), kStatusSuccess);

        const MacAddress wired = Mac(0xEE);
        // The large payload goes first, so the last frame captured is the small one.
        ap.SendDownlink({station.address(), wired, kEtherTypeIpv4, payload});
        ap.SendDownlink({station.address(), wired, kEtherTypeIpv4, Bytes(100, 0x11)});
        scheduler.RunFor(20 * vm::kMillisecond);
        std::vector<Bytes> frames;
        for (const auto& heard : sniffer.heard()) {
            const auto h = ParseHeader(heard.frame.bytes);
            if (h && IsData(h->type) && h->addr1 == station.address())
                frames.push_back(heard.frame.bytes);
        }
        // Needed for taking the last frame off below while leaving at least one to examine.
        ASSERT_GE(frames.size(), 2u);
        // The small frame fits under the threshold and goes out whole.
        const Bytes small = frames.back();
        frames.pop_back();
        EXPECT_EQ(ParseHeader(small)->sequence & 0x0F, 0);
        EXPECT_FALSE(ParseHeader(small)->flags & kMoreFragments);

        // WEP adds a 4-byte IV field and a 4-byte ICV to each fragment; TKIP's longer IV field
        // makes it 8 + 4.
        const std::size_t overhead = cipher == Cipher::kNone ? 0 : cipher == Cipher::kWep ? 8 : 12;
        // Data per fragment: the threshold less header, FCS and the cipher's framing, even.
        const std::size_t room = (kThreshold - 28 - overhead) & ~std::size_t{1};
        // The 8 bytes of SNAP header count as data, and so does TKIP's 8-byte MIC, giving 1008 or
        // 1016 bytes to split.
        const std::size_t data = 8 + payload.size() + (cipher == Cipher::kTkip ? 8 : 0);
        // Division rounded up. The room is 272 bytes without a cipher, 264 under WEP and 260 under
        // TKIP, which comes to four fragments in each case.
        ASSERT_EQ(frames.size(), (data + room - 1) / room);
        // The last fragment is left out because it carries only the rest: without a cipher, 1008 -
        // 3 * 272 = 192 bytes.
        for (std::size_t i = 0; i + 1 < frames.size(); ++i)
            EXPECT_EQ(frames[i].size(), 24 + room + overhead);
        std::uint32_t iv = c.security.wep_iv_seed;
        for (const Bytes& f : frames) {
            // The captured bytes lack the 4-byte FCS, which does count towards the threshold. A
            // full fragment reaches it exactly: without a cipher, 24 + 272 + 4 = 300.
            EXPECT_LE(f.size() + 4, kThreshold);
            EXPECT_EQ((f[1] & kProtected) != 0, cipher != Cipher::kNone);
            // Under WEP each fragment is sealed apart, with the next IV.
            if (cipher == Cipher::kWep) {
                EXPECT_EQ(static_cast<std::uint32_t>(f[24] << 16 | f[25] << 8 | f[26]), iv++);
            }
        }
        // Each fragment is opened on its own. TKIP also needs the transmitter's address, which is
        // mixed into the key of each frame.
        const auto joined = Reassemble(frames, [&](ByteView body) -> std::optional<Bytes> {
            if (cipher == Cipher::kWep) return sim::crypto::WepDecrypt(kWep104, body);
            if (cipher == Cipher::kTkip) return sim::crypto::TkipDecrypt(tk, ap.bssid(), body);
            return Bytes(body.begin(), body.end());
        });
        ASSERT_TRUE(joined.has_value());
        ByteView msdu(*joined);
        if (cipher == Cipher::kTkip) {
            // One MIC over the whole MSDU, at the end of the last fragments.
            msdu = msdu.first(joined->size() - 8);
            // Michael covers the destination, the source, the priority (0) and the unsplit data,
            // so it can be checked only once the fragments are joined.
            const auto mic = sim::crypto::Michael(ap_mic, station.address(), wired, 0, msdu);
            EXPECT_TRUE(std::equal(mic.begin(), mic.end(), joined->end() - 8));
        }
        const auto snap = SnapDecapsulate(msdu);
        ASSERT_TRUE(snap.has_value());
        EXPECT_EQ(snap->type, kEtherTypeIpv4);
        EXPECT_EQ(snap->payload, payload);
    }
}

TEST(Fragmentation, EveryFragmentButTheLastCarriesTheSameEvenNumberOfOctets) {
    LinkSecurity plain;
    // Starts true so that the first call has to clear it: without a cipher, nothing is protected.
    bool protect = true;
    const Bytes msdu(5, 0x5A);
    // The header and FCS count towards the threshold, so `framing + n` leaves n octets of room.
    // With 5 octets to send, room for 4 gives 4 and 1, and room for 6 sends them whole.
    const std::size_t framing = kHeaderSize + 4;
    const struct {
        std::size_t threshold;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {framing + 1, {5}},        // no room for two octets: sent whole
        {framing + 2, {2, 2, 1}},  // the smallest fragments
        {framing + 3, {2, 2, 1}},  // odd room rounds down
        {framing + 4, {4, 1}},    {framing + 5, {4, 1}}, {framing + 6, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        const auto bodies =
            plain.SealFragments(kBroadcast, Mac(1), kBroadcast, Mac(1), msdu, c.threshold, protect);
        std::vector<std::size_t> sizes;
        for (const Bytes& b : bodies) sizes.push_back(b.size());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_FALSE(protect);
    }
}

// SetUp leaves the station authenticated but not associated, so that each test can choose the WPA
// element it offers.
class WpaTest : public AccessPointTest {
  protected:
    void SetUp() override {
        AccessPointConfig c = Ap("ap", Mac(0x1C), "wpa", 6);
        c.security.cipher = Cipher::kTkip;
        c.security.pairwise_key = Key32(0x40);
        c.security.group_key = Key32(0x80);
        c.security.group_key_id = 1;
        ap = &MakeAp(c);
        ap->ConnectWired(host);
        // Both ends get the same keys; only the role passed to Secure tells the station's side
        // from the access point's.
        SecurityConfig s = c.security;
        station.Secure(s, KeyRole::kSupplicant);
        ASSERT_EQ(station.Authenticate(ap->bssid(), 0), kStatusSuccess);
    }
    AccessPoint* ap = nullptr;
    TestRadio station{medium, "sta", Mac(0x50), 6};
    TestRadio sniffer{medium, "sniffer", Mac(0x5F), 6};
};

TEST_F(WpaTest, AssociationKeepsTheOfferedWpaElement) {
    // With no WPA element at all the request is refused, but the authentication stands and the
    // next request can succeed.
    EXPECT_EQ(station.Associate(ap->bssid(), "wpa"), kStatusInvalidElement);
    Bytes offered = StandardWpaElement();
    offered.push_back(0x00);  // capabilities, so the test can tell it from the AP's own
    offered.push_back(0x00);
    EXPECT_EQ(station.Associate(ap->bssid(), "wpa", {{kEidVendor, offered}}), kStatusSuccess);
    // The element kept must be the station's own, byte for byte with the two added ones, and not a
    // copy of what the access point advertises.
    const Element* wpa = FindWpaElement(ap->FindStation(station.address())->request_elements);
    ASSERT_NE(wpa, nullptr);
    EXPECT_EQ(wpa->data, offered);

    // The beacon carries the access point's element and the privacy bit.
    auto found = station.Scan({6}, 110 * vm::kMillisecond);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_NE(FindWpaElement(found[0].elements), nullptr);
    EXPECT_EQ(FindWpaElement(found[0].elements)->data, StandardWpaElement());
    EXPECT_TRUE(found[0].capability & kCapPrivacy);
}

TEST_F(WpaTest, AssociationRequestsAreCheckedSuiteBySuite) {
    // Offsets count from the element's data, without id and length: version at 4, group suite at 6
    // to 9, pairwise count at 10, pairwise suite at 12 to 15 and key management suite at 18 to 21.
    // Changing the last byte of a suite changes its type and keeps its OUI.
    auto with = [](std::size_t at, std::uint8_t value) {
        Bytes e = StandardWpaElement();
        e.at(at) = value;
        return e;
    };
    Bytes two_pairwise = StandardWpaElement();  // TKIP and WEP-40 offered at once
    // The count becomes 2 and the second suite goes in at 16, straight after the first, which
    // moves the key management part up by four. The element stays well formed, so it is the choice
    // of two that is refused.
    two_pairwise[10] = 2;
    two_pairwise.insert(two_pairwise.begin() + 16, {0x00, 0x50, 0xF2, 0x01});
    Bytes truncated = StandardWpaElement();
    // Leaves the key management suite with only two of its four bytes.
    truncated.resize(truncated.size() - 2);
    const struct {
        const char* what;
        Bytes element;
        std::uint16_t status;
    } cases[] = {
        {"offered suites", StandardWpaElement(), kStatusSuccess},
        {"CCMP group cipher", with(9, 0x04), kStatusInvalidGroupCipher},
        {"WEP-40 pairwise cipher", with(15, 0x01), kStatusInvalidPairwiseCipher},
        {"two pairwise ciphers", two_pairwise, kStatusInvalidPairwiseCipher},
        {"802.1X key management", with(21, 0x01), kStatusInvalidAkmp},
        {"version 2", with(4, 0x02), kStatusInvalidElement},
        {"cut short", truncated, kStatusInvalidElement},
    };
    // One station runs through all the cases on the authentication from SetUp, which neither the
    // accepted request nor the refused ones use up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(station.Associate(ap->bssid(), "wpa", {{kEidVendor, c.element}}), c.status);
    }
}

TEST_F(AccessPointTest, AssociationNeedsThePrivacyCapabilityTheNetworkHas) {
    auto& open = MakeAp(Ap("open", Mac(0x16), "velor-lab", 6));
    auto& wep = MakeAp(WepConfig(kWep40, 1, false));
    TestRadio station(medium, "sta", Mac(0x50), 6);
    // Each claim suits one network and not the other, so the check is seen to work both ways: an
    // open network refuses the claim just as a WEP network insists on it.
    for (bool claim : {true, false}) {
        station.ClaimPrivacy(claim);
        ASSERT_EQ(station.Authenticate(open.bssid(), 0), kStatusSuccess);
        EXPECT_EQ(station.Associate(open.bssid(), "velor-lab"),
                  claim ? kStatusUnsupportedCapability : kStatusSuccess);
        ASSERT_EQ(station.Authenticate(wep.bssid(), 0), kStatusSuccess);
        EXPECT_EQ(station.Associate(wep.bssid(), "wep"),
                  claim ? kStatusSuccess : kStatusUnsupportedCapability);
    }
}

TEST_F(WpaTest, TkipPingBadMicAndReplay) {
    ASSERT_EQ(station.Associate(ap->bssid(), "wpa", {{kEidVendor, StandardWpaElement()}}),
              kStatusSuccess);
    EXPECT_TRUE(Ping(station, ap->bssid(), 1));
    EXPECT_EQ(ap->security().counters().opened, 2u);  // ARP and echo request
    // The broadcast ARP came back under the pairwise key, the reply too; the station checked MICs.
    EXPECT_EQ(station.security().counters().mic_failures, 0u);
    EXPECT_EQ(ap->security().counters().refused_unencrypted, 0u);

    // Replay: the last frame the station sent, put on the air again unchanged.
    std::optional<Bytes> last_uplink;
    // Later matches overwrite earlier ones, leaving the newest. Comparing the whole flags byte
    // picks protected frames going to the access point and nothing with further bits set.
    for (const auto& h : sniffer.heard()) {
        if (h.frame.bytes[1] == (kToDs | kProtected)) last_uplink = h.frame.bytes;
    }
    ASSERT_TRUE(last_uplink.has_value());
    // Taken before the replay, so that an unchanged value later shows that neither the replayed
    // nor the forged frame was passed on.
    const auto to_wire = ap->counters().to_wire;
    // The bytes still carry the station's address and its old counter, so the access point treats
    // the frame as the station's and refuses it by the counter.
    sniffer.Send(*last_uplink);
    scheduler.RunFor(5 * vm::kMillisecond);
    EXPECT_EQ(ap->security().counters().replays, 1u);
    EXPECT_EQ(ap->counters().to_wire, to_wire);

    // Bad MIC: a frame with a valid ICV and a fresh counter but a wrong Michael value.
    Bytes material = Key32(0x40);
    sim::crypto::TemporalKey tk{};
    std::copy_n(material.begin(), 16, tk.begin());
    Bytes msdu = SnapEncapsulate(kEtherTypeIpv4, Bytes(40, 0x45));
    // Eight arbitrary bytes stand where the MIC belongs; encryption then puts a correct ICV over
    // them, so the frame gets as far as the Michael check.
    msdu.insert(msdu.end(), 8, 0xEE);
    Header h;
    h.type = kData;
    h.flags = kToDs | kProtected;
    h.addr1 = ap->bssid();
    h.addr2 = station.address();
    h.addr3 = host.identity().mac;
    // The counter 1000 is far above what the station has used, so the replay check lets it
    // through. Had the access point stored it after the MIC failed, the station's own lower
    // counters would be refused from then on.
    sniffer.Send(BuildFrame(h, sim::crypto::TkipEncrypt(tk, station.address(), 1000, 0, msdu)));
    scheduler.RunFor(5 * vm::kMillisecond);
    EXPECT_EQ(ap->security().counters().mic_failures, 1u);
    EXPECT_EQ(ap->counters().to_wire, to_wire);
    // The failed frame did not move the counter on: the station's next frames still pass.
    EXPECT_TRUE(Ping(station, ap->bssid(), 2));

    // Plain data is refused under WPA; a plain EAPOL frame is not.
    TestRadio plain(medium, "plain", Mac(0x60), 6);
    // Needed to associate at all, as the network has the privacy bit; the radio is given no keys,
    // so its data goes out plain.
    plain.ClaimPrivacy(true);
    ASSERT_EQ(plain.Authenticate(ap->bssid(), 0), kStatusSuccess);
    ASSERT_EQ(plain.Associate(ap->bssid(), "wpa", {{kEidVendor, StandardWpaElement()}}),
              kStatusSuccess);
    const auto refused = ap->security().counters().refused_unencrypted;
    plain.SendData(DsMode::kToAp, ap->bssid(), host.identity().mac, kEtherTypeIpv4, Bytes(30, 1));
    // 0x888E is the EAPOL type, which has to pass unencrypted because the key handshake takes
    // place before any keys exist.
    plain.SendData(DsMode::kToAp, ap->bssid(), ap->bssid(), 0x888E, Bytes(30, 1));
    scheduler.RunFor(5 * vm::kMillisecond);
    // Exactly one more than before: of the two plain frames, only the IPv4 one was refused.
    EXPECT_EQ(ap->security().counters().refused_unencrypted, refused + 1);
}

}  // namespace
}  // namespace airtest

namespace airtest {
namespace {

// The lab's forged frame: under the station's TKIP key with a Michael value that is wrong, only
// to a station that holds a key, and never from an access point without TKIP.
TEST_F(WpaTest, AFrameWithABadMicReachesOnlyAnAssociatedStationAndFailsItsMichaelCheck) {
    std::vector<std::string> trace;
    // The traces let the test check the reason for a refusal, where the return value alone would
    // say only that nothing was sent.
    ap->SetTrace([&trace](const std::string& t) { trace.push_back(t); });
    EXPECT_FALSE(ap->SendWithBadMic(station.address()));  // authenticated, not associated
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_NE(trace[0].find("holds no TKIP key"), std::string::npos) << trace[0];
    ASSERT_EQ(station.Associate(ap->bssid(), "wpa", {{kEidVendor, StandardWpaElement()}}),
              kStatusSuccess);
    EXPECT_TRUE(ap->SendWithBadMic(station.address()));
    scheduler.RunFor(5 * vm::kMillisecond);
    EXPECT_EQ(station.security().counters().mic_failures, 1u);
    // No ICV failure means the frame was properly encrypted under the station's key and that only
    // the Michael value was wrong.
    EXPECT_EQ(station.security().counters().icv_failures, 0u);
    EXPECT_TRUE(Ping(station, ap->bssid(), 1));  // only that one frame was spoilt
    // Still one after a good ping, so the frames that followed carried correct values.
    EXPECT_EQ(station.security().counters().mic_failures, 1u);

    AccessPoint& wep = MakeAp([] {
        AccessPointConfig c = Ap("wep", Mac(0x1D), "wep", 6);
        c.security.cipher = Cipher::kWep;
        c.security.wep_keys[0] = kWep40;
        return c;
    }());
    // A WEP network has no Michael value to spoil, so the call declines.
    EXPECT_FALSE(wep.SendWithBadMic(station.address()));
}

}  // namespace
}  // namespace airtest
