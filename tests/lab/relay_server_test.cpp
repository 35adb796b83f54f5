// `airlab --serve` from the relay's side: the test opens the lab's FIFOs as the relay driver does
// and checks what comes back against the scenario (the adapters' addresses are the oracle).
#include "lab/serve/relay_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lab/lab_session.h"
#include "platform/kernel/le_bytes.h"

namespace {

// Byte by byte: GCC's bounds warning misreads a range insert into a vector just sized.
template <typename Bytes>
void Append(std::vector<std::uint8_t>& f, const Bytes& bytes) {
    // Writing starts at the old end, so what the frame already holds, the header's room included,
    // is left alone.
    const std::size_t at = f.size();
    f.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) f[at + i] = static_cast<std::uint8_t>(bytes[i]);
}

// The low two bits are 2, METHOD_OUT_DIRECT, so a request with this code must also carry the
// caller's output buffer after its input.
constexpr std::uint32_t kQuery = 0x00170002;
constexpr std::uint32_t kCurrentAddress = 0x01010102;  // OID_802_3_CURRENT_ADDRESS

// The tests lean on these values: the two addresses differ only in their last byte, 07 and 08, and
// the USB adapter leaves at 5000 ms, so tests that need both must finish before that.
constexpr const char* kScenario = R"(
seconds = 30
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
security = "none"
[[adapter]]
name = "airpci#1"
bus = "pci"
address = "02:56:4c:00:00:07"
[adapter.parameters]
SSID = "velor-lab"
[[adapter]]
name = "airusb#1"
bus = "usb"
address = "02:56:4c:00:00:08"
firmware = "primary"
[adapter.parameters]
SSID = "velor-lab"
LoadFirmware = 1
[[event]]
at_ms = 5000
action = "unplug"
radio = "airusb#1"
)";

// An answer's header fields without the magic and the length, which Receive checks itself, and
// then the bytes after the header.
struct Answer {
    std::uint32_t sequence = 0, status = 0, information = 0;
    std::vector<std::uint8_t> output;
};

// Runs a lab session and its server in the test's own process, with the test holding the other
// ends of the two FIFOs. Nothing moves by itself: the server works when Pump is called and the
// machine's time passes in RunFor.
class RelayServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("velor-serve-test-" + std::to_string(getpid()));
        // Open refuses a folder that exists, so one left by an earlier run with the same process
        // id has to go first.
        std::filesystem::remove_all(folder_);
        // Beside the folder and not in it, since the folder must not exist until the server makes
        // it.
        scenario_ = folder_.string() + ".toml";
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before Load reads it.
        std::ofstream(scenario_) << kScenario;
        options_.scenario = scenario_;
        out_ = std::fopen("/dev/null", "w");
        session_ = std::make_unique<lab::Session>(out_);
        std::string error;
        ASSERT_TRUE(session_->Load(options_, error)) << error;
        // Has to come before the test opens its ends, because the FIFOs are there only once the
        // server is open.
        server_ = lab::RelayServer::Open(session_->machine(), serve(), error);
        ASSERT_NE(server_, nullptr) << error;
        session_->Start();
        // The relay's ends, as airrelay.sys opens them: neither open waits.
        to_lab_ = open((serve() + "/to-lab").c_str(), O_WRONLY | O_NONBLOCK);
        from_lab_ = open((serve() + "/from-lab").c_str(), O_RDONLY | O_NONBLOCK);
        // A write-only open that does not wait fails with ENXIO when nobody has the FIFO open for
        // reading, so a good descriptor here also shows that the lab holds its end. The read-only
        // open succeeds either way.
        ASSERT_GE(to_lab_, 0);
        ASSERT_GE(from_lab_, 0);
    }
    void TearDown() override {
        // Either descriptor may be -1, when SetUp stopped early or a test closed its end itself.
        if (to_lab_ >= 0) close(to_lab_);
        if (from_lab_ >= 0) close(from_lab_);
        // The server goes before the session whose machine it was opened on, and `out_` is closed
        // only after the session that was given it is gone. The folder check comes last because it
        // is the server's end that should remove it.
        server_.reset();
        if (session_) session_->Finish();
        session_.reset();
        std::fclose(out_);
        std::filesystem::remove(scenario_);
        EXPECT_FALSE(std::filesystem::exists(folder_)) << "the served folder is left behind";
    }
    std::string serve() const { return folder_.string(); }

    // A short write fails the check as well as an error does. The ASSERT only leaves this helper;
    // the test that called it goes on.
    void Send(const std::vector<std::uint8_t>& frame) {
        ASSERT_EQ(write(to_lab_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    // Lays out a frame with true lengths but checks nothing else, so the caller must pass a
    // `caller_output` of `output_length` bytes for an in-place code and none for a buffered one.
    static std::vector<std::uint8_t> Request(std::uint32_t sequence, std::uint32_t kind,
                                             const std::string& name, std::uint32_t code,
                                             std::vector<std::uint8_t> input,
                                             std::uint32_t output_length,
                                             std::vector<std::uint8_t> caller_output = {}) {
        std::vector<std::uint8_t> f(relay::request::kHeaderBytes);
        Append(f, name);
        Append(f, input);
        Append(f, caller_output);
        le::Write32(f, 0, relay::kRequestMagic);
        le::Write32(f, 4, static_cast<std::uint32_t>(f.size()));
        le::Write32(f, 8, sequence);
        le::Write32(f, 12, kind);
        le::Write32(f, 16, code);
        le::Write32(f, 20, output_length);
        le::Write32(f, 24, static_cast<std::uint32_t>(name.size()));
        return f;
    }
    // Runs the machine in small steps, pumping the server, until an answer has come.
    bool Receive(Answer& answer, vm::Nanoseconds limit = 2 * vm::kSecond) {
        // Kept across the turns, since an answer may arrive in several reads.
        std::vector<std::uint8_t> got;
        // The limit counts the machine's time, not the clock's: the default of 2 seconds is at
        // most 2000 turns of one millisecond each.
        for (vm::Nanoseconds waited = 0; waited < limit; waited += vm::kMillisecond) {
            // Pumped before the read and before any time passes, so an answer that is ready at
            // once is found in the first turn.
            server_->Pump();
            std::uint8_t chunk[4096];
            const ssize_t n = read(from_lab_, chunk, sizeof chunk);
            // Zero or -1 only means that nothing has come yet; the FIFO was opened not to wait, so
            // an empty one returns at once.
            if (n > 0) got.insert(got.end(), chunk, chunk + n);
            std::uint32_t length = 0;
            // The length field at offset 4 counts the whole frame, header included, so the answer
            // is complete once that many bytes are here.
            if (le::Read32(got, 4, length) && got.size() >= length) {
                EXPECT_EQ(le::Get32(got, 0), relay::kAnswerMagic);
                // `got` ends with this call, so bytes of a second answer would be lost; the check
                // makes them a failure.
                EXPECT_EQ(got.size(), length) << "one answer per request";
                answer.sequence = le::Get32(got, 8);
                answer.status = le::Get32(got, 12);
                answer.information = le::Get32(got, 16);
                answer.output.assign(got.begin() + relay::answer::kHeaderBytes, got.end());
                return true;
            }
            session_->machine().RunFor(vm::kMillisecond);
        }
        return false;
    }
    // The answer holds names that each end in a zero byte, with an empty name to close the list:
    // "a", 0, "b", 0, 0 gives {"a", "b"}. A last name without its zero would be left out.
    std::vector<std::string> Hello() {
        Send(Request(1, relay::kHello, "", 0, {}, relay::kMaxData));
        Answer a;
        EXPECT_TRUE(Receive(a));
        std::vector<std::string> names;
        std::string name;
        for (std::uint8_t c : a.output) {
            if (c == 0) {
                if (name.empty()) break;
                names.push_back(name);
                name.clear();
            } else {
                name += static_cast<char>(c);
            }
        }
        return names;
    }
    // The text has to lie within a single timeline entry.
    bool TimelineSays(const std::string& text) const {
        for (const auto& e : session_->machine().timeline().Entries())
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path folder_;
    std::string scenario_;
    lab::Options options_;
    std::FILE* out_ = nullptr;
    // Declared before `server_` because members are destroyed in reverse order: even without
    // TearDown the server would go first.
    std::unique_ptr<lab::Session> session_;
    std::unique_ptr<lab::RelayServer> server_;
    int to_lab_ = -1, from_lab_ = -1;
};

std::vector<std::uint8_t> Le32(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    le::Write32(b, 0, v);
    return b;
}

TEST_F(RelayServerTest, TheRelayReachesEachAdapterByItsDeviceName) {
    const auto names = Hello();
    // The names must match in order too, not just as a set.
    ASSERT_EQ(names, session_->machine().devices().Names());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(server_->state(), lab::RelayServer::State::kConnected);
    // A set, because the test does not assume which name belongs to which address. If both names
    // reached the same adapter, it would hold one entry and the comparison would fail.
    std::set<std::vector<std::uint8_t>> addresses;
    std::uint32_t sequence = 10;
    for (const std::string& name : names) {
        // In place: the caller's bytes beyond the answer come back as they went.
        Send(Request(++sequence, relay::kControl, name, kQuery, Le32(kCurrentAddress), 8,
                     std::vector<std::uint8_t>(8, 0xEE)));
        Answer a;
        ASSERT_TRUE(Receive(a));
        EXPECT_EQ(a.sequence, sequence);
        EXPECT_EQ(a.status, 0u);
        // The count covers the 6 bytes of the address, although all 8 bytes of the buffer come
        // back.
        EXPECT_EQ(a.information, 6u);
        ASSERT_EQ(a.output.size(), 8u);
        EXPECT_EQ(a.output[6], 0xEE);
        EXPECT_EQ(a.output[7], 0xEE);
        addresses.insert({a.output.begin(), a.output.begin() + 6});
    }
    const std::set<std::vector<std::uint8_t>> expected = {{0x02, 0x56, 0x4C, 0, 0, 7},
                                                          {0x02, 0x56, 0x4C, 0, 0, 8}};
    EXPECT_EQ(addresses, expected);
    // The text stops one digit short of a full address, so it matches the query of either adapter,
    // 02564C000007 or 02564C000008.
    EXPECT_TRUE(TimelineSays("query 0x01010102: error 0, 6 bytes 02564C00000"));
}

TEST_F(RelayServerTest, DeviceErrorsTravelAsTheirStatuses) {
    const auto names = Hello();
    ASSERT_FALSE(names.empty());
    const struct {
        std::uint32_t oid, length, code, status;
        std::size_t output_bytes;
    } rows[] = {
        {kCurrentAddress, 2, kQuery, 0xC0000023, 2},      // too small: the buffer, untouched
        {0xFFFFFF01, 8, kQuery, 0xC00000BB, 8},           // no such request
        {kCurrentAddress, 6, 0x00170000, 0xC0000010, 0},  // a code the device does not know
    };
    std::uint32_t sequence = 20;
    for (const auto& row : rows) {
        std::vector<std::uint8_t> caller;
        // For the buffered row `caller` stays empty, so the comparison with the answer below
        // expects no output at all there, and the unchanged 0xEE bytes in the other rows.
        if (relay::WritesInPlace(row.code)) caller.assign(row.length, 0xEE);
        Send(Request(++sequence, relay::kControl, names[0], row.code, Le32(row.oid), row.length,
                     caller));
        Answer a;
        ASSERT_TRUE(Receive(a));
        EXPECT_EQ(a.status, row.status) << std::hex << row.oid;
        EXPECT_EQ(a.information, 0u);
        EXPECT_EQ(a.output, caller);
        EXPECT_EQ(a.output.size(), row.output_bytes);
    }
}

TEST_F(RelayServerTest, AnAdapterThatLeftAnswersNotConnected) {
    const auto names = Hello();
    ASSERT_EQ(names.size(), 2u);
    session_->machine().RunFor(6 * vm::kSecond);  // the USB adapter is unplugged at 5 s
    // Read again after the unplug; `names` still holds both, as a relay would that had listed them
    // earlier.
    const auto left = session_->machine().devices().Names();
    ASSERT_EQ(left.size(), 1u);
    // With two names before and one after, the one that left is whichever does not match.
    const std::string gone = names[0] == left[0] ? names[1] : names[0];
    Send(Request(5, relay::kControl, gone, kQuery, Le32(kCurrentAddress), 6,
                 std::vector<std::uint8_t>(6, 0)));
    Answer a;
    ASSERT_TRUE(Receive(a));
    EXPECT_EQ(a.status, 0xC000009Du);  // STATUS_DEVICE_NOT_CONNECTED
    EXPECT_TRUE(TimelineSays(": no such device now"));
}

TEST_F(RelayServerTest, AFrameThatIsNotARequestEndsTheChannel) {
    Hello();
    auto bad = Request(3, relay::kControl, "x", kQuery, Le32(kCurrentAddress), 6,
                       std::vector<std::uint8_t>(6, 0));
    // Offset 24 is the name's length. Only 1 + 4 + 6 = 11 bytes follow the header, so 200 cannot
    // fit, while the frame's own length stays true.
    le::Write32(bad, 24, 200);  // a name longer than the frame
    Send(bad);
    Answer a;
    // A short limit is enough: the refused frame gets no answer, and the loop would otherwise use
    // its whole default limit.
    EXPECT_FALSE(Receive(a, 20 * vm::kMillisecond));
    EXPECT_EQ(server_->state(), lab::RelayServer::State::kEnded);
    EXPECT_TRUE(TimelineSays("serve: channel ended: refused what the relay sent"));
}

TEST_F(RelayServerTest, TheChannelEndsWhenTheRelayCloses) {
    Hello();
    close(to_lab_);
    // Keeps TearDown from closing the same number a second time, when it might already belong to
    // another file.
    to_lab_ = -1;
    server_->Pump();
    EXPECT_EQ(server_->state(), lab::RelayServer::State::kEnded);
    EXPECT_TRUE(TimelineSays("serve: channel ended: the relay closed the channel"));
}

TEST_F(RelayServerTest, BeforeTheRelayComesTheServerWaits) {
    EXPECT_TRUE(TimelineSays("serve: waiting for the relay at " + serve()));
    // The folder and the FIFOs are the lab's user's alone.
    struct stat folder {
    }, fifo{};
    ASSERT_EQ(stat(serve().c_str(), &folder), 0);
    // Only the permission bits are compared; the mask drops the file type that st_mode also holds.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    for (const char* name : {"/to-lab", "/from-lab"}) {
        ASSERT_EQ(stat((serve() + name).c_str(), &fifo), 0);
        EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
        EXPECT_EQ(fifo.st_mode & 0777, 0600u) << name;
    }
    // Nothing written yet: the lab keeps waiting however long it runs.
    server_->Pump();
    session_->machine().RunFor(vm::kSecond);
    server_->Pump();
    EXPECT_EQ(server_->state(), lab::RelayServer::State::kWaiting);
}

// A device that completes every request as told.
class ToldDevice : public vm::KernelDevice, public vm::DeviceFile {
  public:
    // The same error and count answer every request, whatever its code or input.
    ToldDevice(std::uint32_t error, std::uint32_t bytes) : error_(error), bytes_(bytes) {}
    // Each open gets its own handle, which passes requests on to this device. The handle holds a
    // plain reference, so the device must outlive it.
    std::unique_ptr<vm::DeviceFile> Open() override { return std::make_unique<Handle>(*this); }
    void Control(const std::shared_ptr<vm::IoRequest>& request) override {
        // The output is filled before Complete, and in full whatever `bytes_` says, so a test can
        // tell how many bytes the answer carries from how many the device counted.
        for (auto& b : request->output()) b = 0x11;
        request->Complete(error_, bytes_);
    }

  private:
    struct Handle : vm::DeviceFile {
        explicit Handle(ToldDevice& d) : device(d) {}
        void Control(const std::shared_ptr<vm::IoRequest>& r) override { device.Control(r); }
        ToldDevice& device;
    };
    std::uint32_t error_, bytes_;
};

TEST_F(RelayServerTest, NamesUpToTheLongestAreListedAndAPartialAnswerKeepsItsCount) {
    vm::DeviceNamespace& devices = session_->machine().devices();
    // One name exactly at the limit and one a character over it; both are added, but only the
    // first may be listed.
    const std::string longest(relay::kMaxName, 'L'), too_long(relay::kMaxName + 1, 'T');
    devices.Add(longest, std::make_shared<ToldDevice>(234, 3));  // ERROR_MORE_DATA, 3 bytes
    devices.Add(too_long, std::make_shared<ToldDevice>(0, 0));
    Send(Request(1, relay::kHello, "", 0, {}, relay::kMaxData));
    Answer hello;
    ASSERT_TRUE(Receive(hello));
    const std::string listed(hello.output.begin(), hello.output.end());
    // The zero is part of what is searched for, so a name cut short or run into the next one would
    // not match.
    EXPECT_NE(listed.find(longest + '\0'), std::string::npos);
    EXPECT_EQ(listed.find(too_long), std::string::npos);
    // The list ends with an empty name.
    ASSERT_GE(listed.size(), 2u);
    // Two zeros: the first ends the last name, the second is the empty name.
    EXPECT_EQ(listed.substr(listed.size() - 2), std::string(2, '\0'));
    EXPECT_EQ(hello.information, hello.output.size());
    // 234 is sent as a warning status, not an error, so unlike the failures tested earlier it
    // keeps its count of 3 both in place and buffered.
    for (std::uint32_t code : {kQuery, 0x00170000u}) {
        std::vector<std::uint8_t> caller;
        if (relay::WritesInPlace(code)) caller.assign(6, 0xEE);
        Send(Request(2, relay::kControl, longest, code, Le32(kCurrentAddress), 6, caller));
        Answer a;
        ASSERT_TRUE(Receive(a));
        EXPECT_EQ(a.status, 0x80000005u);  // STATUS_BUFFER_OVERFLOW
        EXPECT_EQ(a.information, 3u) << "a partial answer has its count";
        // In place the whole buffer goes back; buffered, the counted bytes.
        EXPECT_EQ(a.output.size(), relay::WritesInPlace(code) ? 6u : 3u);
    }
}

// The directory iterator has a descriptor of its own open while it counts. Every call includes it,
// so only differences between two calls mean anything.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

TEST(RelayServer, AServerThatEndsClosesWhatItOpened) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("velor-serve-fds-" + std::to_string(getpid()));
    vm::Machine machine;
    // Counted after the machine is made, so that whatever it may have opened does not show up as
    // the server's.
    const std::size_t before = OpenDescriptors();
    {
        std::string error;
        auto server = lab::RelayServer::Open(machine, folder.string(), error);
        ASSERT_NE(server, nullptr) << error;
        // The server may hold two descriptors while it is open; leaving the block destroys it, and
        // the count must fall back.
        EXPECT_EQ(OpenDescriptors(), before + 2);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(RelayServer, AFolderThatExistsIsRefused) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("velor-serve-taken-" + std::to_string(getpid()));
    std::filesystem::create_directory(folder);
    vm::Machine machine;
    std::string error;
    EXPECT_EQ(lab::RelayServer::Open(machine, folder.string(), error), nullptr);
    EXPECT_NE(error.find("must not exist"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::exists(folder)) << "someone else's folder stays";
    // The refused Open left the folder in place, so the test removes it itself.
    std::filesystem::remove(folder);
}

}  // namespace
