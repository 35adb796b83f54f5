// WPA-PSK end to end in the lab: airpci with the lab supplicant beside it joins the access point
// of lab/scenarios/wpa.toml, pings through TKIP, follows group rekeys and reports a Michael
// failure; tshark, given only the SSID and the pass phrase, opens the capture. Handshakes
// tampered with between the access point and the air bring no key and no link.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/adapter_context.h"
#include "lab/lab_session.h"
#include "platform/ndis/host_adapter.h"
#include "sim/air/eapol_key.h"
#include "tests/fixtures/tshark.h"

namespace {

using sim::air::Bytes;

// Judges a whole simulated run by the text it leaves behind. RunLab plays a scenario in a fresh
// session and returns its timeline; ExpectInOrder and Count then search that text for steps, their
// order and their number. What the timeline cannot show is read by hooks that RunLab calls on the
// live session, before the start and after the end, because the session is gone once RunLab
// returns. The tests that need another scenario write it to the temporary folder first. The tamper
// cases rewrite single EAPOL frames by byte offset, with Info and the Is... helpers picking out
// which frame to touch.
const std::string kWpaScenario = std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/wpa.toml";

// Runs `scenario` for `seconds`; `before` sees the loaded session before the adapters start,
// `after` sees it when the run has ended. Returns the timeline.
std::string RunLab(const std::string& scenario, double seconds, const std::string& capture = "",
                   const std::function<void(lab::Session&)>& before = {},
                   const std::function<void(lab::Session&)>& after = {}) {
    // The memory stream owns these two until it is closed: the buffer may move as it grows, and
    // both values are dependable only after a flush or close, so nothing reads them while the
    // session runs.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        // The inner block destroys the session before the stream is closed, so whatever it still
        // writes on its way out lands in the timeline.
        lab::Session session(out);
        lab::Options options;
        options.scenario = scenario;
        options.seconds = seconds;
        options.capture_path = capture;
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a string. A failed load is therefore recorded and the run still goes on.
        EXPECT_TRUE(session.Load(options, error)) << error;
        if (before) before(session);
        session.Run();
        if (after) after(session);
    }
    std::fclose(out);
    std::string timeline(text, size);
    // The stream's buffer comes from malloc and is the caller's to free once the stream is closed;
    // the string above has its own copy.
    std::free(text);
    EXPECT_EQ(timeline.find("host fault"), std::string::npos) << timeline;
    return timeline;
}

// Each search starts one character past the start of the previous match, so a step listed twice
// needs two occurrences, as with the pairwise key installed before and after the forged frame.
// Lines between the steps are ignored. A missing step ends this helper only; the calling test
// carries on.
void ExpectInOrder(const std::string& timeline, std::initializer_list<const char*> steps) {
    std::size_t at = 0;
    for (const char* step : steps) {
        const std::size_t found = timeline.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n"
                                            << timeline;
        at = found + 1;
    }
}

// Counts matches that do not overlap, since the search resumes after the whole match: "aa" is
// found once in "aaa". `what` must not be empty, or the position would never advance.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// Checks the timeline first, then the capture of the same run, so the driver's own account is
// compared with an independent decryption of the frames on the air.
TEST(WpaLab, JoinsPingsFollowsRekeysAndReportsAMichaelFailureTheAccessPointAnswers) {
    const std::string capture = ::testing::TempDir() + "wpa_lab.pcap";
    const std::string timeline = RunLab(kWpaScenario, 15, capture);
    ExpectInOrder(
        timeline,
        {"airpci#1 supplicant WPA-PSK with TKIP asked for on \"velor-wpa\"",
         "ap velor-wpa 02:56:4c:00:00:01 associated, aid 1, WPA element offered",
         "airpci#1 supplicant four-way handshake: message 1 received",
         "airpci#1 supplicant four-way handshake: message 2 sent",
         "ap velor-wpa 02:56:4c:00:00:01 four-way handshake: message 2 accepted",
         "airpci#1 supplicant four-way handshake: message 3 received",
         "airpci#1 supplicant pairwise key installed (key index 0xC0000000)",
         "airpci#1 supplicant four-way handshake: message 4 sent",
         "ap velor-wpa 02:56:4c:00:00:01 four-way handshake: message 4 accepted",
         "airpci#1 supplicant group key installed (key index 0x20000001)",
         "ap velor-wpa 02:56:4c:00:00:01 authorised", "ping 10.79.0.1: echo reply 1",
         // The rekey at 6 s.
         "ap velor-wpa group rekey: key 2",
         "airpci#1 supplicant group key installed (key index 0x20000002)",
         "ap velor-wpa group key 2 in use", "ping 10.79.0.1: echo reply 3",
         // The forged frame at 8.5 s: the driver's Michael check, its report, and fresh keys.
         "ap velor-wpa 02:56:4c:00:00:01 sent a frame with a wrong Michael MIC",
         "airpci#1     NDIS_STATUS_MEDIA_SPECIFIC_INDICATION",
         "airpci#1 supplicant MIC failure on the pairwise key reported to the access point",
         "ap velor-wpa 02:56:4c:00:00:01 reports a MIC failure (pairwise key)",
         "ap velor-wpa 02:56:4c:00:00:01 four-way handshake: message 1 sent",
         "airpci#1 supplicant pairwise key installed (key index 0xC0000000)",
         "airpci#1 supplicant authorised on \"velor-wpa\"", "ping 10.79.0.1: echo reply 6",
         "ap velor-wpa group rekey: key 1", "ping 10.79.0.1: echo reply 10"});
    // Exactly ten: a ping lost while keys change, or a reply delivered twice, would alter the
    // number even with the ordered steps all present.
    EXPECT_EQ(Count(timeline, ": echo reply "), 10u) << timeline;
    // One failure is no attack: no countermeasures on either side.
    EXPECT_EQ(timeline.find("countermeasures"), std::string::npos) << timeline;
    // New keys must come in over the existing association; a disconnect would mean that the rekey
    // or the MIC failure had dropped the link.
    EXPECT_EQ(timeline.find("NDIS_STATUS_MEDIA_DISCONNECT"), std::string::npos) << timeline;

    // The skip leaves the test here, with the timeline checks already made.
    if (!tshark::Available()) GTEST_SKIP() << "tshark not installed";
    // Only the SSID and the pass phrase: tshark derives every key from the handshakes it saw.
    const std::string key =
        " -o wlan.enable_decryption:TRUE"
        " -o 'uat:80211_keys:\"wpa-pwd\",\"velor lab pass phrase:velor-wpa\"'";
    const std::string opened =
        tshark::Read(capture, key +
                                  " -Y 'icmp && wlan.fc.protected == 1 && wlan.tkip.extiv'"
                                  " -T fields -e frame.time_relative -e wlan.ta -e icmp.type");
    // Output lines hold time, transmitter and ICMP type, separated by tabs. Type 8 from the card
    // is an echo request; type 0 is a reply, and its transmitter is the access point, which relays
    // it for the wired host.
    std::size_t requests = 0, replies = 0, before_rekey = 0, after_new_keys = 0;
    std::size_t from = 0;
    for (std::size_t end; (end = opened.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = opened.substr(from, end - from);
        // stod reads the leading time and stops at the tab; a line that did not start with a
        // number would throw.
        const double t = std::stod(line);
        if (line.find("\t02:56:4c:00:00:01\t8") != std::string::npos) ++requests;
        if (line.find("\t02:00:00:00:01:0c\t0") != std::string::npos) ++replies;
        if (t < 6.0) ++before_rekey;
        // Just after the forged frame at 8.5 s. Pings 6 to 10 fall after it, a request and a reply
        // each, which gives the ten frames expected below.
        if (t > 8.6) ++after_new_keys;
    }
    EXPECT_EQ(requests, 10u) << opened;
    EXPECT_EQ(replies, 10u) << opened;
    EXPECT_GE(before_rekey, 4u) << opened;
    EXPECT_GE(after_new_keys, 10u) << opened;
    // The EAPOL frames of both group rekeys and of the second four-way handshake, opened too.
    const std::string eapol =
        tshark::Read(capture, key +
                                  " -Y 'eapol && wlan.fc.protected == 1' -T fields -e "
                                  "frame.time_relative");
    // One line per frame, so newlines count the frames.
    EXPECT_GE(Count(eapol, "\n"), 10u) << eapol;
    // Without the pass phrase nothing of it is readable.
    EXPECT_EQ(tshark::Read(capture, " -Y icmp"), "");
}

// A file that cannot be opened gives an empty string rather than a failure, so the caller has to
// check the content.
std::string ReadText(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// Resumes after the inserted text, so a `to` that contains `from` is not replaced again. `from`
// must not be empty, or the loop would insert without end.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// wpa.toml's story with a USB adapter under airusb in place of the PC Card: the supplicant's keys
// go in through airusb's pending sets, and its Michael check reports the forged frame.
TEST(WpaLab, AUsbAdapterJoinsPingsFollowsARekeyAndReportsAMichaelFailure) {
    std::string scenario = ReadText(kWpaScenario);
    // Stops here if the file was unreadable or no longer names this bus; otherwise Replace would
    // quietly change nothing and the test would not run on USB.
    ASSERT_NE(scenario.find("bus = \"pccard\""), std::string::npos);
    Replace(scenario, "bus = \"pccard\"", "bus = \"usb\"");
    // Renames the adapter wherever the text mentions it, so references to it by name keep
    // matching.
    Replace(scenario, "airpci#1", "airusb#1");
    const std::string path = ::testing::TempDir() + "wpa_usb.toml";
    {
        // Closed before RunLab opens the same path, since buffered text may not reach the file
        // until then.
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(scenario.c_str(), f);
        std::fclose(f);
    }
    const std::string timeline = RunLab(path, 15);
    ExpectInOrder(
        timeline,
        {"airusb#1 supplicant four-way handshake: message 1 received",
         "airusb#1 supplicant pairwise key installed (key index 0xC0000000)",
         "airusb#1 supplicant group key installed (key index 0x20000001)",
         "ap velor-wpa 02:56:4c:00:00:01 authorised", "ping 10.79.0.1: echo reply 1",
         "airusb#1 supplicant group key installed (key index 0x20000002)",
         "ap velor-wpa 02:56:4c:00:00:01 sent a frame with a wrong Michael MIC",
         "airusb#1 supplicant MIC failure on the pairwise key reported to the access "
         "point",
         "airusb#1 supplicant authorised on \"velor-wpa\"", "ping 10.79.0.1: echo reply 10"});
    EXPECT_EQ(Count(timeline, ": echo reply "), 10u) << timeline;
    EXPECT_EQ(timeline.find("NDIS_STATUS_MEDIA_DISCONNECT"), std::string::npos) << timeline;
}

// A WPA-PSK network like wpa.toml's, with no events: the card only tries to join.
constexpr const char* kJoinOnly = R"(seed = 5
[[access_point]]
name = "velor-wpa"
ssid = "velor-wpa"
bssid = "02:00:00:00:01:0c"
channel = 1
security = "wpa-psk"
passphrase = "velor lab pass phrase"
[access_point.wired_host]
name = "wpa-host"
mac = "02:00:00:00:0e:03"
ip = "10.79.0.1"
[[adapter]]
name = "airpci#1"
bus = "pccard"
address = "02:56:4c:00:00:01"
[adapter.supplicant]
ssid = "velor-wpa"
passphrase = "velor lab pass phrase"
)";

// The key information field, high byte first, after the 4-byte EAPOL header and the descriptor
// type: bytes 0x01 and 0xC9 give 0x01C9. The frame must have at least 7 bytes.
std::uint16_t Info(const Bytes& eapol) {
    return static_cast<std::uint16_t>(eapol[5] << 8 | eapol[6]);
}
// Message 1 is the pairwise message sent before the two sides share a key, so it carries no MIC;
// the MIC bit must be clear as well as the pairwise bit set.
bool IsMessage1(const Bytes& e) {
    return (Info(e) & (sim::air::kKeyInfoPairwise | sim::air::kKeyInfoMic)) ==
           sim::air::kKeyInfoPairwise;
}
// The install bit sets message 3 apart from the other pairwise messages.
bool IsMessage3(const Bytes& e) {
    return (Info(e) & (sim::air::kKeyInfoPairwise | sim::air::kKeyInfoInstall)) ==
           (sim::air::kKeyInfoPairwise | sim::air::kKeyInfoInstall);
}
// Looks at the pairwise bit alone, so it does not tell one group message from another.
bool IsGroup1(const Bytes& e) {
    return !(Info(e) & sim::air::kKeyInfoPairwise);
}

// Runs the same join once per case with a different tamper function in the access point, then
// checks the timeline, the supplicant's counters and the driver's key slots.
TEST(WpaLab, TamperedHandshakesInstallNoKeyAndTheLinkNeverOpens) {
    const std::string path = ::testing::TempDir() + "wpa_join_only.toml";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kJoinOnly, f);
        std::fclose(f);
    }
    using Tamper = sim::air::AccessPoint::EapolTamper;
    struct Case {
        const char* name;
        // Returns the frames to send in place of the one given; an empty list drops it.
        Tamper tamper;
        const char* refusal;     // what the supplicant's timeline says it dropped
        bool pairwise_installs;  // the four-way handshake itself was sound
    };
    // Carries message 3 from one call of the replay case to a later one. The lambda captures it by
    // reference, so it must outlive `cases`.
    std::vector<Bytes> held;
    const Case cases[] = {
        {"no message ever arrives", [](const auto&, const Bytes&) { return std::vector<Bytes>{}; },
         "four-way handshake: message 1 received", false},
        {"message 3 arrives before message 1: message 1 comes marked as message 3",
         [](const auto&, const Bytes& e) {
             Bytes out = e;
             if (IsMessage1(e)) {
                 // With these bits added, message 1 reads as message 3. The supplicant has not yet
                 // seen a message 1, so the expected refusal is about the turn, not the MIC.
                 const std::uint16_t info =
                     Info(e) | sim::air::kKeyInfoInstall | sim::air::kKeyInfoMic;
                 out[5] = static_cast<std::uint8_t>(info >> 8);
                 out[6] = static_cast<std::uint8_t>(info);
             }
             return std::vector<Bytes>{out};
         },
         "EAPOL-Key dropped: message 3 out of turn", false},
        {"message 3 carries a wrong MIC",
         [](const auto&, const Bytes& e) {
             Bytes out = e;
             // XOR flips one bit, so this MIC byte differs whatever it held before.
             if (IsMessage3(e)) out[sim::air::kEapolKeyMicOffset + 5] ^= 0x10;
             return std::vector<Bytes>{out};
         },
         "EAPOL-Key dropped: message 3 MIC wrong", false},
        {"message 1 names a 5-byte key",
         [](const auto&, const Bytes& e) {
             Bytes out = e;
             // Bytes 7 and 8 are the key length, high byte first: 0 and 5 make 5. The comma keeps
             // both writes under the `if`.
             if (IsMessage1(e)) out[7] = 0, out[8] = 5;
             return std::vector<Bytes>{out};
         },
         "EAPOL-Key dropped: message 1 names a key of 5 bytes", false},
        {"message 3's key data length runs past the frame",
         [](const auto&, const Bytes& e) {
             Bytes out = e;
             // Byte 98 is the low byte of the key data length. A length of 24 becomes 64 while the
             // frame stays as long as it was. The MIC no longer fits either, so the expected
             // "malformed" also shows that the length is judged first.
             if (IsMessage3(e)) out[98] = static_cast<std::uint8_t>(out[98] + 40);
             return std::vector<Bytes>{out};
         },
         "EAPOL-Key dropped: malformed", false},
        {"the group message replays message 3's counter",
         [&held](const auto&, const Bytes& e) {
             Bytes out = e;
             if (IsMessage3(e)) held = {e};
             // Bytes 9 to 16 are the replay counter. Message 3 passed through untouched and used
             // up this value, so the group message repeats a counter already seen, while the
             // pairwise key still goes in.
             if (IsGroup1(e) && !held.empty()) std::copy_n(held[0].begin() + 9, 8, out.begin() + 9);
             return std::vector<Bytes>{out};
         },
         "EAPOL-Key dropped: replayed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held.clear();
        std::size_t keys = 0;
        // Starts as true so that the check below fails if the closing hook never runs.
        bool authorised = true;
        const std::string timeline = RunLab(
            path, 30, "",
            [&](lab::Session& s) {
                // Set before the adapters start, so even the first message 1 passes through it.
                s.world()->FindAccessPoint("velor-wpa")->SetEapolTamper(c.tamper);
            },
            [&](lab::Session& s) {
                lab::LabAdapter* card = s.FindAdapter("airpci#1");
                // Either end counting the link as open is enough to fail the case.
                authorised = s.world()->FindAccessPoint("velor-wpa")->wpa()->AnyAuthorised() ||
                             card->supplicant()->Authorised();
                keys = card->supplicant()->counters().keys_installed;
                EXPECT_EQ(card->supplicant()->state(), lab::WpaSupplicant::State::kGivenUp);
                const auto* context =
                    static_cast<core::AdapterContext*>(card->framework_adapter()->context());
                // Looks in the driver itself, not only at the supplicant's count: a key length of
                // 0 in each slot means none was set. The replay case is left out because its
                // pairwise key is rightly there.
                if (!c.pairwise_installs) {
                    for (const auto& slot : context->crypto.key_slots)
                        EXPECT_EQ(slot.key.KeyLength, 0u);
                }
            });
        EXPECT_FALSE(authorised) << timeline;
        if (c.pairwise_installs) {
            // At least one, because the handshake is tried again and each attempt may install the
            // pairwise key anew.
            EXPECT_GE(keys, 1u) << timeline;
        } else {
            EXPECT_EQ(keys, 0u) << timeline;
        }
        // Holds for the replay case too, since its group message is dropped.
        EXPECT_EQ(timeline.find("group key installed"), std::string::npos) << timeline;
        // Here the text must be absent: with each frame dropped, not even message 1 is received.
        // The name is wrapped in a string so that characters are compared, not pointers.
        if (std::string(c.name) == "no message ever arrives") {
            EXPECT_EQ(timeline.find(c.refusal), std::string::npos) << timeline;
        } else {
            EXPECT_NE(timeline.find(c.refusal), std::string::npos) << timeline;
        }
        // The supplicant gave the network up: the driver left it, and nothing was indicated.
        ExpectInOrder(timeline,
                      {"supplicant handshake failed (3 of 3)", "NDIS_STATUS_MEDIA_DISCONNECT",
                       "supplicant gives \"velor-wpa\" up: disassociated"});
        // Searches only after the supplicant gave up. "MEDIA_CONNECT" does not occur inside
        // "MEDIA_DISCONNECT", so the disconnect cannot match by accident.
        EXPECT_EQ(timeline.find("MEDIA_CONNECT", timeline.find("up: disassociated")),
                  std::string::npos)
            << timeline;
    }
}

}  // namespace
