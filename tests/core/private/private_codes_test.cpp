// The private request codes as applications send them: every code as a query through the
// framework host (set codes travel on to the set handler), with its success case, its too-short
// case and its invalid-data case, checked against what the adapter model holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/private/private_oids.h"
#include "sim/adapter/chip/mac.h"
#include "tests/fixtures/request_fixture.h"

namespace reqtest {
namespace {

using namespace core;

Bytes U16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes Padded(Bytes b, std::size_t size) {
    b.resize(size, 0);
    return b;
}
// A memory transfer block: address, byte count, data.
Bytes Transfer(std::uint32_t address, std::uint16_t count, Bytes data = {}) {
    return Cat(Cat(U32(address), U16(count)), data);
}
std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

struct Case {
    const char* name;
    NDIS_OID oid;
    Bytes input;
    NDIS_STATUS status;
    ULONG bytes;  // written / read on success, needed on failure
    std::function<void(const ndis::RequestResult&)> check = nullptr;
};

class PrivateCodesTest : public RequestTest {
  protected:
    void Run(const std::vector<Case>& cases) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << " " << std::hex << k.oid);
            const ndis::RequestResult r = QueryWith(k.oid, k.input);
            EXPECT_EQ(r.status, k.status);
            if (k.status == NDIS_STATUS_SUCCESS) {
                EXPECT_EQ(r.bytes_done, k.bytes);
            } else {
                EXPECT_EQ(r.bytes_done, 0u);
            }
            if (k.status == NDIS_STATUS_BUFFER_TOO_SHORT) {
                EXPECT_EQ(r.bytes_needed, k.bytes);
            }
            if (k.check) k.check(r);
        }
    }
    std::vector<std::uint16_t> Config(std::uint16_t id) {
        const auto* words = card->chip().ConfigWords(id);
        return words != nullptr ? *words : std::vector<std::uint16_t>{};
    }
};

constexpr NDIS_STATUS kOk = NDIS_STATUS_SUCCESS;
constexpr NDIS_STATUS kShort = NDIS_STATUS_BUFFER_TOO_SHORT;
constexpr NDIS_STATUS kInvalid = NDIS_STATUS_INVALID_DATA;

TEST_F(PrivateCodesTest, RecordsCommandsAndVersions) {
    StartAdapter();
    const Bytes read_version = Padded({0, 0, 0x20, 0xFD}, 16);
    Run({
        {"record read", OID_AIR_CONFIG_RECORD, read_version, kOk, 12,
         [](const auto& r) {
             EXPECT_EQ(Get16(r.buffer, 0), 5);
             EXPECT_EQ(Get16(r.buffer, 2), 0xFD20);
             EXPECT_EQ(Get16(r.buffer, 12), 0);  // nothing past the record
         }},
        {"record read, get pair", OID_AIR_GET_RECORD, read_version, kOk, 12},
        {"record read without room for one word",
         OID_AIR_CONFIG_RECORD,
         {0, 0, 0x20, 0xFD, 0},
         kShort,
         6},
        {"record longer than the buffer", OID_AIR_CONFIG_RECORD, Padded({0, 0, 0xFF, 0xFF}, 8),
         kShort, 40},
        {"unknown record", OID_AIR_CONFIG_RECORD, Padded({0, 0, 0x34, 0xFE}, 8),
         NDIS_STATUS_FAILURE, 0, [](const auto& r) { EXPECT_EQ(r.bytes_needed, 0u); }},
        {"id of no record", OID_AIR_CONFIG_RECORD, Padded({0, 0, 0x34, 0x12}, 8), kInvalid, 0},
        {"record write",
         OID_AIR_SET_RECORD,
         {2, 0, 0x83, 0xFC, 0xF4, 0x01},
         kOk,
         6,
         [&](const auto&) { EXPECT_EQ(Config(0xFC83), std::vector<std::uint16_t>{500}); }},
        {"record write, one byte", OID_AIR_SET_RECORD, {2}, kShort, 2},
        {"record write of a bare length word", OID_AIR_SET_RECORD, {0, 0}, kInvalid, 2},
        {"record write, length word runs past",
         OID_AIR_SET_RECORD,
         {5, 0, 0x83, 0xFC, 1, 2},
         kShort,
         12},
        {"record write without an id", OID_AIR_SET_RECORD, {0, 0, 0x83, 0xFC}, kInvalid, 2},
        {"record write over a record buffer", OID_AIR_SET_RECORD,
         Padded({0x2C, 0x01, 0x83, 0xFC}, 602), kInvalid, 602},
        {"record write the chip refuses",
         OID_AIR_SET_RECORD,
         {2, 0, 0x82, 0xFC, 1, 0},
         NDIS_STATUS_FAILURE,
         6},
        {"command",
         OID_AIR_CHIP_COMMAND,
         {0x11, 0, 0x00, 0xF1, 0, 0, 0, 0},
         kOk,
         8,
         [](const auto& r) {
             EXPECT_EQ(Get16(r.buffer, 0), 0x0011);
             EXPECT_EQ(r.buffer, (Bytes{0x11, 0, 0, 0, 0, 0, 0, 0}));  // status and responses
         }},
        {"command block cut short", OID_AIR_CHIP_COMMAND, Bytes(7, 0), kShort, 8},
        {"command the chip does not know",
         OID_AIR_CHIP_COMMAND,
         {0x77, 0, 0, 0, 0, 0, 0, 0},
         NDIS_STATUS_FAILURE,
         0,
         [](const auto& r) { EXPECT_EQ(Get16(r.buffer, 0), 0x0277); }},  // status comes back
        {"interface version", OID_AIR_INTERFACE_VERSION, Bytes(4), kOk, 4,
         [](const auto& r) {
             EXPECT_EQ(r.buffer, (Bytes{1, 0, 1, 0}));
         }},
        {"interface version, 3 bytes", OID_AIR_INTERFACE_VERSION, Bytes(3), kShort, 4},
        {"firmware version", OID_AIR_FIRMWARE_VERSION, Bytes(4), kOk, 4,
         [&](const auto& r) { EXPECT_EQ(Get32(r.buffer, 0), ctx()->connection.firmware_version); }},
        {"firmware name", OID_AIR_FIRMWARE_NAME, Bytes(32, 0xEE), kOk, 9,
         [](const auto& r) {
             EXPECT_EQ(std::string(r.buffer.begin(), r.buffer.begin() + 9),
                       std::string("RF010800\0", 9));
         }},
        {"firmware name, no room for the zero", OID_AIR_FIRMWARE_NAME, Bytes(8), kShort, 9},
        {"build date", OID_AIR_GET_BUILD_DATE, Bytes(11), kOk, 11,
         [](const auto& r) {
             EXPECT_EQ(std::string(r.buffer.begin(), r.buffer.end()), "Oct 17 2003");
         }},
        {"build date, 10 bytes", OID_AIR_GET_BUILD_DATE, Bytes(10), kShort, 11},
        {"serial number", OID_AIR_GET_SERIAL_NUMBER, Bytes(12), kOk, 12,
         [](const auto& r) {
             EXPECT_EQ(std::string(r.buffer.begin(), r.buffer.end()), "VL0000000001");
         }},
        {"serial number, 11 bytes", OID_AIR_GET_SERIAL_NUMBER, Bytes(11), kShort, 12},
        {"status zero", OID_AIR_STATUS_ZERO, Bytes(4, 0xEE), kOk, 4,
         [](const auto& r) { EXPECT_EQ(Get32(r.buffer, 0), 0u); }},
        {"status empty", OID_AIR_STATUS_EMPTY, Bytes(4, 0xEE), kOk, 0,
         [](const auto& r) { EXPECT_EQ(r.buffer, Bytes(4, 0xEE)); }},
        {"status empty, 3 bytes", OID_AIR_STATUS_EMPTY, Bytes(3), kShort, 4},
        {"flag one", OID_AIR_GET_FLAG_ONE, Bytes(4), kOk, 4,
         [](const auto& r) { EXPECT_EQ(Get32(r.buffer, 0), 1u); }},
        {"flag zero", OID_AIR_GET_FLAG_ZERO, Bytes(4, 0xEE), kOk, 4},
        {"registers", OID_AIR_REGISTERS, Bytes(54), kOk, 54,
         [](const auto& r) { EXPECT_EQ(Get16(r.buffer, 2 * 24), 0x1F); }},  // running image
        {"registers, 53 bytes", OID_AIR_REGISTERS, Bytes(53), kShort, 54},
        {"library memory code", 0xFF020201, Bytes(4), NDIS_STATUS_INVALID_OID, 0},
        {"library event code", 0xFF020402, Bytes(4), NDIS_STATUS_INVALID_OID, 0},
    });
    // A get code of the configuration group sent as a set is no request the driver knows.
    for (const NDIS_OID get : {OID_AIR_GET_RECORD, OID_AIR_GET_TALLIES, OID_AIR_GET_RATE_MASK})
        EXPECT_EQ(Set(get, Bytes(8)).status, NDIS_STATUS_INVALID_OID) << std::hex << get;
}

TEST_F(PrivateCodesTest, ChipMemoryProductionDataAndFlash) {
    StartAdapter();
    const Bytes data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    Run({
        {"aux port on",
         OID_AIR_AUX_PORT_ON,
         {},
         kOk,
         0,
         [&](const auto&) { EXPECT_TRUE(card->chip().AuxOpen()); }},
        {"write", OID_AIR_SET_MEMORY, Transfer(0x00002000, 6, data), kOk, 12},
        {"read back", OID_AIR_GET_MEMORY, Transfer(0x00002000, 6, Bytes(6)), kOk, 12,
         [&](const auto& r) { EXPECT_EQ(Bytes(r.buffer.begin() + 6, r.buffer.end()), data); }},
        {"odd read gives the bytes asked for", OID_AIR_AUX_MEMORY,
         Transfer(0x00002000, 3, Bytes(4, 0xEE)), kOk, 9,
         [&](const auto& r) {
             EXPECT_EQ(Bytes(r.buffer.begin() + 6, r.buffer.end()),
                       (Bytes{0x11, 0x22, 0x33, 0xEE}));
         }},
        {"second space", OID_AIR_AUX_MEMORY_WRITE, Transfer(0x80000100, 2, {0xAB, 0xCD}), kOk, 8,
         [&](const auto&) {
             const ndis::RequestResult r =
                 QueryWith(OID_AIR_AUX_MEMORY, Transfer(0x80000100, 2, Bytes(2)));
             EXPECT_EQ(Get16(r.buffer, 6), 0xCDAB);
             EXPECT_EQ(Get16(QueryWith(OID_AIR_AUX_MEMORY, Transfer(0x100, 2, Bytes(2))).buffer, 6),
                       card->chip().memory().Read16(0x100));
         }},
        {"header cut short", OID_AIR_AUX_MEMORY, Bytes(5), kShort, 6},
        {"count past the buffer", OID_AIR_AUX_MEMORY, Transfer(0x2000, 7, Bytes(6)), kShort, 13},
        {"count past the limit", OID_AIR_AUX_MEMORY, Transfer(0x2000, 4096, Bytes(4096)), kShort,
         4102},
        {"odd write", OID_AIR_SET_MEMORY, Transfer(0x2000, 3, {1, 2, 3}), kInvalid, 9},
        {"aux port off",
         OID_AIR_AUX_PORT_OFF,
         {},
         kOk,
         0,
         [&](const auto&) { EXPECT_FALSE(card->chip().AuxOpen()); }},
        {"production data", OID_AIR_PRODUCTION_DATA, Bytes(10), kOk, 10,
         [&](const auto& r) {
             const auto& area = card->chip().nonvolatile().production_data;
             EXPECT_EQ(r.buffer, Bytes(area.begin(), area.begin() + 10));
         }},
        {"production data, at most the area", OID_AIR_GET_PRODUCTION_DATA, Bytes(1100, 0xEE), kOk,
         1024, [](const auto& r) { EXPECT_EQ(r.buffer[1024], 0xEE); }},
        {"production data write",
         OID_AIR_SET_PRODUCTION_DATA,
         {0xA1, 0xA2, 0xA3, 0xA4},
         kOk,
         4,
         [&](const auto&) {
             const auto& area = card->chip().nonvolatile().production_data;
             EXPECT_EQ(Bytes(area.begin(), area.begin() + 4), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
         }},
        {"production data write, half a word", OID_AIR_SET_PRODUCTION_DATA, {1, 2, 3}, kInvalid, 3},
        {"flash", OID_AIR_FLASH_WRITE, Transfer(0x00040000, 5, {9, 8, 7, 6, 5}), kOk, 11,
         [&](const auto&) {
             const auto& flash = card->chip().nonvolatile().flash;
             EXPECT_EQ(Bytes(flash.begin() + 0x40000, flash.begin() + 0x40006),
                       (Bytes{9, 8, 7, 6, 5, 0xFF}));
         }},
        {"flash, nothing", OID_AIR_FLASH_WRITE, Transfer(0x40000, 0), kInvalid, 6},
        {"flash, count past the buffer", OID_AIR_FLASH_WRITE, Transfer(0x40000, 8, Bytes(4)),
         kShort, 14},
        {"flash, its last word", OID_AIR_FLASH_WRITE, Transfer(0x7FFFE, 2, {1, 2}), kOk, 8,
         [&](const auto&) {
             const auto& flash = card->chip().nonvolatile().flash;
             EXPECT_EQ(Bytes(flash.end() - 2, flash.end()), (Bytes{1, 2}));
         }},
        {"flash past its end", OID_AIR_FLASH_WRITE, Transfer(0x7FFFF, 2, {1, 2}),
         NDIS_STATUS_FAILURE, 8},
    });
}

// The aux port is the application's to open and close (its own two codes): a memory transfer
// sent while it is closed goes to the chip as asked, and the chip moves nothing. The driver opens
// nothing behind the application's back, and the chip names the access as the caller's.
TEST_F(PrivateCodesTest, MemoryThroughAClosedAuxPortGoesAsAsked) {
    StartAdapter();
    expected_chip_faults = &sim::adapter::Anomalies::wrong_state;
    ASSERT_FALSE(card->chip().AuxOpen());
    const std::uint16_t before = card->chip().memory().Read16(0x2000);
    EXPECT_EQ(Set(OID_AIR_SET_MEMORY, Transfer(0x2000, 6, Bytes(6, 0x5A))).status, kOk);
    EXPECT_EQ(QueryWith(OID_AIR_GET_MEMORY, Transfer(0x2000, 6, Bytes(6))).status, kOk);
    EXPECT_FALSE(card->chip().AuxOpen());
    EXPECT_EQ(card->chip().memory().Read16(0x2000), before);
}

TEST_F(PrivateCodesTest, SettingsAndTheirGetPairs) {
    StartAdapter();
    core::AdapterContext* a = ctx();
    Run({
        {"network mode", OID_AIR_NETWORK_MODE, Bytes(1), kOk, 1,
         [](const auto& r) { EXPECT_EQ(r.buffer[0], 1); }},
        {"ad hoc",
         OID_AIR_SET_NETWORK_MODE,
         {0},
         kOk,
         1,
         [&](const auto&) { EXPECT_EQ(a->params.port_type, 0u); }},
        {"any other mode is the pseudo ad hoc port",
         OID_AIR_SET_NETWORK_MODE,
         {7},
         kOk,
         1,
         [&](const auto&) {
             EXPECT_EQ(a->params.port_type, 3u);
             EXPECT_EQ(a->params.NetworkType, 7);
         }},
        {"network mode, nothing", OID_AIR_SET_NETWORK_MODE, {}, kShort, 1},
        {"back to infrastructure", OID_AIR_SET_NETWORK_MODE, {1}, kOk, 1},
        {"encryption 104-bit",
         OID_AIR_SET_ENCRYPTION,
         {0x06},
         kOk,
         1,
         [&](const auto&) {
             EXPECT_EQ(a->params.WepReq, 6);
             EXPECT_EQ(a->params.exclude_unencrypted, 1);
             EXPECT_EQ(a->params.key_length, 13);
         }},
        {"encryption level", OID_AIR_ENCRYPTION, Bytes(1), kOk, 1,
         [](const auto& r) { EXPECT_EQ(r.buffer[0], 0x06); }},
        {"encryption off",
         OID_AIR_SET_ENCRYPTION,
         {0},
         kOk,
         1,
         [&](const auto&) { EXPECT_EQ(a->params.exclude_unencrypted, 0); }},
        {"encryption level off", OID_AIR_GET_ENCRYPTION, Bytes(1, 0xEE), kOk, 1,
         [](const auto& r) { EXPECT_EQ(r.buffer[0], 0); }},
        {"encryption, nothing", OID_AIR_SET_ENCRYPTION, {}, kShort, 1},
        {"rate 11",
         OID_AIR_RATE,
         {11, 0},
         kOk,
         2,
         [&](const auto&) { EXPECT_EQ(Config(0xFC84), std::vector<std::uint16_t>{4}); }},
        {"rate 22",
         OID_AIR_RATE,
         {22, 0},
         kOk,
         2,
         [&](const auto&) { EXPECT_EQ(Config(0xFC84), std::vector<std::uint16_t>{8}); }},
        {"rate 2",
         OID_AIR_RATE,
         {2, 0},
         kOk,
         2,
         [&](const auto&) { EXPECT_EQ(Config(0xFC84), std::vector<std::uint16_t>{1}); }},
        {"current rate", OID_AIR_CURRENT_RATE, Bytes(2), kOk, 2},
        {"rate 3 means every rate",
         OID_AIR_RATE,
         {3, 0},
         kOk,
         2,
         [&](const auto&) { EXPECT_EQ(a->params.TxRate, 15u); }},
        {"rate, one byte", OID_AIR_RATE, {11}, kShort, 2},
        {"rate mask",
         OID_AIR_SET_RATE_MASK,
         {2, 0},
         kOk,
         2,
         [&](const auto&) { EXPECT_EQ(Config(0xFCB4), std::vector<std::uint16_t>{2}); }},
        {"rate mask the chip refuses", OID_AIR_SET_RATE_MASK, {0x20, 0}, NDIS_STATUS_FAILURE, 2},
        {"rate mask read", OID_AIR_RATE_MASK, Bytes(2), kOk, 2,
         [&](const auto& r) {
             EXPECT_EQ(Get16(r.buffer, 0), card->chip().mac().CurrentRateMask());
         }},
        {"rate mask, one byte", OID_AIR_SET_RATE_MASK, {2}, kShort, 2},
        {"channel",
         OID_AIR_SET_CHANNEL,
         {3},
         kOk,
         1,
         [&](const auto&) { EXPECT_EQ(a->params.DSChannel, 3u); }},
        {"channel outside the mask", OID_AIR_SET_CHANNEL, {12}, kInvalid, 1},
        {"channel, nothing", OID_AIR_SET_CHANNEL, {}, kShort, 1},
        {"frequency", OID_AIR_SET_FREQUENCY, U32(2437000), kOk, 4,
         [&](const auto&) { EXPECT_EQ(a->params.DSChannel, 6u); }},
        {"frequency between channels", OID_AIR_SET_FREQUENCY, U32(2437001), kInvalid, 4},
        {"frequency, 3 bytes", OID_AIR_SET_FREQUENCY, {1, 2, 3}, kShort, 4},
        {"chip's channel", OID_AIR_GET_CHANNEL, Bytes(1), kOk, 1,
         [&](const auto& r) { EXPECT_EQ(r.buffer[0], card->chip().mac().CurrentChannel()); }},
        {"chip's frequency", OID_AIR_GET_FREQUENCY, Bytes(4), kOk, 4},
        {"power mode",
         OID_AIR_SET_POWER_MODE,
         {2},
         kOk,
         1,
         [&](const auto&) { EXPECT_EQ(Config(0xFC09), std::vector<std::uint16_t>{1}); }},
        {"power mode read", OID_AIR_GET_POWER_MODE, Bytes(1), kOk, 1,
         [](const auto& r) { EXPECT_EQ(r.buffer[0], 2); }},
        {"power mode 4", OID_AIR_SET_POWER_MODE, {4}, kInvalid, 1},
        {"power mode 0", OID_AIR_SET_POWER_MODE, {0}, kInvalid, 1},
        {"monitor flags", OID_AIR_SET_MONITOR_FLAGS, U32(5), kOk, 4,
         [&](const auto&) { EXPECT_EQ(a->params.MonitorModeFlags, 5u); }},
        {"monitor flags read", OID_AIR_GET_MONITOR_FLAGS, Bytes(4), kOk, 4,
         [](const auto& r) { EXPECT_EQ(Get32(r.buffer, 0), 5u); }},
        {"monitor flags, 3 bytes", OID_AIR_SET_MONITOR_FLAGS, {1, 0, 0}, kShort, 4},
        {"channel mask", OID_AIR_GET_CHANNEL_MASK, Bytes(2), kOk, 2,
         [](const auto& r) { EXPECT_EQ(Get16(r.buffer, 0), 0x7FF); }},
        {"channel frequencies", OID_AIR_CHANNEL_FREQUENCIES, Bytes(48, 0xEE), kOk, 44,
         [](const auto& r) {
             EXPECT_EQ(Get32(r.buffer, 0), 2412000u);
             EXPECT_EQ(Get32(r.buffer, 40), 2462000u);
             EXPECT_EQ(r.buffer[44], 0xEE);
         }},
        {"channel frequencies, one short", OID_AIR_CHANNEL_FREQUENCIES, Bytes(40), kShort, 44},
        {"link state", OID_AIR_LINK_STATE, Bytes(2), kOk, 2,
         [&](const auto& r) { EXPECT_EQ(Get16(r.buffer, 0), a->link_state); }},
        {"current bssid", OID_AIR_CURRENT_BSSID, Bytes(6, 0xEE), kOk, 6},
        {"current bssid, 5 bytes", OID_AIR_CURRENT_BSSID, Bytes(5), kShort, 6},
        {"link quality", OID_AIR_LINK_QUALITY, Bytes(1), kOk, 1},
        {"signal level", OID_AIR_SIGNAL_LEVEL, Bytes(1), kOk, 1},
        {"tallies", OID_AIR_TALLIES, Bytes(176), kOk, 176},
        {"tallies, get pair", OID_AIR_GET_TALLIES, Bytes(180), kOk, 176},
        {"tallies, 175 bytes", OID_AIR_TALLIES, Bytes(175), kShort, 176},
        {"encrypted receive without WEP", OID_AIR_GET_ENCRYPTED_RX, Bytes(4), kOk, 4,
         [](const auto& r) { EXPECT_EQ(Get32(r.buffer, 0), 1u); }},
        {"block access",
         OID_AIR_BLOCK_ACCESS,
         {},
         kOk,
         0,
         [&](const auto&) { EXPECT_EQ(a->access_gate & 0x07, 0x07); }},
        {"records are closed", OID_AIR_CONFIG_RECORD, Padded({0, 0, 0x20, 0xFD}, 16),
         NDIS_STATUS_FAILURE, 0},
        {"unblock access",
         OID_AIR_UNBLOCK_ACCESS,
         {},
         kOk,
         0,
         [&](const auto&) { EXPECT_EQ(a->access_gate & 0x07, 0); }},
    });
    // The current BSSID only reads.
    EXPECT_EQ(Set(OID_AIR_CURRENT_BSSID, Bytes(6)).status, NDIS_STATUS_NOT_SUPPORTED);
    // Link quality and signal level come from an access point only.
    a->params.port_type = 0;
    EXPECT_EQ(QueryWith(OID_AIR_LINK_QUALITY, Bytes(1)).status, kInvalid);
    EXPECT_EQ(QueryWith(OID_AIR_SIGNAL_LEVEL, Bytes(1)).status, kInvalid);
}

TEST_F(PrivateCodesTest, ChannelFrequenciesListTheFourteenChannelsAtMost) {
    StartAdapter(8, 0xFFFF);  // bits above channel 14 name no channel
    const ndis::RequestResult r = QueryWith(OID_AIR_CHANNEL_FREQUENCIES, Bytes(64, 0xEE));
    ASSERT_EQ(r.status, kOk);
    ASSERT_EQ(r.bytes_done, 56u);
    EXPECT_EQ(Get32(r.buffer, 52), 2484000u);
    EXPECT_EQ(r.buffer[56], 0xEE);
}

TEST_F(PrivateCodesTest, RadioAndReconnect) {
    StartAdapter();
    core::AdapterContext* a = ctx();
    Run({
        {"radio", OID_AIR_GET_RADIO, Bytes(4), kOk, 4,
         [](const auto& r) { EXPECT_EQ(Get32(r.buffer, 0), 1u); }},
        {"radio 5 while on changes nothing", OID_AIR_SET_RADIO, U32(5), kOk, 4,
         [&](const auto&) { EXPECT_EQ(a->params.EnableRadio, 1u); }},
        {"radio, 3 bytes", OID_AIR_SET_RADIO, {0, 0, 0}, kShort, 4},
        {"radio off", OID_AIR_SET_RADIO, U32(0), kOk, 4,
         [&](const auto&) {
             EXPECT_EQ(a->params.EnableRadio, 0u);
             EXPECT_EQ(a->link_state, 0);
             EXPECT_FALSE(card->chip().mac().enabled());
             EXPECT_NE(a->access_gate & core::kGateDataPath, 0);
         }},
        {"radio on", OID_AIR_SET_RADIO, U32(1), kOk, 4,
         [&](const auto&) {
             EXPECT_EQ(a->params.EnableRadio, 1u);
             EXPECT_EQ(a->StepMarker, 0x116u);
             EXPECT_TRUE(card->chip().mac().enabled());
         }},
        {"reconnect",
         OID_AIR_RECONNECT,
         {},
         kOk,
         0,
         [&](const auto&) {
             EXPECT_EQ(a->StepMarker, 0x116u);
             EXPECT_TRUE(card->chip().mac().enabled());
         }},
        {"radio off again", OID_AIR_SET_RADIO, U32(0), kOk, 4},
        {"reconnect with the radio off drops the link and brings nothing up",
         OID_AIR_RECONNECT,
         {},
         kOk,
         0,
         [&](const auto&) {
             EXPECT_EQ(a->link_state, 0);
             EXPECT_FALSE(card->chip().mac().enabled());
         }},
    });
}

TEST_F(PrivateCodesTest, MibItems) {
    SetString("SSID", "abc");
    StartAdapter();
    core::AdapterContext* a = ctx();
    auto item = [](std::uint32_t id, Bytes data, std::uint32_t length) {
        return Cat(Cat(Cat(U32(id), U32(0xEEEEEEEE)), U32(length)), data);
    };
    auto get = [&](std::uint32_t id, std::size_t room) { return item(id, Bytes(room, 0xEE), 0); };
    auto result_ok = [](std::uint32_t length, Bytes data) {
        return [=](const ndis::RequestResult& r) {
            EXPECT_EQ(Get32(r.buffer, 4), 0u);
            EXPECT_EQ(Get32(r.buffer, 8), length);
            EXPECT_EQ(Bytes(r.buffer.begin() + 12, r.buffer.begin() + 12 + data.size()), data);
        };
    };
    auto result_failed = [](const ndis::RequestResult& r) {
        EXPECT_EQ(Get32(r.buffer, 4), 1u);
        EXPECT_EQ(Get32(r.buffer, 8), 0u);
    };
    Run({
        {"ssid", OID_AIR_MIB, get(0x01010109, 4), kOk, 15, result_ok(3, {'a', 'b', 'c'})},
        {"ssid without room", OID_AIR_MIB, get(0x01010109, 0), kShort, 15, result_failed},
        {"header cut short", OID_AIR_GET_MIB, Bytes(11), kShort, 12},
        {"privacy implemented", OID_AIR_GET_MIB, get(0x01010107, 1), kOk, 13, result_ok(1, {1})},
        {"bss type", OID_AIR_MIB, get(0x0101010A, 1), kOk, 13, result_ok(1, {1})},
        {"rts threshold", OID_AIR_MIB, get(0x02010102, 2), kOk, 14,
         result_ok(2, U16(static_cast<std::uint16_t>(a->params.RTSThresh)))},
        {"phy type", OID_AIR_MIB, get(0x04010101, 1), kOk, 13,
         result_ok(1, {a->connection.phy_type})},

        {"unknown item", OID_AIR_MIB, get(0x01010101, 4), kInvalid, 12, result_failed},
        {"key value cannot be read", OID_AIR_MIB, get(0x01030102, 13), kInvalid, 12, result_failed},
        {"set power mode", OID_AIR_SET_MIB, item(0x01010108, {2}, 1), kOk, 13,
         [&](const auto& r) {
             EXPECT_EQ(Get32(r.buffer, 4), 0u);
             EXPECT_EQ(Config(0xFC09), std::vector<std::uint16_t>{1});
         }},
        {"power mode 0", OID_AIR_SET_MIB, item(0x01010108, {0}, 1), kInvalid, 13, result_failed},
        {"power mode without data", OID_AIR_SET_MIB, item(0x01010108, {}, 0), kShort, 13},
        {"set ssid", OID_AIR_SET_MIB, item(0x01010109, {'w', 'x', 'y', 'z'}, 4), kOk, 16,
         [&](const auto&) {
             EXPECT_EQ(std::string(static_cast<const char*>(a->params.SSID.Buffer)), "wxyz");
         }},
        {"ssid of 33", OID_AIR_SET_MIB, item(0x01010109, Bytes(33, 'x'), 33), kShort, 44},
        {"length lies", OID_AIR_SET_MIB, item(0x01010109, {'w'}, 1000), kShort, 1012,
         result_failed},
        {"length wraps", OID_AIR_SET_MIB, item(0x02010102, {1, 2}, 0xFFFFFFF8u), kShort,
         0xFFFFFFFFu},
        {"length reaching 2^32", OID_AIR_SET_MIB, item(0x02010102, {1, 2}, 0xFFFFFFF4u), kShort,
         0xFFFFFFFFu},
        {"rts", OID_AIR_SET_MIB, item(0x02010102, U16(700), 2), kOk, 14,
         [&](const auto&) { EXPECT_EQ(Config(0xFC83), std::vector<std::uint16_t>{700}); }},
        {"fragmentation the chip refuses", OID_AIR_SET_MIB, item(0x02010105, U16(10), 2),
         NDIS_STATUS_FAILURE, 14, result_failed},
        {"key index", OID_AIR_SET_MIB, item(0x01030101, {3}, 1), kOk, 13,
         [&](const auto&) { EXPECT_EQ(a->connection.key_cursor, 2); }},
        {"key index 0", OID_AIR_SET_MIB, item(0x01030101, {0}, 1), kInvalid, 13},
        {"key index 5", OID_AIR_SET_MIB, item(0x01030101, {5}, 1), kInvalid, 13},
        {"key value", OID_AIR_SET_MIB, item(0x01030102, {1, 2, 3, 4, 5}, 5), kOk, 17,
         [&](const auto&) { EXPECT_EQ(Config(0xFC26).size(), 3u); }},
        {"key value of 6", OID_AIR_SET_MIB, item(0x01030102, Bytes(6, 1), 6), kShort,
         12u + a->params.key_length},
        {"key index read", OID_AIR_MIB, get(0x01030101, 1), kOk, 13, result_ok(1, {3})},
        {"transmit key", OID_AIR_SET_MIB, item(0x01050102, {2}, 1), kOk, 13,
         [&](const auto&) { EXPECT_EQ(Config(0xFC23), std::vector<std::uint16_t>{1}); }},
        {"transmit key 0", OID_AIR_SET_MIB, item(0x01050102, {0}, 1), kInvalid, 13},
        {"privacy invoked", OID_AIR_SET_MIB, item(0x01050101, {1}, 1), kOk, 13,
         [&](const auto&) { EXPECT_EQ(Config(0xFC28)[0] & 1, 1); }},
        {"channel", OID_AIR_SET_MIB, item(0x04050101, {4}, 1), kOk, 13,
         [&](const auto&) { EXPECT_EQ(a->params.DSChannel, 4u); }},
        {"channel 15", OID_AIR_SET_MIB, item(0x04050101, {15}, 1), kInvalid, 13},
        {"read-only item", OID_AIR_SET_MIB, item(0x01010107, {1}, 1), kInvalid, 13},
    });
    // The four tallies, each after an inquiry.
    const ULONG tallies[4] = {3, 4, 13, 14};
    for (ULONG n = 0; n < 4; ++n) a->connection.tallies[tallies[n]] = 0x1000 + n;
    for (ULONG n = 0; n < 4; ++n) {
        const auto inquiries = card->chip().CommandsWritten(0x0011);
        const ndis::RequestResult r = QueryWith(OID_AIR_MIB, get(0x02020110 + n, 4));
        EXPECT_EQ(r.status, kOk);
        EXPECT_EQ(Get32(r.buffer, 12), 0x1000 + n);
        EXPECT_EQ(card->chip().CommandsWritten(0x0011), inquiries + 1);
    }
    // Without WEP the privacy tables are not there.
    a->connection.privacy_capable = 0;
    Run({
        {"privacy table get", OID_AIR_MIB, get(0x01050101, 1), NDIS_STATUS_NOT_SUPPORTED, 12,
         result_failed},
        {"privacy table set", OID_AIR_SET_MIB, item(0x01030101, {1}, 1), NDIS_STATUS_NOT_SUPPORTED,
         13, result_failed},
    });
}

// Every private code with buffers of hostile lengths and contents: whatever the answer, nothing
// is read or written outside the buffer (the sanitizers and the host's guard bytes see to it).
TEST_F(PrivateCodesTest, HostileBuffersStayInsideTheBuffer) {
    StartAdapter();
    std::vector<NDIS_OID> codes;
    for (NDIS_OID base : {0xFF010180u, 0xFF020180u, 0xFF030000u}) {
        for (NDIS_OID n = 0; n < 0x30; ++n) codes.push_back(base + n);
    }
    for (NDIS_OID extra : {0xFF020101u, 0xFF020102u, 0xFF030101u, 0xFF030211u})
        codes.push_back(extra);
    const ULONG lengths[] = {0, 1, 2, 3, 5, 6, 7, 8, 11, 12, 13, 53, 175, 1023, 1025, 4096, 4103};
    int answered = 0;
    int refused = 0;
    for (NDIS_OID oid : codes) {
        // Chip commands could reset or stop the chip; they are covered above.
        if (oid == OID_AIR_CHIP_COMMAND || oid == OID_AIR_SET_RADIO || oid == OID_AIR_RECONNECT)
            continue;
        for (ULONG length : lengths) {
            for (const int fill : {0x00, 0xFF, 0x07}) {
                SCOPED_TRACE(testing::Message() << std::hex << oid << " " << std::dec << length);
                const ndis::RequestResult r =
                    QueryWith(oid, Bytes(length, static_cast<std::uint8_t>(fill)));
                EXPECT_NE(r.status, NDIS_STATUS_PENDING);
                if (r.status == NDIS_STATUS_SUCCESS) ++answered;
                if (r.status == NDIS_STATUS_ADAPTER_NOT_READY) ++refused;
                EXPECT_LE(r.bytes_done, length);
                EXPECT_EQ(r.buffer.size(), length);
            }
        }
    }
    EXPECT_GT(answered, 500);  // the handlers were reached, not turned away
    EXPECT_EQ(refused, 0);
}

}  // namespace
}  // namespace reqtest
