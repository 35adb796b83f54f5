// airlab --tap with programs no one here wrote on both ends: the kernel's own network stacks in
// the namespaces the lab makes, ping, curl against python3's http.server, iperf3, and tshark
// reading the capture. Skipped where namespaces and TAP interfaces cannot be made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "sim/air/medium.h"
#include "tests/fixtures/tshark.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Output and exit status of a shell command.
struct Result {
    int status = -1;
    std::string out;
};
Result Shell(const std::string& command) {
    Result r;
    if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool NamespacesPossible() {
    static const bool possible = [] {
        if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0) return false;
        const std::string probe = "velor-probe-" + std::to_string(getpid());
        return Shell("ip netns add " + probe + " && ip netns delete " + probe).status == 0;
    }();
    return possible;
}

bool NamespaceExists(const std::string& name) {
    return access(("/var/run/netns/" + name).c_str(), F_OK) == 0;
}

// One airlab --tap run in the background, its output in a file.
class TapRun {
  public:
    TapRun(const std::string& scenario, const std::string& name, const std::string& extra = "")
        : name_(name), log_(::testing::TempDir() + name + ".log") {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);  // its own group: a stop reaches everything it runs
            const std::string command = std::string(AIRLAB) + " " + scenario + " --tap-name " +
                                        name + " " + extra + " >" + log_ + " 2>&1";
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
            _exit(127);
        }
    }
    // A run that outlived its test would keep its namespaces: it is killed and they are deleted.
    ~TapRun() {
        if (pid_ > 0 && Stop() < 0 && pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const char* side : {"-sta", "-wired"}) {
            if (access(("/var/run/netns/" + name_ + side).c_str(), F_OK) == 0)
                Shell("ip netns delete " + name_ + side);
        }
    }
    std::string In(const std::string& side, const std::string& command) const {
        return "ip netns exec " + name_ + "-" + side + " " + command;
    }
    // Waits until the station reaches `ip`, for at most `seconds`.
    // A try fails at once while the lab is still making its namespace: each takes a second.
    bool Reaches(const std::string& ip, int seconds) const {
        for (int i = 0; i < seconds; ++i) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (Shell(In("sta", "ping -c 1 -W 1 " + ip)).status == 0) return true;
            std::this_thread::sleep_until(next);
        }
        return false;
    }
    // Exit status once it ended by itself within `seconds`, or -1.
    int WaitExit(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    int Stop() {
        kill(-pid_, SIGINT);
        return WaitExit(20);
    }
    std::string Log() const { return ReadFile(log_); }
    const std::string& name() const { return name_; }

  private:
    std::string name_, log_;
    pid_t pid_ = -1;
};

std::string UniqueName(const char* what) {
    return std::string("vt") + what + std::to_string(getpid());
}

// Traffic through the run: ping without loss, a file fetched with curl byte for byte, and
// iperf3 for a few seconds; returns iperf3's received throughput in Mbit/s.
double CarryTraffic(TapRun& run, const std::string& wired_ip) {
    const Result ping = Shell(run.In("sta", "ping -c 20 -i 0.2 -W 2 " + wired_ip));
    EXPECT_NE(ping.out.find(" 0% packet loss"), std::string::npos) << ping.out;

    const std::string dir = ::testing::TempDir() + run.name() + "-www";
    Shell("rm -rf " + dir + " && mkdir -p " + dir);
    std::string content(300 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random());
    std::ofstream(dir + "/file.bin", std::ios::binary) << content;
    Shell(run.In("wired", "sh -c 'python3 -m http.server 8080 --bind " + wired_ip +
                              " --directory " + dir + " >/dev/null 2>&1 & echo $! >" + dir +
                              "/server.pid'"));
    const std::string fetched = dir + "/fetched.bin";
    Result curl;
    for (int i = 0; i < 20; ++i) {
        curl = Shell(run.In("sta", "curl -sS --max-time 60 -o " + fetched + " http://" + wired_ip +
                                       ":8080/file.bin"));
        if (curl.status != 7) break;  // 7: the server is not listening yet
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(curl.status, 0) << curl.out;
    EXPECT_TRUE(ReadFile(fetched) == content) << "the fetched file differs";
    Shell("kill $(cat " + dir + "/server.pid)");

    Shell(run.In("wired", "sh -c 'iperf3 -s -1 -B " + wired_ip + " >/dev/null 2>&1 &'"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Result iperf = Shell(run.In("sta", "iperf3 -c " + wired_ip + " -t 5 -f m"));
    EXPECT_EQ(iperf.status, 0) << iperf.out;
    // The receiver's summary line: "... MBytes  X.XX Mbits/sec  receiver".
    double mbits = 0;
    const std::size_t receiver = iperf.out.rfind("receiver");
    if (receiver != std::string::npos) {
        const std::size_t unit = iperf.out.rfind("Mbits/sec", receiver);
        std::size_t start = iperf.out.rfind(' ', unit - 2);
        if (unit != std::string::npos && start != std::string::npos)
            mbits = std::stod(iperf.out.substr(start + 1, unit - start - 1));
    }
    std::printf("%s", iperf.out.c_str());
    return mbits;
}

// What the modelled air allows iperf3's TCP at 11 Mbit/s: per two full segments (1448 bytes of
// payload each, 1500-byte IP packets in 802.11 data frames with LLC/SNAP and `crypto` bytes of
// cipher overhead) one acknowledgement the other way, each frame followed by the channel's gap.
double ModelledTcpLimitMbits(std::size_t crypto) {
    constexpr vm::Nanoseconds kGap = 50 * vm::kMicrosecond;
    const auto frame = [&](std::size_t ip) {
        return sim::air::Medium::Airtime(24 + 8 + ip + crypto, sim::kRate11M) + kGap;
    };
    const double seconds = static_cast<double>(2 * frame(1500) + frame(52)) / 1e9;
    return 2 * 1448 * 8 / seconds / 1e6;
}

void ReportThroughput(const char* network, double mbits, std::size_t crypto) {
    const double limit = ModelledTcpLimitMbits(crypto);
    std::printf(
        "iperf3 over the %s network: %.2f Mbit/s of %.2f Mbit/s the modelled air allows "
        "(%.0f%%)\n",
        network, mbits, limit, 100 * mbits / limit);
    ::testing::Test::RecordProperty(std::string(network) + "_mbits", std::to_string(mbits));
    // The lab paces a machine on a shared host: half the limit at least, whatever else runs;
    // with the sanitizers' checks on every access only that traffic flows at all.
    EXPECT_GT(mbits, kSanitized ? 0.2 : limit / 2);
}

TEST(LabTap, OpenNetworkCarriesPingCurlAndIperf3AndRefusesBadFramesCalmly) {
    if (!NamespacesPossible()) GTEST_SKIP() << "network namespaces cannot be made here";
    const std::string name = UniqueName("open");
    {
        TapRun run("default", name);
        ASSERT_TRUE(run.Reaches("10.77.0.1", 30)) << run.Log();
        EXPECT_TRUE(NamespaceExists(name + "-sta"));
        ReportThroughput("open", CarryTraffic(run, "10.77.0.1"), 0);

        // Frames of every size from the kernel: jumbo frames, VLAN tags, raw runts.
        Shell(run.In("sta", "ip link set velor0 mtu 4000"));
        const Result jumbo = Shell(run.In("sta", "ping -c 2 -W 1 -s 3000 10.77.0.1"));
        EXPECT_NE(jumbo.out.find("100% packet loss"), std::string::npos) << jumbo.out;
        Shell(run.In("sta", "ip link set velor0 mtu 1500"));
        Shell(run.In("sta", "ip link add link velor0 name velor0.5 type vlan id 5"));
        Shell(run.In("sta", "ip addr add 10.99.0.2/24 dev velor0.5"));
        Shell(run.In("sta", "ip link set velor0.5 up"));
        Shell(run.In("sta", "ping -c 2 -W 1 10.99.0.1"));
        Shell(run.In("sta",
                     "python3 -c \"import socket; s = socket.socket(socket.AF_PACKET, "
                     "socket.SOCK_RAW); s.bind(('velor0', 0)); [s.send(b'\\x01' * n) for "
                     "n in (1, 6, 13, 14, 15, 60)]\""));
        const Result after = Shell(run.In("sta", "ping -c 5 -i 0.2 -W 2 10.77.0.1"));
        EXPECT_NE(after.out.find(" 0% packet loss"), std::string::npos) << after.out;

        EXPECT_EQ(run.Stop(), 0) << run.Log();
        const std::string log = run.Log();
        EXPECT_NE(log.find("tap: run ended (interrupted)"), std::string::npos) << log;
        EXPECT_EQ(log.find("host fault"), std::string::npos) << log;
    }
    EXPECT_FALSE(NamespaceExists(name + "-sta"));
    EXPECT_FALSE(NamespaceExists(name + "-wired"));
}

TEST(LabTap, AUsbAdapterCarriesTheSameTrafficUnderAirusb) {
    if (!NamespacesPossible()) GTEST_SKIP() << "network namespaces cannot be made here";
    const std::string name = UniqueName("usb");
    const std::string scenario = ::testing::TempDir() + name + ".toml";
    std::ofstream(scenario) << R"(seed = 3
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
signal = -50
[access_point.wired_host]
name = "lab-host"
mac = "02:00:00:00:0e:01"
ip = "10.77.0.1"
[[adapter]]
name = "airusb#1"
bus = "usb"
address = "02:56:4c:00:00:03"
firmware = "primary"
[adapter.parameters]
SSID = "velor-lab"
LoadFirmware = 1
)";
    {
        TapRun run(scenario, name);
        ASSERT_TRUE(run.Reaches("10.77.0.1", 30)) << run.Log();
        ReportThroughput("open", CarryTraffic(run, "10.77.0.1"), 0);
        EXPECT_EQ(run.Stop(), 0) << run.Log();
        const std::string log = run.Log();
        EXPECT_NE(log.find("airusb#1     halted"), std::string::npos) << log;
        EXPECT_EQ(log.find("host fault"), std::string::npos) << log;
    }
    EXPECT_FALSE(NamespaceExists(name + "-sta"));
    EXPECT_FALSE(NamespaceExists(name + "-wired"));
}

TEST(LabTap, WepNetworkCarriesTheTrafficAndTsharkFindsTcpInsideTheWepFrames) {
    if (!NamespacesPossible()) GTEST_SKIP() << "network namespaces cannot be made here";
    const std::string name = UniqueName("wep");
    const std::string capture = ::testing::TempDir() + name + ".pcap";
    TapRun run(std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/wep.toml", name,
               "--capture " + capture);
    ASSERT_TRUE(run.Reaches("10.78.0.1", 30)) << run.Log();
    ReportThroughput("WEP", CarryTraffic(run, "10.78.0.1"), 8);  // IV and ICV
    EXPECT_EQ(run.Stop(), 0) << run.Log();
    EXPECT_FALSE(NamespaceExists(name + "-sta"));

    if (!tshark::Available()) GTEST_SKIP() << "tshark not installed";
    const std::string key =
        " -o wlan.enable_decryption:TRUE -o 'uat:80211_keys:\"wep\",\"01:02:03:04:05\"'";
    const std::string tcp = tshark::Read(
        capture, key + " -Y 'tcp.port == 8080 && wlan.fc.protected == 1' -T fields -e wlan.ta");
    std::size_t frames = 0;
    for (char c : tcp) frames += c == '\n';
    EXPECT_GT(frames, 200u);  // the 300 KB download and its acknowledgements
    EXPECT_EQ(tshark::Read(capture, " -Y tcp"), "");
}

TEST(LabTap, ATapThatVanishesEndsTheRunAndTheNamespacesGo) {
    if (!NamespacesPossible()) GTEST_SKIP() << "network namespaces cannot be made here";
    const std::string name = UniqueName("gone");
    TapRun run("default", name);
    ASSERT_TRUE(run.Reaches("10.77.0.1", 30)) << run.Log();
    Shell(run.In("sta", "ip link delete velor0"));
    EXPECT_EQ(run.WaitExit(10), 1) << run.Log();
    EXPECT_NE(run.Log().find("tap: run ended (a TAP interface went away)"), std::string::npos)
        << run.Log();
    EXPECT_FALSE(NamespaceExists(name + "-sta"));
    EXPECT_FALSE(NamespaceExists(name + "-wired"));
}

TEST(LabTap, WithoutTheRightTheLabRefusesInOneLine) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    const Result r = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                           std::string(AIRLAB) + " default --tap --tap-name vtrefused");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "airlab: --tap refused: it needs root (network namespaces and TAP "
              "interfaces)\n");
    EXPECT_FALSE(NamespaceExists("vtrefused-sta"));
}

}  // namespace
