// How long a lab run lasts: the scenario's 'seconds', --seconds over it, 10 s when neither says;
// a scenario whose events or steps fall after the end is refused with the line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "tests/fixtures/run_lab.h"

namespace {

constexpr const char* kWorld = R"(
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
)";

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed out.
std::string Write(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

struct Loaded {
    bool ok = false;
    std::string error;
    vm::Nanoseconds length = 0;
};

// Loads without running, so a case of 86400 s costs no simulated time. A 'seconds' of -1 stands
// for no --seconds on the command line.
Loaded Load(const std::string& path, double seconds) {
    std::FILE* out = std::fopen("/dev/null", "w");
    Loaded result;
    {
        // The inner block destroys the session before the stream it was given is closed.
        lab::Session session(out);
        lab::Options options;
        options.scenario = path;
        options.seconds = seconds;
        result.ok = session.Load(options, result.error);
        result.length = session.length();
    }
    std::fclose(out);
    return result;
}

// The three pings are expected to last until 11.5 s, so the event fits a run of 13 s, but not one
// of 11 s although it starts in time.
const std::string kPingAt8 =
    "[[event]]\nat_ms = 8000\naction = \"ping\"\nradio = \"airpci#1\"\nhost = \"lab-host\"\n"
    "ip = \"10.77.0.2\"\ncount = 3\n";
const std::string kStepAt12 = "[[step]]\nat_ms = 12000\ndo = \"logon\"\n";

TEST(RunLength, TheScenarioSaysItAndSecondsOverridesIt) {
    struct Case {
        const char* name;
        std::string text;
        double seconds;
        vm::Nanoseconds length;
    };
    // 86400 is the largest value accepted; the refusals below try 86400.5.
    const Case cases[] = {
        {"default", kWorld, -1, lab::Session::kDefaultLength},
        {"own", std::string("seconds = 12\n") + kWorld, -1, 12 * vm::kSecond},
        {"fraction", std::string("seconds = 0.5\n") + kWorld, -1, 500 * vm::kMillisecond},
        {"longest", std::string("seconds = 86400\n") + kWorld, -1, 86400 * vm::kSecond},
        {"override", std::string("seconds = 12\n") + kWorld, 0.5, 500 * vm::kMillisecond},
        // Events and a step that fit the longer run given on the command line.
        {"fits", std::string(kWorld) + kPingAt8 + kStepAt12, 13, 13 * vm::kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = Load(Write(std::string(c.name) + ".toml", c.text), c.seconds);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.length, c.length);
    }
}

TEST(RunLength, AStoryPastTheEndOfTheRunIsRefusedWithItsLine) {
    struct Case {
        const char* name;
        std::string text;
        double seconds;
        const char* error;
    };
    const std::string world(kWorld);
    const std::string outOfRange =
        "[[event]]\nat_ms = 10000\naction = \"out_of_range\"\nradio = \"velor-lab\"\n";
    const Case cases[] = {
        // The default length, at its very end: the event would not be seen.
        {"at-end", world + outOfRange, -1,
         ".toml:22: the event at 10 s is after the end of the run at 10 s (the default: give the "
         "scenario 'seconds = N', or run it with --seconds N)"},
        // Pings that start in time and are answered after the end.
        {"pings", "seconds = 11\n" + world + kPingAt8, -1,
         ".toml:23: the pings of the event at 8 s go on until 11.5 s, after the end of the run at "
         "11 s (the scenario's 'seconds' on line 1)"},
        {"step", world + kStepAt12, 12,
         ".toml:22: the step at 12 s is after the end of the run at 12 s (--seconds 12)"},
        {"zero", "seconds = 0\n" + world, -1,
         ".toml:1: 'seconds' must be a number of seconds above 0, at most 86400"},
        {"too long", "seconds = 86400.5\n" + world, -1,
         ".toml:1: 'seconds' must be a number of seconds above 0, at most 86400"},
        {"text", "seconds = \"ten\"\n" + world, -1,
         ".toml:1: 'seconds' must be a number of seconds above 0, at most 86400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(std::string(c.name) + ".toml", c.text);
        const Loaded loaded = Load(path, c.seconds);
        EXPECT_FALSE(loaded.ok);
        // c.error starts with the extension, so the five characters of '.toml' are cut from the
        // path before joining.
        EXPECT_EQ(loaded.error, path.substr(0, path.size() - 5) + c.error);
    }
}

// Each shipped scenario states a length that holds its whole story.
TEST(RunLength, EveryShippedScenarioFitsItsOwnLength) {
    // A fixed list: a scenario added to the directory is checked once its name is put here.
    for (const char* name :
         {"adhoc", "default", "roaming", "switch-network", "tour", "usb-replug", "wep", "wpa"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/" + name + ".toml";
        const std::string text = [&] {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // The newline in front demands the key at the start of a line, so a commented-out
        // 'seconds' does not count. A file that cannot be opened gives an empty text and fails
        // here too.
        EXPECT_NE(text.find("\nseconds = "), std::string::npos);
        const Loaded loaded = Load(path, -1);
        EXPECT_TRUE(loaded.ok) << loaded.error;
    }
}

TEST(RunLength, AScenarioThatCannotBeReadSaysWhyAndWhere) {
    const Loaded relative = Load("no/such/scenario.toml", -1);
    // The message goes on with the directory the path was looked up in, which depends on where the
    // test runs, so just the start is compared.
    EXPECT_EQ(relative.error.rfind("no/such/scenario.toml: no such file in /", 0), 0u)
        << relative.error;
    EXPECT_EQ(Load("/no/such/scenario.toml", -1).error, "/no/such/scenario.toml: no such file");
    // There, but not a file that opens: a socket.
    const std::string socket_path = ::testing::TempDir() + "scenario.sock";
    ::unlink(socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Binding created the directory entry, so the path exists, but open() on a Unix socket fails
    // on Linux with ENXIO, whose text is the one in brackets.
    EXPECT_EQ(Load(socket_path, -1).error,
              socket_path + ": cannot be read (No such device or address)");
    ::close(fd);
    ::unlink(socket_path.c_str());
}

}  // namespace
