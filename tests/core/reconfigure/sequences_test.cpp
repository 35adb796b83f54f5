// The run-time reconfiguration sequences through the chip test double, synchronously (airpci) and
// asynchronously with re-entry (airusb): the operations each makes, in order, with the marker it
// runs under, and where a failed operation ends it.
#include <gtest/gtest.h>

#include "core/reconfigure/reconfigure.h"
#include "tests/fixtures/sequence_fixture.h"

namespace seqbench {
namespace {

using core::kProceed;

constexpr ULONG Cmd(USHORT code) {
    return 0x10000u | code;
}
constexpr ULONG Wr(USHORT id) {
    return 0x20000u | id;
}
constexpr ULONG Rd(USHORT id) {
    return 0x30000u | id;
}
constexpr ULONG AuxPort(bool on) {
    return 0x40000u | (on ? 1u : 0u);
}
constexpr ULONG AuxWr = 0x50000u;

// Operations as (kind << 16 | id), the way failures are keyed.
std::vector<ULONG> Keys(const std::vector<ChipOp>& ops) {
    std::vector<ULONG> out;
    for (const ChipOp& op : ops) {
        switch (op.kind) {
            case OpKind::kCommand:
                out.push_back(Cmd(op.id));
                break;
            case OpKind::kWrite:
                out.push_back(Wr(op.id));
                break;
            case OpKind::kRead:
                out.push_back(Rd(op.id));
                break;
            case OpKind::kAuxPort:
                out.push_back(AuxPort(op.id != 0));
                break;
            case OpKind::kAuxWrite:
                out.push_back(AuxWr);
                break;
            default:
                out.push_back(0xDEAD);
        }
    }
    return out;
}
std::vector<USHORT> Markers(const std::vector<ChipOp>& ops) {
    std::vector<USHORT> out;
    for (const ChipOp& op : ops) out.push_back(op.marker);
    return out;
}

TEST_P(ModeTest, SetTxRateRewritesBothRateRecordsWithThePortDisabled) {
    core::AdapterContext* a = Begin();
    const std::vector<ULONG> all{Cmd(0x0002), Wr(0xFC84), Wr(0xFCB4), Cmd(0x0001)};
    ASSERT_EQ(Drive([&](NDIS_STATUS s) { return core::SetTxRate(a, s, 4); }), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Keys(chip.ops), all);
    EXPECT_EQ(chip.ops[0].timeout_ms, 1000u);
    EXPECT_EQ(chip.ops[3].timeout_ms, 100u);
    EXPECT_EQ(chip.LastWrite(0xFC84)->words, std::vector<USHORT>{4});
    EXPECT_EQ(chip.LastWrite(0xFCB4)->words, std::vector<USHORT>{4});
    EXPECT_EQ(Markers(chip.ops), std::vector<USHORT>(4, 0x37));
    EXPECT_EQ(a->params.TxRate, 4u);
    EXPECT_EQ(a->StepMarker, 0x137u);

    // A failed step ends the sequence there with its status; the records before it stay written.
    for (std::size_t failing = 0; failing < all.size(); ++failing) {
        SCOPED_TRACE(failing);
        chip.ops.clear();
        chip.failures = {{all[failing], NDIS_STATUS_FAILURE}};
        EXPECT_EQ(Drive([&](NDIS_STATUS s) { return core::SetTxRate(a, s, 8); }),
                  NDIS_STATUS_FAILURE);
        EXPECT_EQ(Keys(chip.ops), std::vector<ULONG>(all.begin(), all.begin() + failing + 1));
        EXPECT_EQ(a->StepMarker, 0x137u);
        EXPECT_EQ(a->params.TxRate, 8u);
    }
}

TEST_P(ModeTest, ApplyPacketFilterFollowsThePromiscuousBitAndTheLink) {
    core::AdapterContext* a = Begin();
    struct Case {
        const char* name;
        ULONG monitor_flags;
        ULONG port_type;
        bool promiscuous;
        UCHAR state_before;
        ULONG disconnected_before;
        std::map<ULONG, NDIS_STATUS> failures;
        USHORT answer;  // status word of the monitor command
        std::vector<ULONG> ops;
        UCHAR state_after;
        ULONG disconnected_after;
        std::vector<ULONG> reports;
        NDIS_STATUS result;
    };
    const ULONG connect = NDIS_STATUS_MEDIA_CONNECT;
    const ULONG disconnect = NDIS_STATUS_MEDIA_DISCONNECT;
    const NDIS_STATUS ok = NDIS_STATUS_SUCCESS;
    const NDIS_STATUS fail = NDIS_STATUS_FAILURE;
    const Case cases[] = {
        {"monitor mode not enabled", 0, 1, true, 0, 1, {}, 0x38, {Wr(0xFC85)}, 0, 1, {}, ok},
        {"pseudo ad hoc port", 1, 3, true, 0, 1, {}, 0x38, {Wr(0xFC85)}, 0, 1, {}, ok},
        {"on with the link up",
         1,
         1,
         true,
         0,
         0,
         {},
         0x38,
         {Cmd(0x0B38), Wr(0xFC85)},
         1,
         0,
         {},
         ok},
        {"on with the link down",
         1,
         1,
         true,
         0,
         1,
         {},
         0x38,
         {Cmd(0x0B38), Wr(0xFC85)},
         2,
         0,
         {connect},
         ok},
        {"off, entered with the link down",
         1,
         0,
         false,
         2,
         0,
         {},
         0x38,
         {Cmd(0x0F38), Wr(0xFC85)},
         0,
         1,
         {disconnect},
         ok},
        {"off, entered with the link down, already disconnected",
         1,
         1,
         false,
         2,
         1,
         {},
         0x38,
         {Cmd(0x0F38), Wr(0xFC85)},
         0,
         1,
         {},
         ok},
        {"off, entered with the link up",
         1,
         1,
         false,
         1,
         0,
         {},
         0x38,
         {Cmd(0x0F38), Wr(0xFC85)},
         0,
         0,
         {},
         ok},
        {"already on", 1, 1, true, 1, 0, {}, 0x38, {Wr(0xFC85)}, 1, 0, {}, ok},
        {"already off", 1, 1, false, 0, 0, {}, 0x38, {Wr(0xFC85)}, 0, 0, {}, ok},
        {"monitor command fails: not reported",
         1,
         1,
         true,
         0,
         1,
         {{Cmd(0x0B38), fail}},
         0x38,
         {Cmd(0x0B38), Wr(0xFC85)},
         0,
         1,
         {},
         ok},
        {"failed off still counts as off",
         1,
         1,
         false,
         2,
         0,
         {{Cmd(0x0F38), fail}},
         0x38,
         {Cmd(0x0F38), Wr(0xFC85)},
         0,
         0,
         {},
         ok},
        {"another command answered",
         1,
         1,
         true,
         0,
         1,
         {},
         0x21,
         {Cmd(0x0B38), Wr(0xFC85)},
         0,
         1,
         {},
         ok},
        {"promiscuous record refused",
         0,
         1,
         true,
         0,
         1,
         {{Wr(0xFC85), fail}},
         0x38,
         {Wr(0xFC85)},
         0,
         1,
         {},
         fail},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        chip.ops.clear();
        host.ClearRecords();
        chip.failures = k.failures;
        chip.answers = {{0x0B38, k.answer}, {0x0F38, k.answer}};
        a->params.MonitorModeFlags = k.monitor_flags;
        a->params.port_type = k.port_type;
        a->datapath.packet_filter = k.promiscuous ? 0x2F : 0x0F;
        a->monitor_mode = k.state_before;
        a->media_disconnected = k.disconnected_before;
        EXPECT_EQ(Drive([&](NDIS_STATUS s) { return core::ApplyPacketFilter(a, s, TRUE); }),
                  k.result);
        EXPECT_EQ(Keys(chip.ops), k.ops);
        for (const ChipOp& op : chip.ops) {
            if (op.kind == OpKind::kCommand) {
                EXPECT_EQ(op.timeout_ms, 1000u);
            }
        }
        EXPECT_EQ(chip.LastWrite(0xFC85)->words,
                  std::vector<USHORT>{k.promiscuous ? USHORT{1} : USHORT{0}});
        EXPECT_EQ(a->monitor_mode, k.state_after);
        EXPECT_EQ(a->media_disconnected, k.disconnected_after);
        EXPECT_EQ(MediaReports(), k.reports);
        EXPECT_EQ(a->StepMarker, 0x12Du);
    }
}

TEST_P(ModeTest, AddWepKeyStoresTheKeyAndWritesTheKeyIdThenTheKey) {
    core::AdapterContext* a = Begin();
    const UCHAR key[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    auto add = [&](UCHAR slot, ULONG length) {
        return Drive([&](NDIS_STATUS s) { return core::AddWepKey(a, s, slot, length, key); });
    };
    a->params.transmit_key_index = 1;
    a->connection.encryption_seen = 1;
    ASSERT_EQ(add(2, 13), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Keys(chip.ops), (std::vector<ULONG>{Wr(0xFC23), Wr(0xFC26)}));
    EXPECT_EQ(Markers(chip.ops), (std::vector<USHORT>{0x26, 0x130}));
    EXPECT_EQ(chip.LastWrite(0xFC23)->words, std::vector<USHORT>{1});
    EXPECT_EQ(chip.LastWrite(0xFC26)->words,
              (std::vector<USHORT>{0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x0C0B, 0x000D}));
    EXPECT_EQ(std::vector<UCHAR>(a->connection.key_slots[2], a->connection.key_slots[2] + 13),
              std::vector<UCHAR>(key, key + 13));
    EXPECT_EQ(a->connection.key_slots[2][core::kKeySlotValidByte], 1);
    EXPECT_EQ(a->connection.key_cursor, 2);
    EXPECT_EQ(a->params.key_length, 13);
    EXPECT_EQ(a->connection.encryption_seen, 0);
    EXPECT_EQ(a->StepMarker, 0x130u);

    chip.ops.clear();
    ASSERT_EQ(add(0, 5), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.LastWrite(0xFC24)->words, (std::vector<USHORT>{0x0201, 0x0403, 0x0005}));

    // The key itself refused: its status, WEP still available.
    chip.ops.clear();
    chip.failures = {{Wr(0xFC25), NDIS_STATUS_FAILURE}};
    EXPECT_EQ(add(1, 5), NDIS_STATUS_FAILURE);
    EXPECT_EQ(a->connection.privacy_capable, 1);

    // Slots and lengths the slot storage cannot take touch nothing.
    chip.ops.clear();
    EXPECT_EQ(add(4, 5), NDIS_STATUS_INVALID_DATA);
    EXPECT_EQ(add(3, 14), NDIS_STATUS_INVALID_DATA);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(a->StepMarker, 0x130u);

    // The key id refused: WEP is unavailable from then on and the key is not written.
    chip.failures = {{Wr(0xFC23), NDIS_STATUS_FAILURE}};
    EXPECT_EQ(add(3, 5), NDIS_STATUS_FAILURE);
    EXPECT_EQ(Keys(chip.ops), std::vector<ULONG>{Wr(0xFC23)});
    EXPECT_EQ(a->connection.privacy_capable, 0);
    EXPECT_EQ(a->StepMarker, 0x130u);

    // Without WEP a key changes nothing on the chip.
    chip.ops.clear();
    EXPECT_EQ(add(1, 5), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(a->StepMarker, 0x130u);
}

TEST_P(ModeTest, RemoveWepKeyRewritesKeyPresenceThenTheKeyId) {
    core::AdapterContext* a = Begin();
    auto remove = [&](UCHAR slot) {
        return Drive([&](NDIS_STATUS s) { return core::RemoveWepKey(a, s, slot); });
    };
    for (auto& slot : a->connection.key_slots) slot[core::kKeySlotValidByte] = 1;
    a->params.transmit_key_index = 3;
    a->connection.encryption_seen = 1;
    ASSERT_EQ(remove(1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Keys(chip.ops), (std::vector<ULONG>{Wr(0xFCB6), Wr(0xFC23)}));
    EXPECT_EQ(Markers(chip.ops), (std::vector<USHORT>{0x25, 0x134}));
    EXPECT_EQ(chip.LastWrite(0xFCB6)->words, std::vector<USHORT>{0b1101});
    EXPECT_EQ(chip.LastWrite(0xFC23)->words, std::vector<USHORT>{3});
    EXPECT_EQ(a->connection.key_cursor, 1);
    EXPECT_EQ(a->connection.encryption_seen, 0);
    EXPECT_EQ(a->StepMarker, 0x134u);

    chip.ops.clear();
    chip.failures = {{Wr(0xFCB6), NDIS_STATUS_FAILURE}};
    EXPECT_EQ(remove(3), NDIS_STATUS_FAILURE);
    EXPECT_EQ(Keys(chip.ops), std::vector<ULONG>{Wr(0xFCB6)});
    EXPECT_EQ(a->StepMarker, 0x134u);

    chip.ops.clear();
    chip.failures = {{Wr(0xFC23), NDIS_STATUS_FAILURE}};
    EXPECT_EQ(remove(0), NDIS_STATUS_FAILURE);
    EXPECT_EQ(chip.LastWrite(0xFCB6)->words, std::vector<USHORT>{0b0100});

    chip.ops.clear();
    EXPECT_EQ(remove(4), NDIS_STATUS_INVALID_DATA);
    a->connection.privacy_capable = 0;
    a->connection.encryption_seen = 1;
    EXPECT_EQ(remove(2), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->connection.encryption_seen, 0);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(a->StepMarker, 0x134u);
}

TEST_P(ModeTest, WriteProductionDataGoesWhereRecordFd04Says) {
    core::AdapterContext* a = Begin();
    const UCHAR data[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    auto write = [&](ULONG length) {
        return Drive([&](NDIS_STATUS s) { return core::WriteProductionData(a, s, data, length); });
    };
    const std::vector<ULONG> all{Rd(0xFD04), AuxPort(true), AuxWr, AuxPort(false)};
    for (const auto& [location, address] : {std::pair{1, 0x390000u}, std::pair{2, 0x7F0000u}}) {
        SCOPED_TRACE(location);
        chip.ops.clear();
        chip.records[0xFD04] = {512, 0, static_cast<USHORT>(location)};
        ASSERT_EQ(write(6), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(Keys(chip.ops), all);
        EXPECT_EQ(chip.ops[2].address, address);
        EXPECT_EQ(chip.ops[2].words, (std::vector<USHORT>{0x0201, 0x0403, 0x0605}));
        EXPECT_EQ(Markers(chip.ops), std::vector<USHORT>(4, 3));
        EXPECT_EQ(a->StepMarker, 0x118u);
    }
    // A location this driver does not know: only the read, whose status is the result.
    for (const USHORT location : {USHORT{0}, USHORT{3}}) {
        chip.ops.clear();
        chip.records[0xFD04] = {512, 0, location};
        EXPECT_EQ(write(6), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(Keys(chip.ops), std::vector<ULONG>{Rd(0xFD04)});
    }
    chip.records[0xFD04] = {512, 0, 1};
    for (std::size_t failing = 0; failing < all.size(); ++failing) {
        SCOPED_TRACE(failing);
        chip.ops.clear();
        chip.failures = {{all[failing], NDIS_STATUS_FAILURE}};
        EXPECT_EQ(write(4), NDIS_STATUS_FAILURE);
        EXPECT_EQ(Keys(chip.ops), std::vector<ULONG>(all.begin(), all.begin() + failing + 1));
        EXPECT_EQ(a->StepMarker, 0x118u);
    }
    // Half a word, or more than the area holds, is refused before the chip is touched.
    chip.failures.clear();
    chip.ops.clear();
    EXPECT_EQ(write(5), NDIS_STATUS_INVALID_DATA);
    EXPECT_EQ(core::WriteProductionData(a, kProceed, data, 1026), NDIS_STATUS_INVALID_DATA);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(a->StepMarker, 0x118u);
}

TEST_P(ModeTest, WriteFlashFillsTheDownloadBufferBetweenTheTwoFlashCommands) {
    core::AdapterContext* a = Begin();
    const USHORT download_buffer[3] = {0x40, 0x100, 0x800};  // page, offset, bytes
    std::copy(download_buffer, download_buffer + 3, a->connection.identity_words + 1);
    std::vector<UCHAR> data(0x801, 0);
    for (std::size_t n = 0; n < data.size(); ++n) data[n] = static_cast<UCHAR>(n * 7);
    auto flash = [&](ULONG address, ULONG length) {
        return Drive(
            [&](NDIS_STATUS s) { return core::WriteFlash(a, s, data.data(), address, length); });
    };
    const std::vector<ULONG> all{Cmd(0x0222), AuxWr, Cmd(0x0322)};
    ASSERT_EQ(flash(0x00012344, 5), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Keys(chip.ops), all);
    EXPECT_EQ(chip.ops[0].words, (std::vector<USHORT>{0x2344, 0x0001, 5}));
    EXPECT_EQ(chip.ops[0].timeout_ms, 1000u);
    EXPECT_EQ(chip.ops[1].address, 0x2100u);
    // An odd last byte goes out too, in a word of its own.
    EXPECT_EQ(chip.ops[1].words, (std::vector<USHORT>{0x0700, 0x150E, 0xFF1C}));
    EXPECT_EQ(chip.ops[2].words, (std::vector<USHORT>{0, 0, 0}));
    EXPECT_EQ(chip.ops[2].timeout_ms, 20000u);
    EXPECT_EQ(Markers(chip.ops), (std::vector<USHORT>{0x17, 0x17, 0x117}));
    EXPECT_EQ(a->StepMarker, 0x117u);

    chip.ops.clear();
    ASSERT_EQ(flash(0x00070000, 0x800), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.ops[1].words.size(), 0x400u);

    for (std::size_t failing = 0; failing < all.size(); ++failing) {
        SCOPED_TRACE(failing);
        chip.ops.clear();
        chip.failures = {{all[failing], NDIS_STATUS_FAILURE}};
        EXPECT_EQ(flash(0, 4), NDIS_STATUS_FAILURE);
        EXPECT_EQ(Keys(chip.ops), std::vector<ULONG>(all.begin(), all.begin() + failing + 1));
        EXPECT_EQ(a->StepMarker, 0x117u);
    }
    // Nothing, or more than the download buffer holds, is refused before the chip is touched.
    chip.failures.clear();
    chip.ops.clear();
    EXPECT_EQ(flash(0, 0), NDIS_STATUS_INVALID_DATA);
    EXPECT_EQ(flash(0, 0x801), NDIS_STATUS_INVALID_DATA);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(a->StepMarker, 0x117u);
}

INSTANTIATE_TEST_SUITE_P(Reconfigure, ModeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "Async" : "Sync";
                         });

}  // namespace
}  // namespace seqbench
