// The lab calls a serialized driver as the framework would: its pings, requests and its
// supplicant's key sets and sends never land inside the driver's deferred handler or timers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lab/lab_session.h"
#include "tests/fixtures/run_lab.h"

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The shipped scenario `name` with its ping event's count raised to `pings`.
std::string WithPings(const std::string& name, int pings) {
    std::ifstream in(std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/" + name + ".toml");
    std::string text(std::istreambuf_iterator<char>(in), {});
    const std::size_t count = text.find("\ncount = 10\n");
    EXPECT_NE(count, std::string::npos) << name;
    text.replace(count, 12, "\ncount = " + std::to_string(pings) + "\n");
    const std::string path = ::testing::TempDir() + name + "-long.toml";
    std::ofstream(path) << text;
    return path;
}

TEST(DriverCalls, LongRunsWithTrafficNeverEnterTheBusyDriver) {
    struct Case {
        const char* scenario;
        int pings;
    };
    // WPA: a group rekey every 6 s, each a key set from the supplicant while frames come in (a
    // few of them used to land inside the deferred handler and cost their replies). WEP: a PCI
    // card whose receive reads share the buffer path with its sends.
    for (const Case& c : {Case{"wpa", 600}, Case{"wep", 300}}) {
        SCOPED_TRACE(c.scenario);
        const std::string t = RunLab(c.pings + 5, WithPings(c.scenario, c.pings));
        EXPECT_EQ(t.find("rule broken"), std::string::npos) << t;
        EXPECT_EQ(Count(t, "echo reply"), static_cast<std::size_t>(c.pings));
        EXPECT_EQ(t.find("no reply"), std::string::npos) << t;
    }
}

// What a protocol or the framework does waits while the processor runs dispatch-level work (a
// driver's handler, on this one processor); what the air does happens when it falls due.
TEST(DriverCalls, TheLabsCallsWaitWhileTheProcessorIsAtDispatchLevel) {
    const std::string path = ::testing::TempDir() + "held.toml";
    std::ofstream(path) << R"(
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
security = "none"
[access_point.wired_host]
name = "lab-host"
mac = "02:00:00:00:0e:01"
ip = "10.77.0.1"

[[adapter]]
name = "airpci#1"
bus = "pci"
address = "02:56:4c:00:00:02"
firmware = "station"
[adapter.parameters]
SSID = "velor-lab"

[[adapter]]
name = "airusb#1"
bus = "usb"
address = "02:56:4c:00:00:03"
firmware = "station"
[adapter.parameters]
SSID = "velor-lab"

[[event]]
at_ms = 1000
action = "query"
radio = "airpci#1"
oid = "OID_GEN_LINK_SPEED"
[[event]]
at_ms = 1000
action = "set"
radio = "airpci#1"
oid = "OID_GEN_CURRENT_LOOKAHEAD"
value = 256
[[event]]
at_ms = 1000
action = "ping"
radio = "airpci#1"
host = "lab-host"
ip = "10.77.0.2"
[[event]]
at_ms = 1000
action = "unplug"
radio = "airusb#1"
[[event]]
at_ms = 1100
action = "replug"
radio = "airusb#1"
[[event]]
at_ms = 1000
action = "out_of_range"
radio = "velor-lab"
)";
    std::FILE* out = std::fopen("/dev/null", "w");
    {
        lab::Session session(out);
        lab::Options options;
        options.scenario = path;
        std::string error;
        ASSERT_TRUE(session.Load(options, error)) << error;
        session.Start();
        vm::Machine& machine = session.machine();
        ASSERT_LT(machine.Now(), 900 * vm::kMillisecond);  // starting takes a while
        machine.RunFor(900 * vm::kMillisecond - machine.Now());
        const vm::Irql old = machine.cpu().Raise(vm::kDispatchLevel);
        machine.RunFor(2 * vm::kSecond);
        const auto seen = [&](const std::string& what) {
            for (const vm::TimelineEntry& e : machine.timeline().Entries()) {
                if ((e.source + " " + e.text).find(what) != std::string::npos) return e.time;
            }
            return vm::Nanoseconds{0};
        };
        // Nothing the protocol or the framework does happens meanwhile.
        for (const char* held : {"query OID_GEN_LINK_SPEED", "set OID_GEN_CURRENT_LOOKAHEAD",
                                 "airusb#1 card unplugged"})
            EXPECT_EQ(seen(held), 0u) << held;
        machine.cpu().Lower(old);
        machine.RunFor(10 * vm::kMillisecond);
        // The unplug and the plug-in fall due together; the plug-in waits for the removal.
        for (const char* done : {"query OID_GEN_LINK_SPEED", "set OID_GEN_CURRENT_LOOKAHEAD",
                                 "airusb#1 card unplugged", "airusb#1 card plugged in"})
            EXPECT_GE(seen(done), 2900 * vm::kMillisecond) << done;
        ASSERT_NE(seen("airusb#1 halted"), 0u);
        EXPECT_GT(seen("airusb#1 card plugged in"), seen("airusb#1 halted"));
        // The ping's ARP went out once the processor was free; its echo request, due a second
        // later, waits for the processor too.
        machine.RunFor(500 * vm::kMillisecond);
        const vm::Irql again = machine.cpu().Raise(vm::kDispatchLevel);
        machine.RunFor(vm::kSecond);
        EXPECT_EQ(seen("airpci#1 ping 10.77.0.1: echo request 1"), 0u);
        machine.cpu().Lower(again);
        machine.RunFor(10 * vm::kMillisecond);
        EXPECT_GE(seen("airpci#1 ping 10.77.0.1: echo request 1"), 4400 * vm::kMillisecond);
    }
    std::fclose(out);
}

}  // namespace
