// WPA-PSK access points against a supplicant played by hand: the four-way and group-key
// handshakes, what the access point refuses, group rekeying, Michael countermeasures, and
// tshark decrypting the capture from the pass phrase alone.
#include "sim/air/capture.h"
#include "sim/crypto/wep.h"
#include "tests/fixtures/tshark.h"
#include "tests/sim/air/wpa_supplicant.h"

namespace airtest {
namespace {

// Plays a station by hand against a simulated WPA-PSK access point and checks the state of both
// ends after the messages pass. Key derivation and EAPOL-Key framing are tested first without a
// radio. The fixture tests then start an access point with MakeAp, join it through the supplicant,
// take its frames with Next and answer with Send or SendRaw. Simulated time moves while such calls
// run the scheduler, which is how retries, rekeys and timeouts come about. The station's received
// and heard lists keep growing during a test, so readers must start from a remembered position or
// clear what is old.
const std::string kSsid = "velor-wpa";
// The access point and the supplicant both get this value, and the pairwise master key comes from
// it together with the SSID, so the two ends must use the same pair. HandSupplicant dereferences
// PmkFromPassphrase without a check, so the text must keep to 8..63 printable characters; this one
// has 21.
const std::string kPassphrase = "correct horse battery";

// The parse result is dereferenced unchecked, so pass only well-formed hex literals.
Bytes FromHex(const std::string& hex) {
    return *ParseHex(hex);
}

TEST(WpaKeys, PassphraseAndPrfMatchPublishedVectors) {
    // IEEE 802.11i, pass phrase to PSK test vectors.
    auto pmk = PmkFromPassphrase("password", "IEEE");
    ASSERT_TRUE(pmk);
    // The key is copied into Bytes because the expected value is parsed from hex into that type.
    EXPECT_EQ(Bytes(pmk->begin(), pmk->end()),
              FromHex("f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e"));
    // A second SSID as well as a second pass phrase: the SSID is the salt, so it changes the key
    // too.
    pmk = PmkFromPassphrase("ThisIsAPassword", "ThisIsASSID");
    ASSERT_TRUE(pmk);
    EXPECT_EQ(Bytes(pmk->begin(), pmk->end()),
              FromHex("0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"));
    // IEEE 802.11i, PRF test vector 1.
    EXPECT_EQ(Prf(Bytes(20, 0x0B), "prefix", Bytes{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'}, 64),
              FromHex("bcd4c650b30b9684951829e0d75f9d54b862175ed9f00606e17d8da35402ffee"
                      "75df78c3d31e0f889f012120c0862beb67753e7439ae242edb8373698356cf5a"));
    // Pass phrases of 8..63 printable characters only.
    EXPECT_FALSE(PmkFromPassphrase("seven77", "IEEE"));
    // One character past the upper limit; the 63-character case below must still pass.
    EXPECT_FALSE(PmkFromPassphrase(std::string(64, 'a'), "IEEE"));
    // Nine characters, so the length is fine and only the tab can cause the refusal.
    EXPECT_FALSE(PmkFromPassphrase("tab\there!", "IEEE"));
    // Two upper limits at once: the longest length, made of '~' (0x7E), the last printable ASCII
    // character.
    EXPECT_TRUE(PmkFromPassphrase(std::string(63, '~'), "IEEE"));
}

TEST(EapolKeyFrames, LengthsThatLieAreRefused) {
    EapolKey key;
    key.info = 0x0109;
    key.replay = 7;
    // Five different octets, so a wrong byte order in the frame shows up.
    key.rsc = 0x0102030405;
    key.data = {1, 2, 3, 4};
    const Bytes frame = BuildEapolKey(key);
    ASSERT_EQ(frame.size(), kEapolKeyFixedSize + 4);
    auto back = ParseEapolKey(frame);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->replay, 7u);
    EXPECT_EQ(back->rsc, 0x0102030405u);
    // Offset 65 is 4 octets of EAPOL header, then 1 of descriptor type, 2 of key information, 2 of
    // key length, 8 of replay counter, 32 of nonce and 16 of IV.
    EXPECT_EQ(frame[65], 0x05);  // the counter's low octet first
    EXPECT_EQ(back->data, key.data);

    Bytes padded = frame;
    padded.insert(padded.end(), 6, 0);  // padding behind the body is allowed
    EXPECT_TRUE(ParseEapolKey(padded));

    // Changes one octet in a fresh copy of the good frame, so each refusal has a single cause.
    // Octet 1 is the packet type, 2 and 3 the body length, 4 the descriptor type, 97 and 98 the
    // key data length, high octet first.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes f = frame;
        f[at] = value;
        return f;
    };
    EXPECT_FALSE(ParseEapolKey(with(3, frame[3] + 1)));  // body longer than what came
    // The fixed descriptor takes 95 octets after the 4-octet header, so 90 cannot hold it.
    EXPECT_FALSE(ParseEapolKey(with(3, 90)));            // body shorter than a descriptor
    EXPECT_FALSE(ParseEapolKey(with(98, 5)));            // key data longer than the body
    EXPECT_FALSE(ParseEapolKey(with(1, 0)));             // an EAP packet, not a key
    EXPECT_FALSE(ParseEapolKey(with(4, 2)));             // the 802.11i descriptor
    // One octet short of the fixed part, so the key data length cannot be read whole.
    EXPECT_FALSE(ParseEapolKey(ByteView(frame).first(kEapolKeyFixedSize - 1)));

    const Bytes kck(16, 0x42);
    const Bytes is_signed = BuildSignedEapolKey(key, kck);
    EXPECT_TRUE(EapolMicValid(is_signed, kck));
    EXPECT_FALSE(EapolMicValid(is_signed, Bytes(16, 0x43)));
    Bytes tampered = is_signed;
    // The last octet is key data, which shows that the MIC covers the data behind the fixed
    // fields.
    tampered.back() ^= 1;
    EXPECT_FALSE(EapolMicValid(tampered, kck));
}

// Joins one wired host, one access point and one hand-played station on the medium and scheduler
// that the base class supplies. The access point is null until MakeAp runs, because tests choose
// their own rekey interval. Member order matters: the supplicant keeps references to the scheduler
// and the station radio, so it has to come after the station.
class WpaTest : public AirTest {
  protected:
    // With the default interval of 0 the tests see no periodic rekey. A second call replaces the
    // access point: the new one is constructed while the old still exists, and the old is
    // destroyed before the new one starts. Its counters and keys start afresh, while the station
    // and supplicant carry on.
    AccessPoint& MakeAp(vm::Nanoseconds rekey = 0) {
        AccessPointConfig c;
        c.name = "ap";
        c.bssid = Mac(0xA1);
        c.ssid = kSsid;
        c.passphrase = kPassphrase;
        c.group_rekey_interval = rekey;
        ap = std::make_unique<AccessPoint>(medium, c);
        ap->SetTrace([this](const std::string& text) { trace.push_back(text); });
        ap->ConnectWired(host);
        ap->Start();
        return *ap;
    }
    // The reason of the last deauthentication the station heard from the access point.
    std::optional<std::uint16_t> DeauthReason() {
        std::optional<std::uint16_t> reason;
        // The whole list is scanned and the last match wins, so a deauthentication from an earlier
        // round is reported unless ClearHeard has removed it.
        for (const auto& heard : station.heard()) {
            auto h = ParseHeader(heard.frame.bytes);
            const ByteView body = FrameBody(heard.frame.bytes);
            if (h && h->type == kDeauth && h->addr1 == station.address() && body.size() >= 2) {
                // The reason code is little-endian: octets 0x0F 0x00 give 15. The size check
                // before it keeps a truncated body from being read past its end.
                reason = static_cast<std::uint16_t>(body[0] | body[1] << 8);
            }
        }
        return reason;
    }
    // The wired host broadcasts `text`: whether the station accepted it, and the key id the
    // access point sent it under.
    std::pair<bool, std::uint8_t> Broadcast(const std::string& text) {
        // Both list sizes are taken before sending, so frames from earlier calls cannot be
        // mistaken for this broadcast.
        const std::size_t received = station.received().size();
        const std::size_t heard = station.heard().size();
        const Bytes payload(text.begin(), text.end());
        host.Send({kBroadcast, host.identity().mac, 0x88B5, payload});
        scheduler.RunFor(5 * vm::kMillisecond);
        // A key id has two bits, so 0xFF can only mean that no group data frame was heard.
        std::pair<bool, std::uint8_t> out{false, 0xFF};
        for (std::size_t i = received; i < station.received().size(); ++i) {
            const auto& r = station.received()[i];
            // The payload has to match as well as the status, since another accepted frame may
            // arrive in the same 5 ms.
            if (r.status == RxStatus::kOk && r.ethernet && r.ethernet->payload == payload) {
                out.first = true;
            }
        }
        for (std::size_t i = heard; i < station.heard().size(); ++i) {
            auto h = ParseHeader(station.heard()[i].frame.bytes);
            // The type test leaves out beacons, which are group-addressed as well.
            if (h && IsData(h->type) && IsGroup(h->addr1)) {
                // The key id travels in the clear, so it is found even when the station cannot
                // decrypt the frame.
                out.second = sim::crypto::BodyKeyId(FrameBody(station.heard()[i].frame.bytes));
            }
        }
        return out;
    }

    WiredHost host{"host", {Mac(0xEE), kHostIp}};
    std::unique_ptr<AccessPoint> ap;
    std::vector<std::string> trace;
    TestRadio station{medium, "sta", Mac(0x51), 6};
    // The BSSID must equal the one in MakeAp, because both addresses go into the pairwise key
    // derivation.
    HandSupplicant supplicant{scheduler, station, Mac(0xA1), kSsid, kPassphrase};
};

TEST_F(WpaTest, HandshakesGiveTheStationKeysThatCarryAPing) {
    MakeAp();
    ASSERT_TRUE(supplicant.Join());
    EXPECT_FALSE(PingHost(scheduler, station, ap->bssid(), 1));  // the port is closed so far

    auto m1 = supplicant.Next();
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->key.info, kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoAck);
    // TKIP's pairwise key material: a 16-octet temporal key and two 8-octet Michael keys.
    EXPECT_EQ(m1->key.key_length, 32);
    EXPECT_NE(m1->key.nonce, Nonce{});
    EXPECT_FALSE(m1->protected_frame);
    // Message2 also derives the pairwise key, so ptk() is of use only from here on.
    supplicant.Send(supplicant.Message2(m1->key));

    auto m3 = supplicant.Next();
    ASSERT_TRUE(m3);
    EXPECT_EQ(m3->key.info, kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoAck |
                                kKeyInfoInstall | kKeyInfoMic);
    EXPECT_EQ(m3->key.replay, m1->key.replay + 1);
    // The nonce must not change between the messages, because the supplicant derived its key from
    // the one in message 1.
    EXPECT_EQ(m3->key.nonce, m1->key.nonce);
    EXPECT_TRUE(EapolMicValid(m3->raw, supplicant.ptk().Kck()));
    EXPECT_EQ(m3->key.data, supplicant.element());  // the beacon's element
    EXPECT_FALSE(ap->security().HasStationKey(station.address()));
    // Installing straight after the send lets message 4 leave in the clear and still has the key
    // ready for group message 1, which arrives encrypted.
    supplicant.Send(supplicant.Message4(m3->key), true);
    EXPECT_TRUE(ap->security().HasStationKey(station.address()));

    auto g1 = supplicant.Next();
    ASSERT_TRUE(g1);
    EXPECT_TRUE(g1->protected_frame);  // under the new pairwise key
    // The key index is masked out here and checked on its own below; the pairwise and install bits
    // must be absent.
    EXPECT_EQ(g1->key.info & ~kKeyInfoIndexMask,
              kKeyInfoVersionMd5Rc4 | kKeyInfoSecure | kKeyInfoMic | kKeyInfoAck);
    EXPECT_EQ(g1->key.KeyIndex(), 1);
    EXPECT_TRUE(EapolMicValid(g1->raw, supplicant.ptk().Kck()));
    // A finished four-way handshake is not enough: the station is authorised only after it answers
    // the group message.
    EXPECT_FALSE(ap->wpa()->Authorised(station.address()));
    supplicant.Send(supplicant.Group2(g1->key), true);
    EXPECT_EQ(supplicant.gtk(), ap->security().config().group_key);
    EXPECT_TRUE(ap->wpa()->Authorised(station.address()));
    EXPECT_EQ(ap->wpa()->counters().four_way_done, 1u);
    EXPECT_EQ(ap->wpa()->counters().group_done, 1u);

    EXPECT_TRUE(PingHost(scheduler, station, ap->bssid(), 2));
    EXPECT_EQ(Broadcast("to-everyone"), std::make_pair(true, std::uint8_t{1}));
    // Each step is looked for anywhere in the trace, so this proves that the steps happened but
    // not their order.
    for (const char* step : {"message 1 sent", "message 2 accepted", "message 3 sent",
                             "message 4 accepted", "authorised"}) {
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const std::string& t) {
            return t.find(step) != t.npos;
        })) << step;
    }
}

// Message 2 spoiled in one way each: the access point never answers it, retries message 1
// and drops the station after its fourth; no key, no data.
TEST_F(WpaTest, SpoiledMessage2IsRefusedAndTheStationDroppedInTheEnd) {
    // The builder gets the correct message 2 by value and may spoil it before or after signing.
    // The member pointer names the one counter that has to rise, which tells apart the reasons for
    // refusal.
    struct Case {
        const char* name;
        std::function<Bytes(HandSupplicant&, EapolKey)> build;
        std::uint64_t WpaAuthenticator::Counters::*counter;
    };
    const Case cases[] = {
        {"wrong MIC",
         [](HandSupplicant& s, EapolKey k) {
             Bytes f = BuildSignedEapolKey(k, s.ptk().Kck());
             // Flipped after signing, so the rest of the message stays correct.
             f[kEapolKeyMicOffset] ^= 0x80;
             return f;
         },
         &WpaAuthenticator::Counters::bad_mic},
        {"wrong pass phrase",
         [](HandSupplicant&, EapolKey k) { return BuildSignedEapolKey(k, Bytes(16, 0x11)); },
         &WpaAuthenticator::Counters::bad_mic},
        {"old replay counter",
         [](HandSupplicant& s, EapolKey k) {
             // Lowered before signing, so the MIC is valid and only the counter is stale.
             --k.replay;
             return BuildSignedEapolKey(k, s.ptk().Kck());
         },
         &WpaAuthenticator::Counters::replays},
        {"key data length lies",
         [](HandSupplicant& s, EapolKey k) {
             Bytes f = BuildSignedEapolKey(k, s.ptk().Kck());
             // The low octet of the key data length now claims one octet more than the body holds.
             // The change breaks the MIC too, yet the frame must count as malformed, so the length
             // check has to come first.
             f[98] = static_cast<std::uint8_t>(f[98] + 1);
             return f;
         },
         &WpaAuthenticator::Counters::malformed},
        {"acknowledge bit",
         [](HandSupplicant& s, EapolKey k) {
             // Only the access point's requests ask for an acknowledgement; a station's answer
             // with this bit is refused although its MIC is right.
             k.info |= kKeyInfoAck;
             return BuildSignedEapolKey(k, s.ptk().Kck());
         },
         &WpaAuthenticator::Counters::malformed},
        {"message 4 in its place",
         [](HandSupplicant& s, EapolKey k) {
             // Without key data a signed pairwise answer is taken for message 4, which is not due
             // while message 1 is still open.
             k.data.clear();
             return BuildSignedEapolKey(k, s.ptk().Kck());
         },
         &WpaAuthenticator::Counters::out_of_turn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeAp();
        ASSERT_TRUE(supplicant.Join());
        auto m1 = supplicant.Next();
        ASSERT_TRUE(m1);
        // Message2 runs as an argument, before the builder's body, so the builders sign with the
        // key derived for this very message 1.
        supplicant.SendRaw(c.build(supplicant, supplicant.Message2(m1->key)));
        EXPECT_EQ(ap->wpa()->counters().*c.counter, 1u);
        int retries = 0;
        // The loop ends when 1.5 s pass without an EAPOL-Key frame, so the retry interval must
        // stay below that wait.
        while (auto again = supplicant.Next()) {
            EXPECT_EQ(again->key.info & kKeyInfoMic, 0) << "only message 1 comes again";
            EXPECT_GT(again->key.replay, m1->key.replay);
            ++retries;
        }
        // Three retries after the first message 1 make four sends.
        EXPECT_EQ(retries, 3);
        EXPECT_EQ(DeauthReason(), kReasonFourWayTimeout);
        EXPECT_EQ(ap->FindStation(station.address()), nullptr);
        EXPECT_FALSE(ap->security().HasStationKey(station.address()));
        EXPECT_EQ(ap->counters().to_wire, 0u);
        // Otherwise DeauthReason could find this case's frame in the next round.
        station.ClearHeard();
    }
}

TEST_F(WpaTest, ReplaysAndMissingMessagesAreHandled) {
    MakeAp();
    ASSERT_TRUE(supplicant.Join());
    auto m1 = supplicant.Next();
    ASSERT_TRUE(m1);
    const Bytes message2 =
        BuildSignedEapolKey(supplicant.Message2(m1->key), supplicant.ptk().Kck());
    supplicant.SendRaw(message2);
    auto m3 = supplicant.Next();
    ASSERT_TRUE(m3);
    // Message 2 again, once message 3 is out: a replay, and the exchange goes on.
    supplicant.SendRaw(message2);
    // Message 3 raised the counter by one, so the repeated message 2 carries the previous value.
    EXPECT_EQ(ap->wpa()->counters().replays, 1u);
    // Message 4 missing: message 3 comes again with a new counter, and the answer to it counts.
    auto m3_again = supplicant.Next();
    ASSERT_TRUE(m3_again);
    EXPECT_EQ(m3_again->key.replay, m3->key.replay + 1);
    supplicant.Send(supplicant.Message4(m3->key));  // answers the first: stale now
    EXPECT_EQ(ap->wpa()->counters().replays, 2u);
    supplicant.Send(supplicant.Message4(m3_again->key), true);
    EXPECT_EQ(ap->wpa()->counters().four_way_done, 1u);
    // Group message 2 never comes: the station goes when the retries run out.
    int sends = 0;
    while (supplicant.Next()) ++sends;
    // The first group message and three retries, the same limit as in the four-way handshake.
    EXPECT_EQ(sends, 4);
    EXPECT_EQ(DeauthReason(), kReasonGroupKeyTimeout);
    // The pairwise key had been installed after message 4, and the group timeout has to remove it
    // again.
    EXPECT_FALSE(ap->security().HasStationKey(station.address()));
    EXPECT_EQ(ap->wpa()->counters().timeouts, 1u);
}

TEST_F(WpaTest, Message2WithAnotherElementThanTheAssociationDropsTheStation) {
    MakeAp();
    ASSERT_TRUE(supplicant.Join());
    auto m1 = supplicant.Next();
    ASSERT_TRUE(m1);
    EapolKey m2 = supplicant.Message2(m1->key);
    m2.data.back() = 0x01;  // 802.1X key management in place of PSK
    // Send signs after the change, so the MIC is valid and the refusal comes from comparing the
    // element with the one in the association request.
    supplicant.Send(m2);
    EXPECT_EQ(DeauthReason(), kReasonElementDiffers);
    EXPECT_EQ(ap->FindStation(station.address()), nullptr);
}

TEST_F(WpaTest, GroupRekeyGivesANewKeyThatTheAccessPointUsesOnceHeld) {
    MakeAp(2 * vm::kSecond);
    ASSERT_TRUE(supplicant.Join());
    ASSERT_TRUE(supplicant.Handshake());
    const Bytes first = supplicant.gtk();
    EXPECT_EQ(Broadcast("before"), std::make_pair(true, std::uint8_t{1}));

    // The wait is longer than the 2 s rekey interval; the default 1.5 s could end too early. Next
    // skips the broadcast received above because it is not EAPOL.
    auto g1 = supplicant.Next(2500 * vm::kMillisecond);
    ASSERT_TRUE(g1);
    // The new key takes the other index, so frames under the old key and the new one can be told
    // apart by key id.
    EXPECT_EQ(g1->key.KeyIndex(), 2);
    // Nothing has been sent under the new key yet, so its receive counter starts at zero.
    EXPECT_EQ(g1->key.rsc, 0u);
    // The new key is not in use until the station holds it.
    EXPECT_EQ(Broadcast("between"), std::make_pair(true, std::uint8_t{1}));
    supplicant.Send(supplicant.Group2(g1->key), true);
    EXPECT_NE(supplicant.gtk(), first);
    EXPECT_EQ(ap->security().config().group_key_id, 2);
    EXPECT_EQ(ap->security().config().group_key, supplicant.gtk());
    EXPECT_EQ(Broadcast("after"), std::make_pair(true, std::uint8_t{2}));
    EXPECT_TRUE(PingHost(scheduler, station, ap->bssid(), 3));
    EXPECT_EQ(ap->wpa()->counters().rekeys, 1u);
}

TEST_F(WpaTest, MichaelFailuresAreAnsweredAndTwoInAMinuteStartCountermeasures) {
    MakeAp();
    ASSERT_TRUE(supplicant.Join());
    ASSERT_TRUE(supplicant.Handshake());
    // Sends a signed Michael failure report. The station picks the replay value itself, since its
    // requests do not answer a counter from the access point.
    auto report = [&](std::uint64_t replay) {
        EapolKey key;
        key.info = kKeyInfoVersionMd5Rc4 | kKeyInfoMic | kKeyInfoSecure | kKeyInfoError |
                   kKeyInfoRequest | kKeyInfoPairwise;
        key.replay = replay;
        supplicant.Send(key);
    };
    // One report: answered with a fresh four-way handshake.
    report(1);
    EXPECT_EQ(ap->wpa()->counters().mic_failures, 1u);
    ASSERT_TRUE(supplicant.Handshake());
    EXPECT_EQ(ap->wpa()->counters().four_way_done, 2u);
    // The same report again is a replay and counts nothing.
    report(1);
    EXPECT_EQ(ap->wpa()->counters().replays, 1u);
    EXPECT_EQ(ap->wpa()->counters().mic_failures, 1u);

    // A frame whose Michael MIC is wrong, 30 s after the report: countermeasures.
    scheduler.RunFor(30 * vm::kSecond);
    // Only the Michael key is changed in this copy. The temporal key in octets 0 to 15 stays
    // right, so the frame still decrypts and fails at the Michael check alone.
    SecurityConfig forged = station.security().config();
    forged.pairwise_key[24] ^= 0xFF;  // the station's transmit MIC key
    station.Secure(forged, KeyRole::kSupplicant);
    station.SendData(DsMode::kToAp, ap->bssid(), host.identity().mac, 0x88B5, Bytes(20, 7));
    scheduler.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(ap->wpa()->counters().mic_failures, 2u);
    EXPECT_EQ(ap->wpa()->counters().countermeasures, 1u);
    EXPECT_EQ(DeauthReason(), kReasonMicFailure);
    EXPECT_EQ(ap->AssociatedCount(), 0u);
    // Countermeasures replace the group key, so the one the dropped station still holds is of no
    // more use.
    EXPECT_NE(ap->security().config().group_key, supplicant.gtk());
    EXPECT_EQ(ap->security().config().group_key_id, 2);  // the old key's index is not reused

    // No association for 60 s; then the station joins again.
    station.ClearHeard();
    // Authentication still succeeds during the block; it is association that is refused.
    EXPECT_EQ(station.Authenticate(ap->bssid(), 0), kStatusSuccess);
    EXPECT_EQ(station.Associate(ap->bssid(), kSsid, {{kEidVendor, StandardWpaElement()}}),
              kStatusUnspecified);
    scheduler.RunFor(60 * vm::kSecond);
    // Join first clears the station's keys, and with them the forged one, so the new handshake
    // starts in the clear.
    ASSERT_TRUE(supplicant.Join());
    ASSERT_TRUE(supplicant.Handshake());
    EXPECT_TRUE(ap->wpa()->Authorised(station.address()));
}

TEST_F(WpaTest, MichaelFailuresMoreThanAMinuteApartStartNoCountermeasures) {
    MakeAp();
    ASSERT_TRUE(supplicant.Join());
    ASSERT_TRUE(supplicant.Handshake());
    SecurityConfig forged = station.security().config();
    // Octet 25 lies in the same transmit Michael key, octets 24 to 31.
    forged.pairwise_key[25] ^= 0x01;
    station.Secure(forged, KeyRole::kSupplicant);
    for (int i = 0; i < 2; ++i) {
        station.SendData(DsMode::kToAp, ap->bssid(), host.identity().mac, 0x88B5, Bytes(20, 7));
        // The second bad frame leaves 61 s after the first, just outside the 60 s window, so both
        // are counted but they do not make a pair.
        scheduler.RunFor(61 * vm::kSecond);
    }
    EXPECT_EQ(ap->wpa()->counters().mic_failures, 2u);
    EXPECT_EQ(ap->wpa()->counters().countermeasures, 0u);
    EXPECT_TRUE(ap->wpa()->Authorised(station.address()));
}

TEST_F(WpaTest, TsharkDecryptsTheCaptureFromThePassphraseBeforeAndAfterARekey) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark is not installed";
    const std::string path = tshark::TempPath("air-wpa");
    std::string error;
    auto writer = PcapWriter::Open(path, &error);
    ASSERT_NE(writer, nullptr) << error;
    // The tap goes on before the station joins, because tshark needs the handshake's nonces to
    // derive the keys.
    medium.AddTap(writer.get());
    MakeAp(2 * vm::kSecond);
    ASSERT_TRUE(supplicant.Join());
    ASSERT_TRUE(supplicant.Handshake());
    EXPECT_TRUE(PingHost(scheduler, station, ap->bssid(), 1));
    ASSERT_TRUE(Broadcast("group-before").first);
    auto g1 = supplicant.Next(2500 * vm::kMillisecond);
    ASSERT_TRUE(g1);
    supplicant.Send(supplicant.Group2(g1->key), true);
    EXPECT_TRUE(PingHost(scheduler, station, ap->bssid(), 2));
    ASSERT_TRUE(Broadcast("group-after").first);
    // The writer is still open, so buffered frames must be flushed before tshark reads the file.
    writer->Flush();

    // The key entry is the pass phrase and SSID joined by a colon; the single quotes keep its
    // double quotes intact through the shell.
    const std::string decrypt = "-o wlan.enable_decryption:TRUE -o 'uat:80211_keys:\"wpa-pwd\",\"" +
                                kPassphrase + ":" + kSsid + "\"' ";
    const std::string plain = tshark::Read(path, "-Y icmp -T fields -e icmp.seq");
    // Without the key no ICMP may show, which proves that the echoes read next were really
    // decrypted.
    EXPECT_EQ(plain, "");
    const std::string echoes =
        tshark::Read(path, decrypt + "-Y icmp -T fields -e icmp.type -e icmp.seq");
    // Type 8 is an echo request and 0 its reply; sequence 1 was sent before the rekey and 2 after
    // it.
    EXPECT_EQ(echoes, "8\t1\n0\t1\n8\t2\n0\t2\n");
    const std::string data = tshark::Read(path, decrypt + "-T fields -e data.data");
    for (const char* text : {"group-before", "group-after"}) {
        EXPECT_NE(data.find(tshark::Hex(text)), std::string::npos) << text;
    }
    const std::string handshake =
        tshark::Read(path, decrypt + "-Y eapol -T fields -e wlan_rsna_eapol.keydes.msgnr");
    // Four-way messages 1 to 4, the first group exchange, then the rekey's. The group messages are
    // encrypted under the pairwise key, so tshark must decrypt them to number them.
    EXPECT_EQ(handshake, "1\n2\n3\n4\n1\n2\n1\n2\n");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace airtest
