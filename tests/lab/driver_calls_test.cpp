// The lab calls a serialized driver as the framework would: its pings, its supplicant's key sets
// and sends never land inside the driver's deferred handler or timers. Long runs with traffic and
// rekeys are where they used to (lost replies at a group rekey, a send inside a receive read).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/lab/run_lab.h"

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
    // WPA: a group rekey every 6 s, each a key set from the supplicant while frames come in.
    // WEP: a PCI card whose receive reads share the buffer path with its sends.
    for (const Case& c : {Case{"wpa", 600}, Case{"wep", 300}}) {
        SCOPED_TRACE(c.scenario);
        const std::string t = RunLab(c.pings + 5, WithPings(c.scenario, c.pings));
        EXPECT_EQ(t.find("rule broken"), std::string::npos) << t;
        EXPECT_EQ(Count(t, "echo reply"), static_cast<std::size_t>(c.pings));
        EXPECT_EQ(t.find("no reply"), std::string::npos) << t;
    }
}

}  // namespace
