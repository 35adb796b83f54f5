// Scenarios: the TOML reader with its line-numbered errors, the air it builds, its scripted
// events, and a capture of the default scenario that tshark reads.
#include "lab/scenario/scenario.h"

#include "gtest/gtest.h"
#include "lab/scenario/air_world.h"
#include "sim/air/test_radio.h"
#include "tests/fixtures/tshark.h"

namespace lab {
namespace {

using sim::air::Cipher;

constexpr const char* kFull = R"(seed = 42

[[adapter]]
name = "card0"
bus = "pccard"
address = "02:56:4c:aa:bb:cc"
platform_id = 0x8002
firmware = "primary"
signal = -55
[adapter.parameters]
SSID = "velor-wpa"
NetworkType = 1
TxRate = 15

[[access_point]]
name = "wpa-ap"
ssid = "velor-wpa"
bssid = "02:00:00:00:01:01"
channel = 1
beacon_interval = 200
hidden = true
rates = [1, 2, 5.5, 11]
basic_rates = [1]
security = "wpa"
pairwise_key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
group_key = "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
group_key_index = 2

[[peer]]
name = "buddy"
address = "02:00:00:00:02:01"
ssid = "velor-adhoc"
channel = 3
atim_window = 10
security = "wep"
wep_keys = ["0102030405", "0102030405060708090a0b0c0d"]
wep_key_index = 1
ip = "10.88.0.2"

[[link]]
a = "card0"
b = "wpa-ap"
signal = -70
loss = 0.25

[[event]]
at_ms = 3000
action = "pull_card"
radio = "card0"

[[event]]
at_ms = 1000
action = "out_of_range"
radio = "card0"
other = "wpa-ap"
)";

// Checks mainly the values that the reader converts: units, hex strings, names turned into enums,
// and order. List sizes are asserted before an element is indexed, since going on with an empty
// list would read past its end.
TEST(Scenario, ReadsEverySection) {
    auto result = LoadScenarioText(kFull, "full.toml");
    ASSERT_TRUE(result) << result.error;
    // A reference into result, so result has to stay alive and unchanged while s is used.
    const Scenario& s = *result.scenario;
    EXPECT_EQ(s.seed, 42u);
    ASSERT_EQ(s.adapters.size(), 1u);
    const AdapterEntry& a = s.adapters[0];
    EXPECT_EQ(a.bus, "pccard");
    // The outer brackets keep the commas of the braces from splitting the macro's arguments.
    EXPECT_EQ(a.address, (MacAddress{0x02, 0x56, 0x4C, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(a.platform_id, 0x8002);
    EXPECT_EQ(a.firmware, "primary");
    EXPECT_EQ(a.signal_dbm, -55);
    // A parameter is held as either a string or an unsigned integer. std::get throws when the
    // reader chose the other one, and at() when the key is missing, so either mistake fails the
    // test.
    EXPECT_EQ(std::get<std::string>(a.parameters.at("SSID")), "velor-wpa");
    EXPECT_EQ(std::get<std::uint32_t>(a.parameters.at("NetworkType")), 1u);

    ASSERT_EQ(s.access_points.size(), 1u);
    const auto& ap = s.access_points[0].config;
    EXPECT_TRUE(ap.hidden);
    EXPECT_EQ(ap.channel, 1);
    EXPECT_EQ(ap.beacon_interval_tu, 200);
    // Rates are kept in units of 500 kbit/s, which makes 5.5 Mbit/s a whole number: it becomes 11,
    // and 11 Mbit/s becomes 22.
    EXPECT_EQ(ap.supported_rates, (std::vector<std::uint8_t>{2, 4, 11, 22}));
    EXPECT_EQ(ap.basic_rates, (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(ap.security.cipher, Cipher::kTkip);
    EXPECT_EQ(ap.security.pairwise_key.size(), 32u);
    // The group key starts with 0x20 and the pairwise key with 0x00, so this would show the two
    // being swapped.
    EXPECT_EQ(ap.security.group_key[0], 0x20);
    EXPECT_EQ(ap.security.group_key_id, 2);

    ASSERT_EQ(s.peers.size(), 1u);
    EXPECT_EQ(s.peers[0].config.atim_window_tu, 10);
    // The second WEP key has 26 hex digits, so 13 bytes, beside a first one of 5: lengths may
    // differ within one list.
    EXPECT_EQ(s.peers[0].config.security.wep_keys[1].size(), 13u);
    EXPECT_EQ(s.peers[0].config.security.wep_tx_key, 1);
    ASSERT_EQ(s.links.size(), 1u);
    EXPECT_EQ(s.links[0].levels.signal_dbm, -70);
    EXPECT_DOUBLE_EQ(s.links[0].levels.loss, 0.25);

    ASSERT_EQ(s.events.size(), 2u);  // in time order
    EXPECT_EQ(s.events[0].action, EventAction::kOutOfRange);
    EXPECT_EQ(s.events[0].at, 1000 * vm::kMillisecond);
    EXPECT_EQ(s.events[1].action, EventAction::kPullCard);
}

TEST(Scenario, BadInputNamesTheLineAndTheReason) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string ap =
        "[[access_point]]\nname = \"ap\"\nssid = \"s\"\nbssid = \"02:00:00:00:00:01\"\n";
    // A bad value or unknown key is mostly reported on its own line; a missing key, or a name that
    // does not fit, on the line of the table's header, such as 5 for an [[event]] right after ap.
    // A [[step]] reports a bad 'at_ms' or 'item' on its header too. Values are checked before
    // names are looked up: the ping from '10.0.2' names a host 'h' that does not exist, and the
    // address is what gets reported.
    const Case cases[] = {
        {"seed = \n", "bad.toml:1: "},
        {"colour = 3\n", "bad.toml:1: unknown key 'colour' in the scenario"},
        {ap + "chanel = 6\n", "bad.toml:5: unknown key 'chanel' in an [[access_point]]"},
        {ap + "channel = 15\n", "bad.toml:5: 'channel' must be between 1 and 14"},
        {ap + "channel = \"six\"\n", "bad.toml:5: 'channel' must be an integer"},
        {"[[access_point]]\nname = \"ap\"\nssid = \"s\"\n",
         "bad.toml:1: an [[access_point]] needs 'bssid'"},
        {ap + "rates = [1, 3]\n", "bad.toml:5: rates are 1, 2, 5.5 or 11 Mbit/s"},
        {ap + "security = \"wep\"\nwep_keys = [\"010203\"]\n",
         "bad.toml:6: a WEP key must be 5 or 13 bytes, not 3"},
        {ap + "security = \"wep\"\nwep_keys = [\"zz02030405\"]\n",
         "bad.toml:6: a WEP key is not hex"},
        {ap + "security = \"wpa\"\npairwise_key = \"00\"\n",
         "bad.toml:6: 'pairwise_key' must be 32 bytes, not 1"},
        {ap + "auth = \"shared\"\n",
         "bad.toml:5: shared key authentication needs security = \"wep\""},
        {ap + "security = \"rot13\"\n",
         "bad.toml:5: 'security' must be one of none, wep, wpa, wpa-psk"},
        {ap + "security = \"wpa-psk\"\n", "bad.toml:1: an [[access_point]] needs 'passphrase'"},
        {ap + "security = \"wpa-psk\"\npassphrase = \"short\"\n",
         "bad.toml:6: a pass phrase has 8 to 63 printable ASCII characters"},
        {ap + "security = \"wpa-psk\"\npassphrase = \"long enough\"\nrekey_interval_ms = 999\n",
         "bad.toml:7: 'rekey_interval_ms' must be 0 (never) or at least 1000"},
        {ap + "security = \"wpa-psk\"\npassphrase = \"long enough\"\ngroup_key = \"00\"\n",
         "bad.toml:7: 'group_key' is not given under \"wpa-psk\""},
        {"[[adapter]]\nname = \"c\"\n[adapter.supplicant]\nssid = \"s\"\npassphrase = "
         "\"tiny\"\n",
         "bad.toml:5: a pass phrase has 8 to 63 printable ASCII characters"},
        {"[[adapter]]\nname = \"c\"\n[adapter.supplicant]\nssid = \"s\"\n",
         "bad.toml:3: an [adapter.supplicant] needs 'passphrase'"},
        {ap + "passphrase = \"long enough\"\n",
         "bad.toml:5: 'passphrase' needs security = \"wpa-psk\""},
        {ap + "bssid = \"02:00\"\n", "bad.toml:"},  // duplicate key: toml++'s own message
        {ap + "[access_point.wired_host]\nname = \"h\"\nmac = \"02:00:00:00:00:09\"\nip = "
              "\"10.1.2\"\n",
         "bad.toml:8: '10.1.2' is not an IPv4 address"},
        {ap + ap, "bad.toml:5: the name 'ap' is used twice"},
        {"[[adapter]]\nname = \"c\"\nbus = \"firewire\"\n",
         "bad.toml:3: 'bus' must be one of pci, pccard, isa, usb"},
        {"[[adapter]]\nname = \"c\"\n[adapter.parameters]\nTxRate = 1.5\n",
         "bad.toml:4: parameter 'TxRate' must be an integer or a string"},
        {"[[link]]\na = \"x\"\nb = \"y\"\n",
         "bad.toml:1: no adapter, access point or peer is called 'x'"},
        {ap + "[[link]]\na = \"ap\"\nb = \"ap\"\nloss = 2\n",
         "bad.toml:8: 'loss' must be a number from 0 to 1"},
        {ap + "[[event]]\nat_ms = 5\naction = \"pull_card\"\nradio = \"ap\"\n",
         "bad.toml:5: only an adapter can be pulled, and 'ap' is not one"},
        {ap + "[[event]]\nat_ms = 5\naction = \"ping\"\nradio = \"ap\"\nhost = \"ap\"\nip = "
              "\"10.0.0.2\"\n",
         "bad.toml:5: only an adapter can ping, and 'ap' is not one"},
        {"[[adapter]]\nname = \"c\"\n[[event]]\nat_ms = 5\naction = \"ping\"\nradio = \"c\"\n"
         "host = \"c\"\nip = \"10.0.0.2\"\n",
         "bad.toml:3: 'c' is not a wired host"},
        {"[[adapter]]\nname = \"c\"\n[[event]]\nat_ms = 5\naction = \"ping\"\nradio = \"c\"\n"
         "host = \"h\"\nip = \"10.0.2\"\n",
         "bad.toml:8: 'ip' is not an IPv4 address"},
        {"[[adapter]]\nname = \"c\"\n[[event]]\nat_ms = 5\naction = \"pull_card\"\nradio = "
         "\"c\"\ncount = 3\n",
         "bad.toml:7: 'count' belongs to ping events only"},
        {ap + "[[adapter]]\nname = \"c\"\n[[event]]\nat_ms = 5\naction = \"bad_mic\"\nradio = "
              "\"ap\"\nother = \"c\"\n",
         "bad.toml:7: only an access point with TKIP sends a bad MIC, and 'ap' is not one"},
        {"[[adapter]]\nname = \"c\"\n[[event]]\nat_ms = 5\naction = \"bad_mic\"\nradio = "
         "\"c\"\n",
         "bad.toml:3: a bad_mic event names the adapter it is sent to as 'other'"},
        {"[[adapter]]\nname = \"c\"\nbus = \"pccard\"\n[[event]]\nat_ms = 5\naction = "
         "\"unplug\"\nradio = \"c\"\n",
         "bad.toml:4: only an adapter on USB is unplugged and plugged in, and 'c' is not one"},
        {"[[adapter]]\nname = \"u\"\nbus = \"usb\"\n[[event]]\nat_ms = 5\naction = "
         "\"replug\"\nradio = \"u\"\nother = \"u\"\n",
         "bad.toml:8: 'other' belongs to range events only"},
        {"[[event]]\nat_ms = -1\naction = \"in_range\"\nradio = \"x\"\n",
         "bad.toml:2: 'at_ms' must be between 0"},
        {"access_point = 3\n", "bad.toml:1: 'access_point' must be written as [[access_point]]"},
        // Numbers written as floats, far past any integer, are refused, not converted.
        {"[[step]]\nat_ms = 5e44\ndo = \"ok\"\n",
         "bad.toml:1: a [[step]] needs 'at_ms' between 0 and 86400000"},
        {"[[step]]\nat_ms = 1\ndo = \"select\"\ncontrol = \"IDC_WEP_MODE\"\nitem = -1e30\n",
         "bad.toml:1: a 'select' step needs 'item' (an index) or 'text'"},
        {"[[step]]\nat_ms = 1\ndo = \"click\"\ncontrol = 1e300\n",
         "bad.toml:4: 'control' must be a control's name (IDC_SSID) or number"},
        {"[[step]]\nat_ms = 86400001\ndo = \"ok\"\n",
         "bad.toml:1: a [[step]] needs 'at_ms' between 0 and 86400000"},
        {"[[step]]\nat_ms = 1\ndo = \"click\"\ncontrol = 0\n",
         "bad.toml:4: 'control' must be a control's name (IDC_SSID) or number"},
        {"[[step]]\nat_ms = 1\ndo = \"click\"\ncontrol = 65536\n",
         "bad.toml:4: 'control' must be a control's name (IDC_SSID) or number"},
    };
    for (const auto& c : cases) {
        auto result = LoadScenarioText(c.text, "bad.toml");
        EXPECT_FALSE(result) << c.text;
        // rfind with position 0 tests for a prefix. That leaves room for wording that belongs to
        // toml++, as for the empty 'seed' and the duplicate 'bssid', where the case gives just the
        // file or the line.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.text << "\n got: " << result.error;
    }
    // A file that is not there has no line to name, so the message carries the path alone.
    EXPECT_EQ(LoadScenarioFile("/nonexistent/s.toml").error, "/nonexistent/s.toml: no such file");
}

TEST(Scenario, WpaPskAccessPointTakesItsPassphraseAndRekeyInterval) {
    auto result = LoadScenarioText(
        "[[access_point]]\nname = \"ap\"\nssid = \"velor-wpa\"\nbssid = "
        "\"02:00:00:00:01:01\"\nsecurity = \"wpa-psk\"\npassphrase = \"velor lab pass\"\n"
        "rekey_interval_ms = 5000\n",
        "psk.toml");
    ASSERT_TRUE(result) << result.error;
    const auto& ap = result.scenario->access_points[0].config;
    // "wpa-psk" gives TKIP just as "wpa" does, but from a passphrase; a 'group_key' written beside
    // it is refused.
    EXPECT_EQ(ap.security.cipher, Cipher::kTkip);
    EXPECT_EQ(ap.passphrase, "velor lab pass");
    EXPECT_EQ(ap.group_rekey_interval, 5 * vm::kSecond);
    vm::Machine machine;
    auto world = BuildAir(machine, *result.scenario);
    // Reading the passphrase is not enough: the access point built from it must also have its WPA
    // side.
    ASSERT_NE(world->FindAccessPoint("ap")->wpa(), nullptr);

    // Replaces the first scenario, so ap, which refers into it, must not be used from here on.
    result = LoadScenarioText(
        "[[adapter]]\nname = \"card0\"\n[adapter.supplicant]\nssid = \"velor-wpa\"\n"
        "passphrase = \"velor lab pass\"\n",
        "card.toml");
    ASSERT_TRUE(result) << result.error;
    ASSERT_TRUE(result.scenario->adapters[0].supplicant);
    EXPECT_EQ(result.scenario->adapters[0].supplicant->ssid, "velor-wpa");
    EXPECT_EQ(result.scenario->adapters[0].supplicant->passphrase, "velor lab pass");
}

// The air tests below lean on this scenario: the capture expects both networks on channels 6 and
// 11, and the ping needs the wired host and the open access point.
TEST(Scenario, DefaultHasTheOpenAndTheWepAccessPoint) {
    auto result = LoadDefaultScenario();
    ASSERT_TRUE(result) << result.error;
    const auto& aps = result.scenario->access_points;
    ASSERT_EQ(aps.size(), 2u);
    EXPECT_EQ(aps[0].config.ssid, "velor-lab");
    EXPECT_EQ(aps[0].config.channel, 6);
    EXPECT_EQ(aps[0].config.security.cipher, Cipher::kNone);
    ASSERT_TRUE(aps[0].wired_host.has_value());
    EXPECT_EQ(aps[1].config.channel, 11);
    EXPECT_EQ(aps[1].config.security.cipher, Cipher::kWep);
}

// Cuts three simulated seconds at the times of the range events and counts the beacons heard in
// each: in range, out of range, in range again. The range events name no 'other', yet the access
// point has to fall silent for the card.
TEST(AirWorld, ScriptedEventsMoveRadiosAndPullCards) {
    vm::Machine machine;
    auto result = LoadScenarioText(R"(
[[adapter]]
name = "card0"
[[access_point]]
name = "ap"
ssid = "s"
bssid = "02:00:00:00:00:01"
channel = 6
[[event]]
at_ms = 1000
action = "out_of_range"
radio = "card0"
[[event]]
at_ms = 2000
action = "in_range"
radio = "card0"
[[event]]
at_ms = 2500
action = "pull_card"
radio = "card0"
)",
                                   "events.toml");
    ASSERT_TRUE(result) << result.error;
    auto world = BuildAir(machine, *result.scenario);
    std::vector<std::pair<std::string, vm::Nanoseconds>> pulled;
    // Called at time 0, before the clock moves, so that none of the events is already past. The
    // callback captures by reference, so pulled and machine must live as long as the events can
    // run.
    world->ScheduleEvents(
        [&](const std::string& name) { pulled.emplace_back(name, machine.Now()); });
    // The radio bears the name that the events use and listens on the access point's channel.
    sim::air::TestRadio card(world->medium(), "card0", {0x02, 0x56, 0x4C, 0, 0, 1}, 6);
    auto beacons = [&] {
        std::size_t n = 0;
        for (const auto& h : card.heard()) n += h.frame.bytes[0] == sim::air::kBeacon;
        // Forgets what was counted, so that the next call covers just the following window.
        card.ClearHeard();
        return n;
    };
    machine.RunFor(1000 * vm::kMillisecond);
    // At the usual beacon interval of 100 TU, 102.4 ms, a second holds nine whole intervals (9 x
    // 102.4 = 921.6 ms), so nine is the least to expect.
    EXPECT_GE(beacons(), 9u);
    machine.RunFor(1000 * vm::kMillisecond);
    EXPECT_EQ(beacons(), 0u);
    machine.RunFor(1000 * vm::kMillisecond);
    // The pull at 2500 ms falls in this window and does not cut the count: here the callback just
    // notes the name and time, and the test's radio stays on the air.
    EXPECT_GE(beacons(), 9u);
    ASSERT_EQ(pulled.size(), 1u);
    EXPECT_EQ(pulled[0].first, "card0");
    EXPECT_EQ(pulled[0].second, 2500 * vm::kMillisecond);
}

// Writes a second of the default scenario's air to a capture file and lets tshark decode it. Where
// tshark is missing the test is skipped rather than failed.
TEST(AirWorld, DefaultScenarioCaptureHoldsBeaconsOfBothAccessPoints) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark is not installed";
    vm::Machine machine;
    auto result = LoadDefaultScenario();
    ASSERT_TRUE(result) << result.error;
    auto world = BuildAir(machine, *result.scenario);
    const std::string path = tshark::TempPath("air-default");
    std::string error;
    ASSERT_TRUE(world->StartCapture(path, &error)) << error;
    machine.RunFor(vm::kSecond);
    // Stopped before the count and the tshark run, so that the file is no longer being written
    // when it is read.
    world->StopCapture();
    // Two access points with at least nine beacons each in a second.
    EXPECT_GE(world->CapturedFrames(), 18u);

    // Keeps the beacons (type and subtype 0x0008) and prints one line for each, with the fields
    // parted by tabs; the expected lines below are built in that shape.
    const std::string out = tshark::Read(path,
                                         "-Y wlan.fc.type_subtype==0x0008 -T fields -e "
                                         "wlan.bssid -e wlan.ssid -e wlan_radio.channel");
    // tshark prints the SSID field as hex.
    EXPECT_NE(out.find("02:00:00:00:01:06\t" + tshark::Hex("velor-lab") + "\t6\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("02:00:00:00:01:0b\t" + tshark::Hex("velor-wep") + "\t11\n"),
              std::string::npos)
        << out;
    std::remove(path.c_str());

    std::string bad;
    EXPECT_FALSE(world->StartCapture("/nonexistent-dir/c.pcap", &bad));
    EXPECT_FALSE(bad.empty());
}

TEST(AirWorld, PingTheWiredHostOfTheDefaultScenario) {
    vm::Machine machine;
    // The scenario is a temporary that is gone after this statement; what the test needs later it
    // asks the world for.
    auto world = BuildAir(machine, *LoadDefaultScenario().scenario);
    sim::air::TestRadio card(world->medium(), "card0", {0x02, 0x56, 0x4C, 0, 0, 1}, 6);
    const MacAddress bssid = world->FindAccessPoint("velor-lab")->bssid();
    // 802.11 wants authentication before association, and association before data; algorithm 0 is
    // open system.
    ASSERT_EQ(card.Authenticate(bssid, 0), sim::air::kStatusSuccess);
    ASSERT_EQ(card.Associate(bssid, "velor-lab"), sim::air::kStatusSuccess);
    sim::air::WiredHost* host = world->FindWiredHost("lab-host");
    ASSERT_NE(host, nullptr);
    const sim::air::IpIdentity self{card.address(), {10, 77, 0, 9}};
    // SendData takes the destination and the type as separate arguments, so just the payload of
    // the frame that EchoRequest builds is passed on.
    card.SendData(
        sim::air::DsMode::kToAp, bssid, host->identity().mac, sim::air::kEtherTypeIpv4,
        sim::air::EchoRequest(self, host->identity().mac, host->identity().ip, 1, 1, {}).payload);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(host->EchoReplies(), 1u);
    ASSERT_FALSE(card.received().empty());
    // Checked before the next line reads the optional, which would be undefined when it is empty.
    ASSERT_TRUE(card.received().back().ethernet.has_value());
    EXPECT_TRUE(sim::air::ParseEchoReply(*card.received().back().ethernet).has_value());
}

}  // namespace
}  // namespace lab
