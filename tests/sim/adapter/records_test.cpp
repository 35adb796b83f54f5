// Records: identity and status records, configuration records with the ranges the firmware
// refuses, and what each firmware generation knows.
#include <gtest/gtest.h>

#include "tests/sim/adapter/register_host.h"

namespace adapter_test {
namespace {

// Sets level and minor to the same number, so a record showing 11 does not by itself tell which of
// the two it came from. Other options keep their defaults.
AdapterOptions WithLevel(std::uint16_t level) {
    AdapterOptions o;
    o.chip.station.level = level;
    o.chip.station.minor = level;
    return o;
}

TEST(AdapterRecords, IdentityAndVersionRecordsDescribeTheRunningFirmware) {
    vm::Machine m;
    AdapterOptions o = WithLevel(11);
    o.chip.serial = "VL2002ABCDEF";
    o.chip.station.patch = 3;
    o.chip.station.name = "ru010711.hex";
    Adapter a(m, o);
    Host h(m, a);
    EXPECT_EQ(*h.ReadRecord(kRecordPrimaryRange), (std::vector<std::uint16_t>{0, 3, 4, 4, 5}));
    EXPECT_EQ(h.ReadRecord(kRecordStationRange)->at(4), 11);  // the firmware level
    EXPECT_EQ(*h.ReadRecord(kRecordStationIdentity), (std::vector<std::uint16_t>{0x1F, 6, 1, 11}));
    EXPECT_EQ(*h.ReadRecord(kRecordPatchLevel), (std::vector<std::uint16_t>{0, 3}));
    // Copied out of the optional, since the temporary returned by ReadRecord is gone after this
    // statement.
    auto name = *h.ReadRecord(kRecordFirmwareName);
    ASSERT_NE(name.at(0), 0);
    EXPECT_EQ(name.at(1), 0);  // the name starts after the first zero word
    EXPECT_EQ(name.at(2), 'r' | 'u' << 8);
    auto serial = *h.ReadRecord(kRecordSerialNumber);
    // Twelve characters, two to a word with the first in the low byte, make six words. The check
    // also guards the index 5 below.
    ASSERT_EQ(serial.size(), 6u);
    EXPECT_EQ(serial[0], 'V' | 'L' << 8);
    EXPECT_EQ(serial[5], 'E' | 'F' << 8);
    // 0x7FF has eleven bits set, one for each of channels 1 to 11.
    EXPECT_EQ(*h.ReadRecord(kRecordChannelMask), std::vector<std::uint16_t>{0x7FF});
    EXPECT_EQ(h.ReadRecord(kRecordProductionLocation)->at(2), 1);
    // Tests one bit and leaves the rest of the word open.
    EXPECT_EQ(h.ReadRecord(kRecordSleepCapability)->at(0) & 0x80, 0x80);
    auto address = *h.ReadRecord(kRecordStationAddress);
    // The default address 02 56 4C 00 00 01 in low-byte-first words.
    EXPECT_EQ(address, (std::vector<std::uint16_t>{0x5602, 0x004C, 0x0100}));
}

// One record write and its expected outcome. The data excludes the length and id words, which
// WriteRecord puts in front.
struct WriteCase {
    std::uint16_t id;
    std::vector<std::uint16_t> data;
    bool accepted;
};

class AdapterConfigRanges : public ::testing::TestWithParam<WriteCase> {};

TEST_P(AdapterConfigRanges, ChipRefusesWhatIsOutOfRange) {
    vm::Machine m;
    // Level 12 is the one at which FirmwareLevelGatesRecords finds each gated record accepted, so
    // a refusal here comes from the value or its length and not from the firmware level.
    AdapterOptions o = WithLevel(12);
    // Fixes the channel list to 1 to 11, on which the cases for channels 11 and 12 depend.
    o.chip.channel_mask = 0x7FF;
    Adapter a(m, o);
    Host h(m, a);
    const WriteCase& c = GetParam();
    Cmd w = h.WriteRecord(c.id, c.data);
    // Must come first: a command that timed out leaves status at 0, which would read as accepted
    // below.
    ASSERT_TRUE(w.completed);
    EXPECT_EQ(w.Result() == 0, c.accepted) << std::hex << c.id << " status " << w.status;
    // The four default key records are left out of the read-back; for them the status of the write
    // is the whole check.
    if (c.accepted && (c.id < kRecordDefaultKey0 || c.id > kRecordDefaultKey0 + 3)) {
        // Compares length as well as content, so a chip that padded, cut or clamped an accepted
        // value would fail here.
        EXPECT_EQ(*h.ReadRecord(c.id), c.data);
    }
}

// Many cases sit on either side of a limit, such as 2432 accepted as a fragmentation threshold and
// 2433 refused as an RTS threshold. Station address 0x6001 has first byte 0x01, whose lowest bit
// marks a group address, while 0x6002 starts with 0x02 and passes. Keys fit in 3 words (5 bytes
// and a pad) or 7 words (13 bytes and a pad), so 2 words are refused. The WPA element is a byte
// count followed by its bytes: 4, then DD 02 00 00.
INSTANTIATE_TEST_SUITE_P(
    Adapter, AdapterConfigRanges,
    ::testing::Values(
        WriteCase{kRecordPortType, {1}, true}, WriteCase{kRecordPortType, {2}, false},
        WriteCase{kRecordPortType, {4}, false}, WriteCase{kRecordOwnChannel, {11}, true},
        WriteCase{kRecordOwnChannel, {12}, false},  // not in the channel list
        WriteCase{kRecordOwnChannel, {0}, false}, WriteCase{kRecordApDensity, {0}, false},
        WriteCase{kRecordMaxDataLength, {1528}, true},
        WriteCase{kRecordFragThreshold, {2432}, true},
        WriteCase{kRecordFragThreshold, {255}, false},
        WriteCase{kRecordRtsThreshold, {2433}, false}, WriteCase{kRecordTxRate, {0}, false},
        WriteCase{kRecordTxRate, {15}, true}, WriteCase{kRecordAuthType, {3}, true},
        WriteCase{kRecordAuthType, {4}, false}, WriteCase{kRecordBeaconPeriod, {0}, false},
        WriteCase{kRecordStationAddress, {0x6001, 0x001D, 0x0100}, false},
        WriteCase{kRecordStationAddress, {0x6002, 0x001D, 0x0100}, true},
        WriteCase{kRecordDesiredSsid, Host::Text("net"), true},
        WriteCase{kRecordDesiredSsid, {33, 0}, false},
        // Fixed lengths: one word for scalars, a count and 32 bytes for names.
        WriteCase{kRecordPortType, {1, 0}, false}, WriteCase{kRecordTxRate, {}, false},
        WriteCase{kRecordDesiredSsid, {3, 0x656E, 0x0074}, false},
        WriteCase{kRecordStationName, Host::Text("name"), true},
        WriteCase{kRecordStationName, Host::Text("name", 18), false},
        WriteCase{kRecordOwnSsid, Host::Text("net", 16), false},
        WriteCase{kRecordDefaultKey0, {0x0201, 0x0403, 0x0005}, true},
        WriteCase{kRecordDefaultKey0 + 3, {1, 2, 3, 4, 5, 6, 7}, true},
        WriteCase{kRecordDefaultKey0 + 1, {1, 2}, false}, WriteCase{kRecordWpaElement, {0}, true},
        WriteCase{kRecordWpaElement, {4, 0x02DD, 0x0000}, true},
        WriteCase{kRecordWpaElement, {4, 0x02DE, 0x0000}, false},
        WriteCase{kRecordWpaElement, {24, 0x16DD}, false},  // longer than sent
        WriteCase{kRecordDwellTime, {2001}, false}, WriteCase{kRecord11dMode, {2}, true},
        WriteCase{kRecordHostScan, {0x0000, 2}, false},
        WriteCase{kRecordIdentity, {1, 1, 1, 0}, false}, WriteCase{0xFC99, {1}, false}));

TEST(AdapterRecords, FirmwareLevelGatesRecords) {
    // What one firmware level accepts. The rssi flag stands for two records, signal strength and
    // authentication used, which appear together.
    struct Gate {
        std::uint16_t level;
        bool wpa, rssi, dwell, dot11d;
    };
    // Support grows with the level: 9 has the WPA element and the rssi pair, 10 adds dwell time,
    // 11 adds nothing here and 12 adds 802.11d. Levels 7 and 8 are not tried, so the table does
    // not pin where the first step falls.
    for (const Gate& g : {Gate{6, false, false, false, false}, Gate{9, true, true, false, false},
                          Gate{10, true, true, true, false}, Gate{11, true, true, true, false},
                          Gate{12, true, true, true, true}}) {
        // A new machine for each level, because the level is handed over when the adapter is
        // constructed and each adapter uses the same default ports.
        vm::Machine m;
        Adapter a(m, WithLevel(g.level));
        Host h(m, a);
        EXPECT_EQ(h.WriteRecord(kRecordWpaElement, {0}).Result() == 0, g.wpa) << g.level;
        EXPECT_EQ(h.ReadRecord(kRecordRssi).has_value(), g.rssi) << g.level;
        EXPECT_EQ(h.ReadRecord(kRecordAuthenticationUsed).has_value(), g.rssi) << g.level;
        EXPECT_EQ(h.WriteRecord(kRecordDwellTime, {100}).Result() == 0, g.dwell) << g.level;
        EXPECT_EQ(h.WriteRecord(kRecord11dMode, {1}).Result() == 0, g.dot11d) << g.level;
    }
}

TEST(AdapterRecords, AdapterWithoutPrivacyRefusesKeysAndWep) {
    vm::Machine m;
    AdapterOptions o;
    o.chip.privacy_capable = false;
    Adapter a(m, o);
    Host h(m, a);
    EXPECT_EQ(*h.ReadRecord(kRecordPrivacyCapable), std::vector<std::uint16_t>{0});
    // Three words is a length the range cases accept, so the refusal comes from the missing
    // privacy support.
    EXPECT_NE(h.WriteRecord(kRecordDefaultKey0, {1, 2, 3}).Result(), 0);
    EXPECT_NE(h.WriteRecord(kRecordWepFlags, {0x01}).Result(), 0);
    // The flags record itself stays writable: 0x90 has bit 0 clear and is accepted, while 0x01
    // above sets it and is refused.
    EXPECT_EQ(h.WriteRecord(kRecordWepFlags, {0x90}).Result(), 0);
}

TEST(AdapterRecords, MalformedStagedRecordIsRefused) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    // The record staged under 0xFC83 names another id: the write command refuses it.
    h.WriteWords(kRecordRtsThreshold, 0, {2, kRecordFragThreshold, 500});
    // Issued through Command() because WriteRecord builds a header whose id matches. The staged
    // length 2 covers the id word and one data word, so the id is what is wrong.
    EXPECT_EQ(h.Command(cmd::kAccessWrite, kRecordRtsThreshold).Result(), result::kRefused << 8);
    // A record id below the record range is no record at all.
    EXPECT_EQ(h.Command(cmd::kAccessRead, 0x1234).Result(), result::kUnknown << 8);
}

}  // namespace
}  // namespace adapter_test
