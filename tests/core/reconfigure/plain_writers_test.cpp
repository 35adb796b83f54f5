// The plain writers of single settings through the chip test double: the record each writes, the
// parameter it stores, and the checks made before anything reaches the chip.
#include <gtest/gtest.h>

#include <string>

#include "core/reconfigure/reconfigure.h"
#include "tests/fixtures/sequence_fixture.h"

namespace seqbench {
namespace {

using ReconfigureTest = SequenceTest;

TEST_F(ReconfigureTest, OneWordWritersStoreTheirValueAndWriteIt) {
    core::AdapterContext* a = Begin();
    struct Case {
        const char* name;
        std::function<NDIS_STATUS()> write;
        USHORT record;
        USHORT value;
        std::function<ULONG()> stored;
    };
    const Case cases[] = {
        {"rts", [&] { return core::WriteRtsThreshold(a, 2347); }, 0xFC83, 2347,
         [&] { return a->params.RTSThresh; }},
        {"fragmentation", [&] { return core::WriteFragThreshold(a, 512); }, 0xFC82, 512,
         [&] { return a->params.FragThresh; }},
        {"authentication", [&] { return core::WriteAuthType(a, 3); }, 0xFC2A, 3,
         [&] { return a->params.AuthentAlg; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        chip.ops.clear();
        EXPECT_EQ(k.write(), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(chip.Written(), std::vector<USHORT>{k.record});
        EXPECT_EQ(chip.ops[0].words, std::vector<USHORT>{k.value});
        EXPECT_EQ(k.stored(), k.value);
        chip.failures = {{0x20000u | k.record, NDIS_STATUS_FAILURE}};
        EXPECT_EQ(k.write(), NDIS_STATUS_FAILURE);
        chip.failures.clear();
    }
}

TEST_F(ReconfigureTest, PowerManagementFollowsTheModeAndThePowerSource) {
    core::AdapterContext* a = Begin();
    struct Case {
        USHORT mode;
        ULONG source;
        USHORT record;
    };
    // Mode 3 saves power unless on mains; a source never reported (airpci) is not mains.
    const Case cases[] = {{1, 0, 0}, {1, 2, 0}, {2, 0, 1}, {2, 1, 1}, {3, 0, 1},
                          {3, 1, 0}, {3, 2, 1}, {0, 0, 0}, {4, 2, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " source " << k.source);
        chip.ops.clear();
        a->params.PSMode = k.mode;
        a->reconfigure.power_source = k.source;
        EXPECT_EQ(core::WritePowerManagement(a), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(chip.Written(), std::vector<USHORT>{0xFC09});
        EXPECT_EQ(chip.ops[0].words, std::vector<USHORT>{k.record});
    }
}

TEST_F(ReconfigureTest, StationAddressAndNameRecords) {
    core::AdapterContext* a = Begin();
    const UCHAR address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(core::WriteStationAddress(a, address), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.LastWrite(0xFC01)->words, (std::vector<USHORT>{0x1102, 0x3322, 0x5544}));

    // A name longer than 32 bytes is kept whole; the chip gets its first 32 with count 32.
    const std::string long_name = "a-station-name-of-forty-characters-long!";
    ASSERT_EQ(long_name.size(), 40u);
    auto name_of = [&](const std::string& text) {
        return core::WriteStationName(a, static_cast<ULONG>(text.size()),
                                      reinterpret_cast<const UCHAR*>(text.data()));
    };
    auto stored = [&] {
        const core::CountedString& s = a->params.StationName;
        return std::string(static_cast<const char*>(s.Buffer), s.Length);
    };
    auto record_text = [&] {
        const std::vector<USHORT>& w = chip.LastWrite(0xFC0E)->words;
        std::string text;
        for (std::size_t n = 1; n < w.size(); ++n) {
            text += static_cast<char>(w[n] & 0xFF);
            text += static_cast<char>(w[n] >> 8);
        }
        return std::pair{w[0], text};
    };
    EXPECT_EQ(name_of("pc"), NDIS_STATUS_SUCCESS);
    const auto held = host.OutstandingAllocations();
    EXPECT_EQ(name_of(long_name), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.OutstandingAllocations(), held);  // the smaller buffer was given back
    EXPECT_EQ(stored(), long_name);
    // A name that just fits keeps the buffer.
    const void* buffer = a->params.StationName.Buffer;
    EXPECT_EQ(name_of(std::string(40, 'x')), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->params.StationName.Buffer, buffer);
    EXPECT_EQ(name_of(long_name), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->params.StationName.MaximumLength, 41);
    EXPECT_EQ(record_text(), (std::pair{USHORT{32}, long_name.substr(0, 32)}));
    // A shorter name reuses the buffer and leaves nothing of the longer one behind.
    EXPECT_EQ(name_of("desk"), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(stored(), "desk");
    EXPECT_EQ(a->params.StationName.MaximumLength, 41);
    EXPECT_EQ(record_text(), (std::pair{USHORT{4}, std::string("desk") + std::string(28, '\0')}));
    EXPECT_EQ(static_cast<const char*>(a->params.StationName.Buffer)[4], '\0');
    EXPECT_EQ(name_of(""), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(record_text().first, 0);

    chip.ops.clear();
    EXPECT_EQ(core::WriteStationName(a, 1, nullptr), NDIS_STATUS_INVALID_DATA);
    EXPECT_EQ(core::WriteStationName(a, 0xFFFF, address), NDIS_STATUS_INVALID_DATA);
    // A name that needs a larger buffer which cannot be had: the old name stays, nothing written.
    host.SetAllocationFailure([](UINT, std::uint64_t) { return true; });
    EXPECT_EQ(name_of(long_name + "!"), NDIS_STATUS_RESOURCES);
    host.SetAllocationFailure(nullptr);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(stored(), "");
}

TEST_F(ReconfigureTest, SetChannelAcceptsOnlyChannelsTheMaskAllows) {
    core::AdapterContext* a = Begin();
    a->connection.channel_mask = 0x1FFD;  // channels 1 and 3..13
    a->params.DSChannel = 6;
    struct Case {
        ULONG channel;
        NDIS_STATUS status;
        ULONG stored;
    };
    const NDIS_STATUS bad = NDIS_STATUS_INVALID_DATA;
    const Case cases[] = {{0, bad, 6}, {15, bad, 6}, {2, bad, 6},          {14, bad, 6}, {1, 0, 1},
                          {13, 0, 13}, {3, 0, 3},    {0x10000003, bad, 3}, {255, bad, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel);
        EXPECT_EQ(core::SetChannel(a, k.channel), k.status);
        EXPECT_EQ(a->params.DSChannel, k.stored);
    }
    a->connection.channel_mask = 0x3FFF;
    EXPECT_EQ(core::SetChannel(a, 14), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(chip.ops.empty());  // takes effect at the next port enable
}

TEST_F(ReconfigureTest, ScanTalliesAndCurrentChannel) {
    core::AdapterContext* a = Begin();
    a->scan_pending = 0;
    EXPECT_EQ(core::StartScan(a), NDIS_STATUS_SUCCESS);
    std::vector<USHORT> scan(19, 0);
    scan[0] = 0xFFFF;
    scan[1] = 2;
    EXPECT_EQ(chip.LastWrite(0xFCE5)->words, scan);
    EXPECT_EQ(a->scan_pending, 1);
    chip.failures = {{0x2FCE5, NDIS_STATUS_FAILURE}};
    EXPECT_EQ(core::StartScan(a), NDIS_STATUS_FAILURE);
    EXPECT_EQ(a->scan_pending, 0);

    chip.ops.clear();
    EXPECT_EQ(core::RequestTallies(a), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(chip.ops.size(), 1u);
    EXPECT_EQ(chip.ops[0].kind, OpKind::kCommand);
    EXPECT_EQ(chip.ops[0].id, 0x0011);
    EXPECT_EQ(chip.ops[0].words, (std::vector<USHORT>{0xF100, 0, 0}));
    EXPECT_EQ(chip.ops[0].timeout_ms, 100u);

    chip.records[0xFDC1] = {0x070B};
    UCHAR channel = 0;
    EXPECT_EQ(core::ReadCurrentChannel(a, &channel), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(channel, 0x0B);
    chip.records.erase(0xFDC1);
    channel = 0;
    EXPECT_EQ(core::ReadCurrentChannel(a, &channel), NDIS_STATUS_FAILURE);
    EXPECT_EQ(channel, 0);
}

TEST_F(ReconfigureTest, PlainWritersPassPendingUp) {
    core::AdapterContext* a = Begin();
    chip.async = true;
    // A scan that pends stays pending; the channel read arrives with the completion.
    a->scan_pending = 0;
    EXPECT_EQ(core::StartScan(a), NDIS_STATUS_PENDING);
    EXPECT_EQ(a->scan_pending, 1);
    EXPECT_EQ(chip.Complete(), NDIS_STATUS_SUCCESS);
    chip.records[0xFDC1] = {0x0004};
    UCHAR channel = 0;
    EXPECT_EQ(core::ReadCurrentChannel(a, &channel), NDIS_STATUS_PENDING);
    EXPECT_EQ(chip.Complete(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(core::CurrentChannelRead(a), 4);
    EXPECT_EQ(core::RequestTallies(a), NDIS_STATUS_PENDING);
    EXPECT_EQ(a->connection.command.word[1], 0xF100);  // the block outlives the call
    EXPECT_EQ(chip.Complete(), NDIS_STATUS_SUCCESS);
}

}  // namespace
}  // namespace seqbench
