// An independent reader for what the chip sends: the join handshake, written to a pcap file, is
// decoded by tshark as standard 802.11 management frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fixtures/tshark.h"
#include "tests/sim/adapter/register_host.h"
#include "tests/sim/adapter/test_air.h"

namespace adapter_test {
namespace {

// Checks the chip's join with a decoder that shares no code with the model. A host sets the SSID
// and a WPA element through records and then enables the port, so both settings are in place
// before the join starts. The simulated air keeps the frames that were sent, they are written to a
// capture file, and tshark prints chosen fields for each frame. The test passes when the expected
// probe, authentication and association lines are all among them.
void WritePcap(const std::string& path, const std::vector<TestAir::Sent>& frames) {
    std::ofstream out(path, std::ios::binary);
    // Values go out in the machine's own byte order. A pcap reader learns that order from the
    // magic number written first, so header and records must all use these helpers.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    u32(0xA1B2C3D4);
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(105);  // 802.11 frames without radio header
    // Frames are stamped 1, 2, 3 seconds and so on: the stamps keep the order of the frames, not
    // their simulated times.
    std::uint32_t t = 0;
    for (const auto& f : frames) {
        u32(++t);
        u32(0);
        // The captured and the original length are equal because no frame is cut short.
        u32(static_cast<std::uint32_t>(f.frame.size()));
        u32(static_cast<std::uint32_t>(f.frame.size()));
        out.write(reinterpret_cast<const char*>(f.frame.data()),
                  static_cast<std::streamsize>(f.frame.size()));
    }
}

TEST(AdapterCapture, TsharkReadsTheJoinAsStandardManagementFrames) {
    if (!tshark::Available()) GTEST_SKIP() << "tshark not installed";
    vm::Machine m;
    TestAir air(m);
    TestAp ap;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    a.AttachRadio(&air);
    air.Connect(&a.listener());
    air.AddAp(&ap);
    ASSERT_EQ(h.WriteRecord(kRecordDesiredSsid, Host::Text("lab")).Result(), 0);
    const Bytes wpa{0xDD, 0x16, 0x00, 0x50, 0xF2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02,
                    0x01, 0x00, 0x00, 0x50, 0xF2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x01};
    // The first word is the element's length in bytes: 0x16 (22) of body plus the two header bytes
    // makes 24. Twelve words follow, low byte first, so 0xDD, 0x16 becomes 0x16DD.
    std::vector<std::uint16_t> record{24};
    for (std::size_t i = 0; i < wpa.size(); i += 2)
        record.push_back(static_cast<std::uint16_t>(wpa[i] | wpa[i + 1] << 8));
    ASSERT_EQ(h.WriteRecord(kRecordWpaElement, record).Result(), 0);
    ASSERT_EQ(h.Command(cmd::kEnablePort).Result(), 0);
    auto link = h.NextInfo(2 * vm::kSecond);
    ASSERT_TRUE(link.has_value());
    ASSERT_EQ(link->at(2), 1);

    const std::string path = tshark::TempPath("adapter_join");
    WritePcap(path, air.sent);
    const std::string fields = tshark::Read(
        path,
        "-T fields -E separator=, -e wlan.fc.type_subtype -e wlan.ssid -e wlan.fixed.auth.alg"
        " -e wlan.wfa.ie.wpa.version");
    std::filesystem::remove(path);
    std::istringstream lines(fields);
    std::string line;
    // The flags only accumulate, so repeated frames, other frames and their order do not matter. A
    // field that a frame lacks prints as nothing between its commas, and 6c6162 is "lab" in hex.
    bool probe = false, auth = false, assoc = false;
    while (std::getline(lines, line)) {
        probe |= line == "0x0004,6c6162,,";   // probe request for "lab"
        auth |= line == "0x000b,,0,";         // open system authentication
        assoc |= line == "0x0000,6c6162,,1";  // association request, WPA version 1
    }
    EXPECT_TRUE(probe) << fields;
    EXPECT_TRUE(auth) << fields;
    EXPECT_TRUE(assoc) << fields;
}

}  // namespace
}  // namespace adapter_test
