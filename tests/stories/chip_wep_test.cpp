// The chip's own WEP on the air: with encryption and decryption left to the chip, a card pings
// the wired host behind a WEP access point, and tshark, given the key, finds the echo request and
// reply inside the protected frames of the capture.
#include <algorithm>
#include <cstdio>

#include "sim/air/ip_host.h"
#include "tests/fixtures/air_bench.h"
#include "tests/fixtures/tshark.h"

namespace {

using airbench::kHostIp;
using airbench::kHostMac;
using airbench::kOwnIp;
using airbench::kWepKey104;
using sim::air::Bytes;
using sim::air::MacAddress;

using Sniffer = airbench::AirSniffer;

std::string Text(const MacAddress& m) {
    char out[18];
    std::snprintf(out, sizeof out, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return out;
}

using ChipWep = airbench::AirTest;

TEST_F(ChipWep, PingThroughTheChipsWepAndTsharkOpensItWithTheKey) {
    Air(airbench::WepAp(std::string("\"") + kWepKey104 + "\""));
    const std::string path = tshark::TempPath("chip-wep");
    std::string error;
    ASSERT_TRUE(world->StartCapture(path, &error)) << error;
    SetString("SSID", "velor-wep");
    SetNumber("WepReq", 6);
    SetNumber("DefaultKeyId", 1);
    std::string keys;
    for (int n = 0; n < 4; ++n) keys += kWepKey104;
    SetString("DefaultKeys", keys);
    SetNumber("EncryptInDriver", 0);
    SetNumber("DecryptInDriver", 0);
    StartCard(Card());
    Seconds(3);
    ASSERT_EQ(ctx()->link_state, 1);
    MacAddress own{};
    std::copy_n(ctx()->connection.current_address, 6, own.begin());
    ctx()->datapath.packet_filter = 0x0B;
    Sniffer sniffer;
    auto sniffer_port = world->medium().Attach("sniffer", sniffer, 11);

    host.Send(adapter, {sim::air::BuildEthernet(sim::air::ArpRequest({own, kOwnIp}, kHostIp))});
    Seconds(0.2);
    Bytes data(64);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 0x40);
    host.Send(adapter, {sim::air::BuildEthernet(sim::air::EchoRequest({own, kOwnIp}, kHostMac,
                                                                      kHostIp, 0x42, 7, data))});
    Seconds(0.2);
    world->StopCapture();

    std::optional<sim::air::EchoReply> reply;
    for (const auto& r : adapter->received()) {
        if (auto e = sim::air::ParseEthernet(r.bytes))
            if (auto echo = sim::air::ParseEchoReply(*e)) reply = echo;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->data, data);
    // The card's data frames left protected: the chip sealed what the driver marked.
    std::size_t sent = 0;
    for (const Bytes& f : sniffer.frames) {
        if (f.size() < 24 || (f[0] & 0x0C) != 0x08 ||
            !std::equal(own.begin(), own.end(), f.begin() + 10))
            continue;
        ++sent;
        EXPECT_EQ(f[1] & 0x40, 0x40);
    }
    EXPECT_EQ(sent, 2u);  // ARP and echo request
    // The encryption-seen flag follows the protected bit the chip keeps in the receive header.
    EXPECT_NE(ctx()->connection.encryption_seen, 0u);

    if (!tshark::Available()) GTEST_SKIP() << "tshark is not installed";
    const std::string fields = " -Y icmp -T fields -e wlan.ta -e icmp.type -e icmp.seq";
    EXPECT_EQ(tshark::Read(path, fields), "");  // nothing readable without the key
    const std::string opened = tshark::Read(
        path, std::string("-o wlan.enable_decryption:TRUE -o 'uat:80211_keys:\"wep\",\"") +
                  kWepKey104 + "\"'" + fields);
    EXPECT_NE(opened.find(Text(own) + "\t8\t7"), std::string::npos) << opened;
    EXPECT_NE(opened.find("02:00:00:00:01:0b\t0\t7"), std::string::npos) << opened;
    std::remove(path.c_str());
}

}  // namespace
