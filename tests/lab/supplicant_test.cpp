// The lab supplicant over a stand-in driver: against a WPA-PSK access point through a test radio
// (keys the supplicant installs go into the radio, read from the key request by the test), and
// against handshake messages played by hand that it must refuse.
#include "lab/wpa_supplicant.h"
#include "sim/air/wired_host.h"
#include "tests/fixtures/air_fixture.h"

namespace {

using namespace sim::air;
using airtest::Mac;

// Name and passphrase both go into the pairwise master key, so the access point, the supplicant
// and the messages played by hand have to use this same pair.
const std::string kSsid = "velor-wpa";
const std::string kPassphrase = "correct horse battery";

// Reads four bytes, lowest first: 0x40 0 0 0 gives 64. There is no length check, so b must reach
// to at + 4.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// A driver that keeps what it is asked and, given a radio, carries frames and keys over it.
class StandInDriver : public lab::DriverLink {
  public:
    // With a null radio the driver just records: nothing is sent on and no key is installed. A
    // radio that is given is not owned and must outlive the driver.
    StandInDriver(TestRadio* radio, const MacAddress& bssid, const MacAddress& own)
        : radio_(radio), bssid_(bssid), own_(own) {}

    // The request is recorded before the refusal is looked at, so a refused key still shows up in
    // KeyRequests.
    std::uint32_t Set(std::uint32_t oid, const Bytes& data) override {
        sets.push_back({oid, data});
        if (oid == refuse) return 0xC0010015;  // invalid data
        if (oid == lab::oid::kAddKey && radio_) Install(data);
        return 0;
    }
    // Turns the Ethernet frame into a data frame to the access point: bytes 0 to 5 are the
    // destination, 12 and 13 the type with the high byte first, and the payload starts at 14. The
    // frame must have at least those 14 bytes.
    void Send(const Bytes& ethernet, std::function<void()> sent) override {
        sent_frames.push_back(ethernet);
        if (radio_) {
            MacAddress to{};
            std::copy_n(ethernet.begin(), 6, to.begin());
            radio_->SendData(DsMode::kToAp, bssid_, to,
                             static_cast<std::uint16_t>(ethernet[12] << 8 | ethernet[13]),
                             ByteView(ethernet).subspan(14));
        }
        // Reported before Send returns but after the radio has been handed the frame, so whatever
        // the supplicant does on completion comes after its frame.
        sent();
    }
    MacAddress OwnAddress() override { return own_; }

    std::vector<Bytes> KeyRequests() const {
        std::vector<Bytes> out;
        for (const auto& [oid, data] : sets)
            if (oid == lab::oid::kAddKey) out.push_back(data);
        return out;
    }
    // Frames the radio accepted, up to the supplicant in Ethernet form.
    void Deliver(lab::WpaSupplicant& supplicant) {
        // delivered_ is kept between calls, so a frame goes up once, and the size is read again
        // each time round because handling a frame may bring in more. The Ethernet copy is built
        // before OnFrame runs, so r is not needed once the list may have grown.
        for (; delivered_ < radio_->received().size(); ++delivered_) {
            const auto& r = radio_->received()[delivered_];
            if (r.ethernet) supplicant.OnFrame(BuildEthernet(*r.ethernet));
        }
    }

    std::vector<std::pair<std::uint32_t, Bytes>> sets;
    std::vector<Bytes> sent_frames;
    std::uint32_t refuse = 0;  // a set the driver refuses

  private:
    // NDIS_802_11_KEY read field by field, as a driver reads it.
    void Install(const Bytes& request) {
        // The request has a 32-byte head: its length at 0, the index at 4, the key length at 8,
        // the address at 12, then padding and the receive counter. The key follows at 32.
        const std::uint32_t index = Le32(request, 4);
        const std::uint32_t length = Le32(request, 8);
        const Bytes material(request.begin() + 32, request.begin() + 32 + length);
        // Starts from the radio's present keys, so that installing the group key leaves the
        // pairwise key in place, and the reverse.
        SecurityConfig keys = radio_->security().config();
        keys.cipher = Cipher::kTkip;
        if (index & lab::kKeyPairwise) {
            keys.pairwise_key = material;
        } else {
            keys.group_key = material;
            keys.group_key_id = static_cast<std::uint8_t>(index & 3);
        }
        radio_->Secure(keys, KeyRole::kSupplicant);
    }

    TestRadio* radio_;
    MacAddress bssid_, own_;
    std::size_t delivered_ = 0;
};

// Frames from the supplicant pass through the driver to the radio, the access point answers over
// the medium, and Run carries the answers back up. Members are initialised in the order they are
// written: the driver takes the radio's address and the supplicant takes the driver, so that order
// has to stay.
class SupplicantOnTheAir : public airtest::AirTest {
  protected:
    SupplicantOnTheAir() {
        AccessPointConfig c;
        c.bssid = Mac(0xA1);
        c.ssid = kSsid;
        c.passphrase = kPassphrase;
        ap = std::make_unique<AccessPoint>(medium, c);
        ap->ConnectWired(host);
        ap->Start();
    }
    // Nothing pushes received frames up to the supplicant, so they are fetched after each
    // millisecond. One long RunFor would leave message 1 unanswered until its end.
    void Run(vm::Nanoseconds length) {
        for (vm::Nanoseconds t = 0; t < length; t += vm::kMillisecond) {
            scheduler.RunFor(vm::kMillisecond);
            driver.Deliver(supplicant);
        }
    }

    WiredHost host{"host", {Mac(0xEE), airtest::kHostIp}};
    std::unique_ptr<AccessPoint> ap;
    TestRadio radio{medium, "card", Mac(0x51), 6};
    StandInDriver driver{&radio, Mac(0xA1), Mac(0x51)};
    std::vector<std::string> trace;
    lab::WpaSupplicant supplicant{scheduler,
                                  driver,
                                  {.ssid = kSsid, .passphrase = kPassphrase},
                                  [this](const std::string& t) { trace.push_back(t); }};
};

TEST_F(SupplicantOnTheAir, JoinsPingsFollowsARekeyAndReportsAMicFailure) {
    ASSERT_TRUE(supplicant.Start());
    ASSERT_GE(driver.sets.size(), 4u);
    // The two modes go before the SSID, since setting the SSID is what makes an NDIS driver start
    // to associate.
    EXPECT_EQ(driver.sets[1], std::make_pair(lab::oid::kAuthenticationMode, Bytes{4, 0, 0, 0}));
    EXPECT_EQ(driver.sets[2], std::make_pair(lab::oid::kEncryptionStatus, Bytes{4, 0, 0, 0}));
    EXPECT_EQ(driver.sets[3].first, lab::oid::kSsid);
    EXPECT_EQ(Le32(driver.sets[3].second, 0), kSsid.size());

    // The driver associates (played here by the radio), then the handshakes run.
    radio.ClaimPrivacy(true);
    ASSERT_EQ(radio.Authenticate(ap->bssid(), 0), kStatusSuccess);
    ASSERT_EQ(radio.Associate(ap->bssid(), kSsid, {{kEidVendor, StandardWpaElement()}}),
              kStatusSuccess);
    Run(100 * vm::kMillisecond);
    ASSERT_TRUE(supplicant.Authorised()) << ::testing::PrintToString(trace);
    EXPECT_TRUE(ap->wpa()->Authorised(radio.address()));
    const auto keys = driver.KeyRequests();
    ASSERT_EQ(keys.size(), 2u);
    // 32 bytes of head and 32 of key.
    EXPECT_EQ(Le32(keys[0], 0), 64u);
    EXPECT_EQ(Le32(keys[0], 4), 0xC0000000u);  // pairwise, transmit
    EXPECT_EQ(Le32(keys[0], 8), 32u);
    EXPECT_TRUE(std::equal(ap->bssid().begin(), ap->bssid().end(), keys[0].begin() + 12));
    EXPECT_EQ(Le32(keys[1], 4), 0x20000001u);  // group key 1, its counter given
    EXPECT_TRUE(std::equal(kBroadcast.begin(), kBroadcast.end(), keys[1].begin() + 12));
    EXPECT_EQ(Bytes(keys[1].begin() + 18, keys[1].begin() + 32), Bytes(14, 0));  // padding, RSC
    EXPECT_TRUE(airtest::PingHost(scheduler, radio, ap->bssid(), 1));

    ap->wpa()->RekeyGroup();
    Run(100 * vm::kMillisecond);
    // The rekey asks for the group key alone, so two requests become three, and it moves from key
    // 1 to key 2.
    ASSERT_EQ(driver.KeyRequests().size(), 3u);
    EXPECT_EQ(Le32(driver.KeyRequests()[2], 4), 0x20000002u);
    EXPECT_EQ(ap->security().config().group_key_id, 2);

    // The driver indicates a Michael failure on the pairwise key: reported, and the access
    // point answers with fresh keys.
    Bytes indication{0, 0, 0, 0, 16, 0, 0, 0};
    indication.insert(indication.end(), ap->bssid().begin(), ap->bssid().end());
    // The indication is now 20 bytes: a 4-byte type, the length 16 of the rest, the address at 8,
    // two bytes of padding, and the flags at 16. Flag value 6 reports the pairwise key; the 14
    // written there later reports the group key.
    indication.insert(indication.end(), {0, 0, 6, 0, 0, 0});
    supplicant.OnStatus(lab::kStatusMediaSpecific, indication);
    Run(100 * vm::kMillisecond);
    EXPECT_EQ(supplicant.counters().mic_reports, 1u);
    EXPECT_EQ(ap->wpa()->counters().mic_failures, 1u);
    EXPECT_EQ(ap->wpa()->counters().four_way_done, 2u);
    // Three before, plus a new pairwise and a new group key.
    EXPECT_EQ(driver.KeyRequests().size(), 5u);
    EXPECT_TRUE(airtest::PingHost(scheduler, radio, ap->bssid(), 2));

    // A second failure, on the group key, within the minute: the access point's
    // countermeasures drop the station.
    indication[16] = 14;
    supplicant.OnStatus(lab::kStatusMediaSpecific, indication);
    Run(10 * vm::kMillisecond);
    EXPECT_EQ(supplicant.counters().mic_reports, 2u);
    EXPECT_EQ(ap->wpa()->counters().countermeasures, 1u);
    EXPECT_EQ(ap->AssociatedCount(), 0u);
}

TEST_F(SupplicantOnTheAir, AKeyTheDriverRefusesEndsTheHandshake) {
    driver.refuse = lab::oid::kAddKey;
    ASSERT_TRUE(supplicant.Start());
    radio.ClaimPrivacy(true);
    ASSERT_EQ(radio.Authenticate(ap->bssid(), 0), kStatusSuccess);
    ASSERT_EQ(radio.Associate(ap->bssid(), kSsid, {{kEidVendor, StandardWpaElement()}}),
              kStatusSuccess);
    Run(1500 * vm::kMillisecond);
    EXPECT_FALSE(supplicant.Authorised());
    EXPECT_FALSE(ap->wpa()->Authorised(radio.address()));
    // Asked of the supplicant's counter because the driver has recorded the refused request, so
    // KeyRequests would not be empty.
    EXPECT_EQ(supplicant.counters().keys_installed, 0u);
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& t) {
        return t.find("the driver refused the pairwise key") != std::string::npos;
    }));
}

// Messages played by hand, each wrong in one way: nothing is installed.
class SupplicantRefuses : public ::testing::Test {
  public:  // the cases' lambdas play through the fixture
    // The fixture plays the access point itself, so it works out the master key on its own from
    // the same passphrase and SSID.
    SupplicantRefuses() {
        pmk = *PmkFromPassphrase(kPassphrase, kSsid);
        EXPECT_TRUE(supplicant.Start());
    }
    Bytes Frame(const Bytes& eapol) {
        EthernetFrame f{Mac(0x51), Mac(0xA1), kEtherTypeEapol, eapol};
        return BuildEthernet(f);
    }
    // Message 1 in; the PTK from the SNonce of the message 2 that comes back.
    void Message1(std::uint64_t replay = 1) {
        // Goes out without a MIC, since no pairwise key can be derived before both nonces are
        // known.
        EapolKey m1;
        m1.info = kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoAck;
        m1.key_length = 32;
        m1.replay = replay;
        m1.nonce.fill(0x33);
        supplicant.OnFrame(Frame(BuildEapolKey(m1)));
        // The supplicant answers within OnFrame, so message 2 is there already. A failed ASSERT in
        // a helper leaves just the helper; the test itself goes on.
        ASSERT_FALSE(driver.sent_frames.empty());
        auto m2 = ParseEapolKey(ByteView(driver.sent_frames.back()).subspan(14));
        ASSERT_TRUE(m2);
        ptk = DerivePtk(pmk, Mac(0xA1), Mac(0x51), m1.nonce, m2->nonce);
        // A valid MIC on message 2 shows that the supplicant and the test derived the same keys.
        EXPECT_TRUE(EapolMicValid(ByteView(driver.sent_frames.back()).subspan(14), ptk.Kck()));
    }
    // Returned unsigned so that a case can spoil a field and still have Send give it a right MIC.
    // The nonce repeats that of Message1, and the counter 2 is above message 1's 1.
    EapolKey Message3(std::uint64_t replay = 2) {
        EapolKey m3;
        m3.info =
            kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoAck | kKeyInfoInstall | kKeyInfoMic;
        m3.key_length = 32;
        m3.replay = replay;
        m3.nonce.fill(0x33);
        AppendElement(m3.data, kEidVendor, StandardWpaElement());
        return m3;
    }
    EapolKey Group1(std::uint64_t replay = 3) {
        EapolKey g1;
        g1.info = kKeyInfoVersionMd5Rc4 | kKeyInfoSecure | kKeyInfoMic | kKeyInfoAck | 0x10;
        g1.key_length = 32;
        g1.replay = replay;
        g1.iv.fill(0x44);
        // Encrypted under the IV and the KEK, so Message1 must have run to fill ptk.
        g1.data = Rc4KeyData(g1.iv, ptk.Kek(), airtest::Key32(0x80));
        return g1;
    }
    void Send(const EapolKey& key) {
        supplicant.OnFrame(Frame(BuildSignedEapolKey(key, ptk.Kck())));
    }

    vm::Scheduler scheduler;
    StandInDriver driver{nullptr, Mac(0xA1), Mac(0x51)};
    lab::WpaSupplicant supplicant{
        scheduler, driver, {.ssid = kSsid, .passphrase = kPassphrase}, {}};
    Pmk pmk{};
    Ptk ptk;
};

// The cases share one supplicant. The first has to stay first, because a Message1 leaves a
// pairwise key to check message 3 against. Message1 can be played again with counter 1 since no
// signed message has been accepted in between.
TEST_F(SupplicantRefuses, BadPairwiseMessagesInstallNothing) {
    struct Case {
        const char* name;
        std::function<void(SupplicantRefuses&)> play;
    };
    const Case cases[] = {
        {"message 3 before message 1", [](SupplicantRefuses& t) { t.Send(t.Message3()); }},
        {"message 3 with a wrong MIC",
         [](SupplicantRefuses& t) {
             t.Message1();
             Bytes f = BuildSignedEapolKey(t.Message3(), t.ptk.Kck());
             f[kEapolKeyMicOffset + 3] ^= 1;
             t.supplicant.OnFrame(t.Frame(f));
         }},
        {"message 3 with another ANonce",
         [](SupplicantRefuses& t) {
             t.Message1();
             EapolKey m3 = t.Message3();
             // Changed before signing, so the MIC is right and the nonce alone is wrong.
             m3.nonce.fill(0x34);
             t.Send(m3);
         }},
        {"message 3 naming a 16-byte key",
         [](SupplicantRefuses& t) {
             t.Message1();
             EapolKey m3 = t.Message3();
             m3.key_length = 16;
             t.Send(m3);
         }},
        {"message 3 whose key data length lies",
         [](SupplicantRefuses& t) {
             t.Message1();
             Bytes f = BuildSignedEapolKey(t.Message3(), t.ptk.Kck());
             // Byte 98 is the low byte of the key data length, which now claims 10 bytes more than
             // the frame holds. It is changed after signing, so the MIC no longer matches either.
             f[98] = static_cast<std::uint8_t>(f[98] + 10);
             t.supplicant.OnFrame(t.Frame(f));
         }},
        {"message 1 naming a 5-byte key",
         [](SupplicantRefuses& t) {
             EapolKey m1;
             m1.info = kKeyInfoVersionMd5Rc4 | kKeyInfoPairwise | kKeyInfoAck;
             m1.key_length = 5;
             t.supplicant.OnFrame(t.Frame(BuildEapolKey(m1)));
             EXPECT_TRUE(t.driver.sent_frames.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, Message1 could take the previous case's message 2 for the answer, and the
        // 5-byte case would find old frames.
        driver.sent_frames.clear();
        const std::size_t refused = supplicant.counters().refused;
        c.play(*this);
        EXPECT_GT(supplicant.counters().refused, refused);
        EXPECT_TRUE(driver.KeyRequests().empty());
        EXPECT_FALSE(supplicant.Authorised());
    }
}

TEST_F(SupplicantRefuses, ReplaysAndLyingGroupMessagesInstallNothingMore) {
    Message1();
    Send(Message3());
    ASSERT_EQ(driver.KeyRequests().size(), 1u);
    Send(Message3());  // the same counter again
    EXPECT_EQ(driver.KeyRequests().size(), 1u);

    // The three bad messages carry counter 3, the same as the good one that is accepted after
    // them: a refused message must not use up its counter.
    EapolKey lying = Group1();
    lying.key_length = 64;  // the key data holds 32
    Send(lying);
    EapolKey short_key = Group1();
    short_key.data.resize(16);
    Send(short_key);
    Bytes wrong_mic = BuildSignedEapolKey(Group1(), ptk.Kck());
    wrong_mic[kEapolKeyMicOffset] ^= 0x40;
    supplicant.OnFrame(Frame(wrong_mic));
    EXPECT_EQ(driver.KeyRequests().size(), 1u);
    // The repeated message 3 and the three bad group messages.
    EXPECT_EQ(supplicant.counters().refused, 4u);

    Send(Group1());
    ASSERT_EQ(driver.KeyRequests().size(), 2u);
    const Bytes group = driver.KeyRequests()[1];
    EXPECT_EQ(Bytes(group.begin() + 32, group.end()), airtest::Key32(0x80));
    EXPECT_TRUE(supplicant.Authorised());
    Send(Group1());  // a replayed group message
    EXPECT_EQ(driver.KeyRequests().size(), 2u);
}

// Message 1 is answered and then nothing follows. Each silent 7 s counts as one failure, and the
// third makes the supplicant give up and tell the driver to disassociate.
TEST_F(SupplicantRefuses, HandshakesThatNeverFinishAreGivenUp) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Message1(static_cast<std::uint64_t>(attempt));
        scheduler.RunFor(7 * vm::kSecond);
        EXPECT_EQ(supplicant.counters().failures, static_cast<std::uint64_t>(attempt));
    }
    EXPECT_EQ(supplicant.state(), lab::WpaSupplicant::State::kGivenUp);
    EXPECT_EQ(driver.sets.back().first, lab::oid::kDisassociate);
    EXPECT_TRUE(driver.KeyRequests().empty());
    const std::size_t sent = driver.sent_frames.size();
    // The checks inside Message1 still hold because it reads the old message 2 left in
    // sent_frames, made for the same nonce. The unchanged count is what shows the silence.
    Message1(9);  // nothing answers any more
    EXPECT_EQ(driver.sent_frames.size(), sent);
}

}  // namespace

namespace {

// A new association starts the access point's counters over, and one that never brings a
// usable message 1 fails the handshake as one that stops half way does.
TEST_F(SupplicantRefuses, ANewAssociationStartsTheCountersOverAndIsTimed) {
    Message1();
    Send(Message3());
    Send(Group1());
    ASSERT_TRUE(supplicant.Authorised());
    supplicant.OnStatus(lab::kStatusMediaConnect, {});
    EXPECT_FALSE(supplicant.Authorised());
    // Counters 1 and 2 lie below the 3 already used, so they pass because the new association
    // reset the count. Message 3 then brings the third key request.
    Message1(1);
    Send(Message3(2));
    EXPECT_EQ(driver.KeyRequests().size(), 3u);

    supplicant.OnStatus(lab::kStatusMediaConnect, {});
    scheduler.RunFor(5 * vm::kSecond);
    supplicant.OnStatus(lab::kStatusMediaConnect, {});  // does not put the time-out off
    scheduler.RunFor(2 * vm::kSecond);
    // This is 7 s after the first connect but just 2 s after the second, so the time runs from the
    // first. No message 1 was needed to start it.
    EXPECT_EQ(supplicant.counters().failures, 1u);
}

}  // namespace
