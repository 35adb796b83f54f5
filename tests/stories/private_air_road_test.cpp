// End to end on the air: an application's private requests through the statistics I/O control
// of a card joined to the lab's access point answer what the air and the adapter model know, and
// its sets reach the model's records, memory and flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "core/private/private_oids.h"
#include "lab/card_setup.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/ntddndis.h"
#include "sim/adapter/chip/mac.h"
#include "sim/air/access_point.h"
#include "tests/fixtures/air_bench.h"

namespace airbench {
namespace {

using namespace core;
using Bytes = std::vector<std::uint8_t>;

constexpr char kDevice[] = "airpci1";

Bytes Le32(std::uint32_t v) {
    Bytes b(4);
    le::Write32(b, 0, v);
    return b;
}
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AirRoadTest : public AirTest {
  protected:
    // Joins a PC Card to "velor-lab" with its device published, and opens the device.
    void JoinWithDevice() {
        Air(kOpenAp);
        SetString("SSID", "velor-lab");
        card = &Card();
        ndis::AdapterConfig config;
        config.name = kName;
        config.driver = "airpci";
        config.registry_key = KeyOf(kName);
        config.resources = card->Resources();
        config.device_name = kDevice;
        SetParameter(kName, "BusType", lab::BusTypeParameter(BusType::kPcCard));
        adapter = host.CreateAdapter(config);
        ASSERT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
        Seconds(2);
        ASSERT_EQ(ctx()->link_state, 1);
        device = machine.devices().Find(kDevice)->Open();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        device.reset();
        AirTest::TearDown();
    }
    // The application's buffer, preset with what a set sends; the answer's bytes.
    Bytes Ask(std::uint32_t code, Bytes buffer, std::uint32_t* error = nullptr) {
        auto request = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS, Le32(code),
                                                       static_cast<std::uint32_t>(buffer.size()));
        request->output() = std::move(buffer);
        device->Control(request);
        machine.RunUntil([&] { return request->completed(); }, vm::kSecond);
        EXPECT_TRUE(request->completed());
        if (error != nullptr) *error = request->error();
        EXPECT_EQ(request->error(), 0u) << std::hex << code;
        return Bytes(request->output().begin(), request->output().begin() + request->bytes());
    }

    sim::adapter::Adapter* card = nullptr;
    std::unique_ptr<vm::DeviceFile> device;
};

TEST_F(AirRoadTest, StatusReadThroughTheDeviceMatchesTheAirAndTheModel) {
    JoinWithDevice();
    EXPECT_EQ(Ask(OID_AIR_LINK_STATE, Bytes(2)), (Bytes{1, 0}));
    EXPECT_EQ(Ask(OID_AIR_CURRENT_BSSID, Bytes(6)), (Bytes{0x02, 0, 0, 0, 0x01, 0x06}));
    const sim::air::MacAddress bssid = card->chip().mac().Bssid();
    EXPECT_EQ(Ask(OID_AIR_CURRENT_BSSID, Bytes(6)), Bytes(bssid.begin(), bssid.end()));
    const Bytes rate = Ask(OID_AIR_CURRENT_RATE, Bytes(2));
    const std::uint16_t mask = card->chip().mac().CurrentRateMask();
    const std::uint16_t expected = (mask & 8) ? 22 : (mask & 4) ? 11 : (mask & 2) ? 4 : 2;
    EXPECT_EQ(le::Get16(rate, 0), expected);
    EXPECT_EQ(le::Get16(rate, 0), 22);  // the lab's access point offers 11 Mbit/s
    // Quality in fifths and signal in tenths of the chip's levels, at most 15.
    const std::vector<std::uint16_t> quality = card->chip().mac().CommsQuality();
    ASSERT_GE(quality[1], 22);  // far enough from 0 that tenths and elevenths differ
    const auto scaled = [](unsigned value, unsigned divisor) {
        return static_cast<std::uint8_t>(std::min(value / divisor, 15u));
    };
    EXPECT_EQ(Ask(OID_AIR_LINK_QUALITY, Bytes(1)), Bytes{scaled(quality[0], 5)});
    EXPECT_EQ(Ask(OID_AIR_SIGNAL_LEVEL, Bytes(1)), Bytes{scaled(quality[1], 10)});
    // The rate reported is the highest the chip transmits with; 3 asks for every rate.
    for (const auto& [asked, expected_rate] :
         {std::pair{2, 2}, {4, 4}, {11, 11}, {22, 22}, {2, 2}, {3, 22}}) {
        Ask(OID_AIR_RATE, {static_cast<std::uint8_t>(asked), 0});
        Seconds(1);
        EXPECT_EQ(Ask(OID_AIR_CURRENT_RATE, Bytes(2)),
                  (Bytes{static_cast<std::uint8_t>(expected_rate), 0}))
            << asked;
    }
    const Bytes name = Ask(OID_AIR_FIRMWARE_NAME, Bytes(33));
    const std::string running = card->chip().RunningStation().name;
    EXPECT_EQ(std::string(name.begin(), name.end()),
              running.substr(0, running.find('.')) + std::string(1, '\0'));

    // Traffic the chip counted reaches the tallies block after the inquiry a tallies request
    // makes.
    Seconds(1);
    card->chip().tallies()[0] = 77;
    const Bytes before = Ask(OID_AIR_TALLIES, Bytes(176));
    Seconds(0.01);
    const Bytes tallies = Ask(OID_AIR_TALLIES, Bytes(176));
    ASSERT_EQ(tallies.size(), 176u);
    ASSERT_EQ(before.size(), 176u);
    EXPECT_EQ(le::Get32(tallies, 0), le::Get32(before, 0) + 77);
    for (std::size_t n = 0; n < 44; ++n)
        EXPECT_EQ(le::Get32(tallies, 4 * n), ctx()->connection.tallies[n]) << n;
    EXPECT_EQ(card->chip().tallies()[0], 0);  // reported, so the chip's counters were cleared
}

TEST_F(AirRoadTest, SetsThroughTheDeviceReachTheModel) {
    JoinWithDevice();
    // A MIB set changes the chip's record.
    Ask(OID_AIR_SET_MIB, Join(Join(Le32(0x02010102), Le32(0)), Join(Le32(2), {0xE8, 0x03})));
    EXPECT_EQ(*card->chip().ConfigWords(0xFC83), std::vector<std::uint16_t>{1000});
    // Aux memory written and read back through the open aux port.
    Ask(OID_AIR_AUX_PORT_ON, {});
    const Bytes data{0xDE, 0xAD, 0xBE, 0xEF};
    const Bytes block = Join(Join(Le32(0x00003000), {4, 0}), data);
    EXPECT_EQ(Ask(OID_AIR_SET_MEMORY, block).size(), 10u);
    const Bytes back = Ask(OID_AIR_GET_MEMORY, Join(Join(Le32(0x00003000), {4, 0}), Bytes(4)));
    EXPECT_EQ(Bytes(back.begin() + 6, back.end()), data);
    Ask(OID_AIR_AUX_PORT_OFF, {});
    // A flash write programs the model's flash.
    const Bytes image{1, 2, 3, 4, 5, 6, 7, 8};
    Ask(OID_AIR_FLASH_WRITE, Join(Join(Le32(0x00050000), {8, 0}), image));
    const auto& flash = card->chip().nonvolatile().flash;
    EXPECT_EQ(Bytes(flash.begin() + 0x50000, flash.begin() + 0x50008), image);
}

}  // namespace
}  // namespace airbench
