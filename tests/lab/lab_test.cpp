/*
 * Checks the lab from its command line to the timeline and capture a run leaves behind, and the
 * metafile it writes. Many tests run a scenario through RunLab and search the returned text; where
 * order matters, each search resumes from the previous match. Others hold a lab::Session
 * themselves to reach the machine, the radios or the error text, and there Load has to succeed
 * before simulated time is run. Capture tests give RunLab a pcap path, read the file back through
 * tshark, and skip when tshark is missing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "sim/adapter/chip/chip.h"
#include "sim/adapter/chip/mac.h"
#include "tests/fixtures/run_lab.h"
#include "tests/fixtures/tshark.h"

namespace {

// Builds a command line the way main would get one, with the program name in argv[0]. `args` is
// taken by value because argv needs writable strings, and the name is inserted before any pointer
// is taken, since inserting can move the strings.
std::optional<lab::Options> Parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "airlab");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return lab::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(LabOptions, AcceptsTheDocumentedFormsAndRefusesOthers) {
    std::string error;
    auto o = Parse({"roaming.toml", "--capture", "out.pcap", "--seconds", "2.5"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->scenario, "roaming.toml");
    EXPECT_EQ(o->capture_path, "out.pcap");
    EXPECT_DOUBLE_EQ(o->seconds, 2.5);
    o = Parse({"metafile", "x.hex"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->command, "metafile");

    // The first element spells out its type so that the bare lists after it can be deduced. "nan",
    // "inf" and "1e9" are numbers to the standard C conversions, so checking only that the text
    // converts would let them through.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--capture"},
                                                {"--seconds", "-1"},
                                                {"--seconds", "abc"},
                                                {"--seconds", "nan"},
                                                {"--seconds", "inf"},
                                                {"--seconds", "1e9"},
                                                {"--frobnicate"},
                                                {"a.toml", "b.toml"},
                                                {"metafile"}}) {
        // Cleared for each case, or the message of the previous refusal would satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(Parse(bad, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

// Runs a scenario (empty: the default) for `seconds` and returns the timeline it printed.
TEST(LabSession, TwoRunsOfTheSameScenarioPrintIdenticalTimelines) {
    const std::string first = RunLab(3);
    // Two empty timelines would compare equal, so the first must hold something.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, RunLab(3));
}

TEST(LabSession, UnknownScenarioIsRefusedBeforeRunning) {
    lab::Session session(stdout);
    lab::Options options;
    options.scenario = "no-such-scenario.toml";
    std::string error;
    EXPECT_FALSE(session.Load(options, error));
    EXPECT_NE(error.find("no-such-scenario"), std::string::npos);
}

TEST(LabSession, BadScenarioFileNamesTheLineAndTheReason) {
    const std::string path = ::testing::TempDir() + "bad_scenario.toml";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "seed = 1\n[[access_point]]\nname = \"x\"\nssid = \"x\"\nbssid = "
        "\"02:00:00:00:00:01\"\nchannel = 15\n",
        f);
    std::fclose(f);
    lab::Session session(stdout);
    lab::Options options;
    options.scenario = path;
    std::string error;
    EXPECT_FALSE(session.Load(options, error));
    EXPECT_NE(error.find(":6"), std::string::npos) << error;
    EXPECT_NE(error.find("channel"), std::string::npos) << error;
}

// Closes the file before returning its path, so a Load that follows reads the whole text. A
// function that returns a value cannot use ASSERT_NE, so the failure is only recorded and the null
// check keeps fputs from a null stream.
std::string WriteScenario(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return path;
}

TEST(LabSession, ScenariosThatWouldRunAnEmptyWorldAreRefused) {
    struct Case {
        std::string scenario;
        const char* error;
    };
    const std::string adapter = "[[adapter]]\nname = \"c\"\nbus = \"pccard\"\n";
    std::string seven;
    for (int i = 0; i < 7; ++i) {
        seven += "[[adapter]]\nname = \"c" + std::to_string(i) + "\"\nbus = \"pccard\"\n";
    }
    // Each refusal must give both its reason and the path of the scenario, so the two are checked
    // separately. The seed-only file parses as valid settings but describes no radio, which makes
    // it as empty as the empty file.
    for (const Case& c :
         {Case{::testing::TempDir(), "is a directory"},
          Case{WriteScenario("empty.toml", ""), "nothing on the air"},
          Case{WriteScenario("seed_only.toml", "seed = 4\n# no radios\n"), "nothing on the air"},
          Case{WriteScenario("seven.toml", seven), "at most 6 adapters"}}) {
        lab::Session session(stdout);
        lab::Options options;
        options.scenario = c.scenario;
        std::string error;
        EXPECT_FALSE(session.Load(options, error)) << c.scenario;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(c.scenario), std::string::npos) << error;
    }
    // Six is the largest count accepted, so this runs the limit itself right after seven was
    // refused. Names count from 0, which makes c5 the sixth adapter; its interrupt line shows that
    // the last one was started too.
    std::string six;
    for (int i = 0; i < 6; ++i) {
        six += "[[adapter]]\nname = \"c" + std::to_string(i) + "\"\nbus = \"pccard\"\n";
    }
    const std::string timeline = RunLab(0.5, WriteScenario("six.toml", six));
    EXPECT_NE(timeline.find("c5           NdisMRegisterInterrupt vector 15"), std::string::npos)
        << timeline;
}

TEST(LabSession, ManyAccessPointsWithShortBeaconIntervalsRunInBoundedMemory) {
    // Eight access points beaconing every 1 TU ask for about eight times the channel's airtime.
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char bssid[32];
        // The index becomes the last byte, giving the eight access points distinct addresses from
        // 02:00:00:00:02:00 to 02:00:00:00:02:07.
        std::snprintf(bssid, sizeof bssid, "02:00:00:00:02:%02x", i);
        text += "[[access_point]]\nname = \"ap" + std::to_string(i) + "\"\nssid = \"busy\"\n" +
                "bssid = \"" + bssid + "\"\nchannel = 6\nbeacon_interval = 1\n";
    }
    lab::Session session(stdout);
    lab::Options options;
    options.scenario = WriteScenario("busy.toml", text);
    std::string error;
    ASSERT_TRUE(session.Load(options, error)) << error;
    sim::air::Medium& medium = session.world()->medium();
    // Allows one frame for each whole 192 µs of the longest channel wait, plus one. With a wait of
    // 1920 µs, for example, the bound would be 11 frames.
    const std::size_t most = sim::air::Medium::kMaxChannelWait / (192 * vm::kMicrosecond) + 1;
    // Checked after each simulated second, so steady growth stops the test when it first passes
    // the bound. The beacons need no Start call: loading the scenario is enough to set the access
    // points going.
    for (int second = 0; second < 10; ++second) {
        session.machine().RunFor(vm::kSecond);
        ASSERT_LE(medium.FramesInFlight(), most) << second;
        // The scheduler may hold the frame bound plus eight, the number of access points, and one
        // more.
        ASSERT_LE(session.machine().scheduler().QueuedCount(), most + 8 + 1) << second;
    }
    // The queue would also stay short if little were sent. Requiring this many drops shows that
    // the channel was overloaded and that the limit did the work.
    EXPECT_GT(medium.FramesDropped(), medium.FramesSent() / 2);
}

TEST(LabSession, DefaultScenarioStartsBothAdaptersClaimingTheirResources) {
    const std::string timeline = RunLab(1);
    // Each search starts from the beginning, so these lines may come in any order.
    for (const char* line :
         {"airpci       miniport registered", "airpci#1     NdisMRegisterIoPortRange 0x300+64",
          "airpci#1     NdisMRegisterInterrupt vector 10",
          "airpci#2     NdisMMapIoSpace 0xFEBEF000+128",
          "airpci#2     NdisMRegisterInterrupt vector 11"}) {
        EXPECT_NE(timeline.find(line), std::string::npos) << line << "\n" << timeline;
    }
}

TEST(LabSession, ACardAndAPeerStartedTogetherEndInOneIbss) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream allocates `text` as it is written. The pointer and size are dependable only after
    // a flush or close, and the buffer is the caller's to free.
    std::FILE* out = open_memstream(&text, &size);
    {
        // The inner scope ends the session before its output stream is closed. The peer and the
        // card are reached through the session, so their state has to be checked in here.
        lab::Session session(out);
        lab::Options options;
        options.scenario = std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/adhoc.toml";
        options.seconds = 4;
        std::string error;
        ASSERT_TRUE(session.Load(options, error)) << error;
        session.Run();
        const sim::air::AdhocPeer* peer = session.world()->FindPeer("peer");
        lab::LabAdapter* card = session.FindAdapter("airpci#1");
        ASSERT_NE(peer, nullptr);
        ASSERT_NE(card, nullptr);
        // Equal BSSIDs put both stations in the same network, and kIbss shows that the card is
        // there as an ad hoc member.
        EXPECT_EQ(card->card().chip().mac().Bssid(), peer->bssid());
        EXPECT_EQ(card->card().chip().mac().state(), sim::adapter::Mac::State::kIbss);
    }
    std::fclose(out);
    const std::string timeline(text, size);
    std::free(text);
    // Each created an IBSS of its own before they heard each other; the card's was the younger.
    std::size_t at = 0;
    // The first and last steps are the same text. Because the last is searched for after the merge
    // line, it has to be a second connection and not the first one found again.
    for (const char* step : {"airpci#1 card link status connected",
                             "airpci#1 card merging into the older ad hoc network",
                             "airpci#1 card link status connected"}) {
        const std::size_t found = timeline.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n"
                                            << timeline;
        at = found + 1;
    }
    EXPECT_EQ(timeline.find("host fault"), std::string::npos) << timeline;
}

TEST(LabSession, ThePcCardGetsFirmwareJoinsVelorLabAndReportsMediaConnect) {
    const std::string timeline = RunLab(2);
    std::size_t at = 0;
    for (const char* step :
         {"airpci#1 card primary firmware", "airpci#1 card station firmware",
          "airpci#1 card port enabled, infrastructure, looking for \"velor-lab\"",
          "airpci#1     Initialize -> NDIS_STATUS_SUCCESS",
          "ap velor-lab 02:56:4c:00:00:01 authenticated (open)",
          "ap velor-lab 02:56:4c:00:00:01 associated", "airpci#1 card link status connected",
          "airpci#1     NDIS_STATUS_MEDIA_CONNECT"}) {
        const std::size_t found = timeline.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n"
                                            << timeline;
        // Resuming at the match itself is enough, because no two neighbouring steps are the same
        // text.
        at = found;
    }
    EXPECT_EQ(timeline.find("NDIS_ERROR_CODE"), std::string::npos) << timeline;
}

TEST(LabSession, TheRoamingScenarioLosesTheNetworkFindsItAgainAndPullsTheCard) {
    // Runs one second past the card's removal at 30 s, so that line is in the timeline.
    const std::string timeline =
        RunLab(31, std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/roaming.toml");
    std::size_t at = 0;
    // Steps with a time pin the exact simulated moment, leading spaces included, which works
    // because runs repeat exactly. The disconnect is reported 10.978148 s after the link went out
    // of range (15.056610 - 4.078462). The second MEDIA_CONNECT is searched for after "in range",
    // so it is the reconnection.
    for (const char* step :
         {"airpci#1     NDIS_STATUS_MEDIA_CONNECT",
          "    4.078462  airpci#1 card link status out of range",
          "   15.056610  airpci#1     NDIS_STATUS_MEDIA_DISCONNECT",
          "airpci#1 card link status in range", "airpci#1     NDIS_STATUS_MEDIA_CONNECT",
          "   30.000000  airpci#1 card pulled out of its slot"}) {
        const std::size_t found = timeline.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n"
                                            << timeline;
        at = found;
    }
}

TEST(LabSession, CaptureShowsTheAdaptersAuthenticationAndAssociation) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark not installed";
    const std::string path = ::testing::TempDir() + "default_join.pcap";
    const std::string timeline = RunLab(1, "", path);
    EXPECT_NE(timeline.find("lab          end of run, "), std::string::npos) << timeline;
    EXPECT_NE(timeline.find(" frames captured\n"), std::string::npos) << timeline;
    // The filter keeps only frames the adapter itself sent, so the access point's answers cannot
    // satisfy the checks. Fields are separated by tabs, hence the tab after 0x0000.
    const std::string frames = tshark::Read(
        path, " -Y 'wlan.sa == 02:56:4c:00:00:01' -T fields -e wlan.fc.type_subtype -e wlan.ssid");
    EXPECT_NE(frames.find("0x000b"), std::string::npos) << frames;    // authentication
    EXPECT_NE(frames.find("0x0000\t"), std::string::npos) << frames;  // association request
}

// The driver's own WEP, checked by a tool no one here wrote: tshark, given the network's key,
// opens the adapter's and the access point's frames and finds the pings inside.
TEST(LabSession, WepScenarioPingsTheWiredHostAndTsharkOpensTheFramesWithTheKey) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark not installed";
    const std::string path = ::testing::TempDir() + "wep_ping.pcap";
    const std::string timeline =
        RunLab(15, std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/wep.toml", path);
    for (int n = 1; n <= 10; ++n) {
        // The newline is part of the match; without it "echo reply 1" would also be found in "echo
        // reply 10".
        const std::string reply = "ping 10.78.0.1: echo reply " + std::to_string(n) + "\n";
        EXPECT_NE(timeline.find(reply), std::string::npos) << reply << timeline;
    }
    const std::string key =
        " -o wlan.enable_decryption:TRUE -o 'uat:80211_keys:\"wep\",\"01:02:03:04:05\"'";
    // Asks for frames that were encrypted on the air and still show ICMP inside, which takes the
    // right key. Each output line is the transmitter's address, a tab and the ICMP type: 8 is an
    // echo request, 0 an echo reply.
    const std::string opened = tshark::Read(
        path, key + " -Y 'icmp && wlan.fc.protected == 1' -T fields -e wlan.ta -e icmp.type");
    std::size_t requests = 0, replies = 0;
    for (std::size_t at = 0; (at = opened.find("02:56:4c:00:00:01\t8\n", at)) != std::string::npos;
         ++at)
        ++requests;
    for (std::size_t at = 0; (at = opened.find("02:00:00:00:01:0b\t0\n", at)) != std::string::npos;
         ++at)
        ++replies;
    // Exactly ten of each, one per ping: a frame captured twice would raise a count just as a
    // missing one would lower it.
    EXPECT_EQ(requests, 10u) << opened;
    EXPECT_EQ(replies, 10u) << opened;
    // Without the key nothing of it is readable.
    EXPECT_EQ(tshark::Read(path, " -Y icmp"), "");
}

TEST(LabSession, CaptureOfTheDefaultScenarioHoldsTheBeaconsOfBothAccessPoints) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark not installed";
    const std::string path = ::testing::TempDir() + "default_capture.pcap";
    RunLab(1, "", path);
    // Subtype 8 is the beacon, so a name seen only in a probe or an association does not count.
    const std::string out =
        tshark::Read(path, " -Y 'wlan.fc.type_subtype == 8' -T fields -e wlan.ssid");
    // tshark prints SSIDs as text or as hex, depending on its version.
    const bool lab_seen = out.find("velor-lab") != std::string::npos ||
                          out.find("76656c6f722d6c6162") != std::string::npos;
    const bool wep_seen = out.find("velor-wep") != std::string::npos ||
                          out.find("76656c6f722d776570") != std::string::npos;
    EXPECT_TRUE(lab_seen) << out;
    EXPECT_TRUE(wep_seen) << out;
}

}  // namespace

#include <fstream>
#include <iterator>

#include "core/firmware/builtin_metafile.h"
#include "lab/lab_metafile.h"

namespace {

// Compares the written file with the built-in bytes, then checks that a path in a folder that does
// not exist gives a non-zero result.
TEST(LabMetafile, WritesTheBuiltInMetafileByteForByte) {
    const std::string path = ::testing::TempDir() + "builtin_metafile.hex";
    ASSERT_EQ(lab::WriteBuiltinMetafile(path), 0);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const auto builtin = core::BuiltinMetafile();
    // Has to stop the test on a mismatch: std::equal below takes no end for the built-in bytes and
    // would read past them if the file were longer.
    ASSERT_EQ(bytes.size(), builtin.size());
    // char can be signed, so a byte such as 0x90 would read as -112 and differ from 144 without
    // the cast.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), builtin.begin(),
                           [](char a, UCHAR b) { return static_cast<UCHAR>(a) == b; }));
    EXPECT_EQ(bytes.front(), 'S');
    EXPECT_NE(lab::WriteBuiltinMetafile("/nonexistent-dir/x.hex"), 0);
}

}  // namespace
