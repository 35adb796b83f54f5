// Frames an access point fragments: the chip joins what it can read (plain frames), the driver
// joins what it decrypts itself (WEP with the chip's decryption off), and the protocol gets each
// frame whole either way.
#include <algorithm>

#include "sim/air/ip_host.h"
#include "tests/fixtures/air_bench.h"

namespace {

using airbench::kHostIp;
using airbench::kHostMac;
using airbench::kOwnIp;
using airbench::kWepKey104;
using sim::air::Bytes;
using sim::air::MacAddress;

using Sniffer = airbench::AirSniffer;

class FragmentedAir : public airbench::AirTest, public testing::WithParamInterface<bool> {
  protected:
    bool Wep() const { return GetParam(); }
    std::string Scenario() const {
        std::string s = R"(
[[access_point]]
name = "ap"
ssid = "velor-frag"
bssid = "02:00:00:00:01:0f"
channel = 11
fragmentation_threshold = 256
)";
        if (Wep()) s += "security = \"wep\"\nwep_keys = [\"" + std::string(kWepKey104) + "\"]\n";
        return s + R"([access_point.wired_host]
name = "host"
mac = "02:00:00:00:0e:01"
ip = "10.77.0.1"
)";
    }
};

TEST_P(FragmentedAir, AnEchoReplyInFragmentsIsIndicatedWhole) {
    Air(Scenario());
    SetString("SSID", "velor-frag");
    if (Wep()) {
        SetNumber("WepReq", 6);
        SetNumber("DefaultKeyId", 1);
        std::string keys;
        for (int n = 0; n < 4; ++n) keys += kWepKey104;
        SetString("DefaultKeys", keys);
    }
    StartCard(Card());
    Seconds(3);
    ASSERT_EQ(ctx()->link_state, 1);
    ASSERT_NE(ctx()->params.DecryptInDriver, 0u);
    MacAddress own{};
    std::copy_n(ctx()->connection.current_address, 6, own.begin());
    ctx()->datapath.packet_filter = 0x0B;
    Sniffer sniffer;
    auto sniffer_port = world->medium().Attach("sniffer", sniffer, 11);

    host.Send(adapter, {sim::air::BuildEthernet(sim::air::ArpRequest({own, kOwnIp}, kHostIp))});
    Seconds(0.2);
    Bytes data(1200);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 11);
    host.Send(adapter, {sim::air::BuildEthernet(sim::air::EchoRequest({own, kOwnIp}, kHostMac,
                                                                      kHostIp, 0x42, 1, data))});
    Seconds(0.2);

    // The reply went out in fragments, each protected under WEP.
    std::size_t fragments = 0;
    for (const Bytes& f : sniffer.frames) {
        if (f.size() < 24 || (f[0] & 0x0C) != 0x08 ||
            !std::equal(own.begin(), own.end(), f.begin() + 4))
            continue;
        if ((f[1] & 0x04) || (f[22] & 0x0F)) {
            ++fragments;
            EXPECT_LE(f.size() + 4, 256u);
            EXPECT_EQ((f[1] & 0x40) != 0, Wep());
        }
    }
    EXPECT_GE(fragments, 5u);
    std::optional<sim::air::EchoReply> reply;
    for (const auto& r : adapter->received()) {
        if (auto e = sim::air::ParseEthernet(r.bytes))
            if (auto echo = sim::air::ParseEchoReply(*e)) reply = echo;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->data, data);
    EXPECT_EQ(ctx()->datapath.reassembly.in_progress, 0);
    EXPECT_EQ(ctx()->connection.undecryptable, 0u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndWep, FragmentedAir, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "DecryptedByTheDriver" : "Plain";
                         });

}  // namespace
