// BringUpAdapter and ConfigureStatic on the fake chip, synchronously and asynchronously: the
// operations in order with their markers and sub-steps, the records written, identity parsing,
// defaults for missing records, and every failure with its log entries.
#include "core/connection/step_sequence.h"
#include "platform/kernel/le_bytes.h"
#include "tests/fixtures/sequence_fixture.h"

namespace seqbench {
namespace {

using core::kProceed;

// Sub-step value of a record read: 3 above the low 16 bits, the record id within them, so
// R(0xFD03) is 0x3FD03. The tests compare it with the sub-step an operation was issued under, and
// use it as the key in chip.failures to pick the operation that fails.
constexpr ULONG R(USHORT id) {
    return 0x30000u | id;
}
// Same layout with 2 for a write. Record 0xFC01 is both read and written, and the differing prefix
// lets a test fail the write (0x2FC01) while the read (0x3FC01) still works.
constexpr ULONG W(USHORT id) {
    return 0x20000u | id;
}
// Same layout with 1 and the command code, so C(0x0001) is 0x10001.
constexpr ULONG C(USHORT code) {
    return 0x10000u | code;
}

// One row of the operation table. The sub-step is left out because it follows from kind and id
// through R, W and C.
struct Expected {
    OpKind kind;
    USHORT id;
    USHORT marker;
};

// A record read shorter than the words its length claims: the words beyond what was read are stale
// buffer contents and read as 0.
TEST(StepRecords, AReadShorterThanItsClaimGivesOnlyTheWordsRead) {
    auto a = std::make_unique<core::AdapterContext>();
    const std::span<UCHAR> r(a->connection.record);
    // Every word in the buffer is nonzero (0x1111 to 0x8888), so a stale word returned by mistake
    // cannot pass for the 0 that is expected.
    for (ULONG n = 0; n < 8; ++n) le::Write16(r, 4 + 2 * n, static_cast<USHORT>(0x1111 * (n + 1)));
    // The length word counts the type word too: 1 + 8 = 9.
    le::Write16(r, 0, 9);  // eight data words claimed
    struct Case {
        USHORT size;
        ULONG words;
    };
    // The 4 header bytes come off the size and the rest is halved: 20 gives 8 words, 8 gives 2,
    // and 9 also gives 2 because half a word does not count. Sizes 4 and 0 hold no data, and 0
    // must not wrap around when the header is subtracted.
    for (const Case k : {Case{20, 8}, Case{8, 2}, Case{9, 2}, Case{4, 0}, Case{0, 0}}) {
        SCOPED_TRACE(k.size);
        a->connection.record_size = k.size;
        EXPECT_EQ(core::steps::ReadWordCount(a.get()), k.words);
        for (ULONG n = 0; n < 8; ++n) {
            EXPECT_EQ(core::steps::ReadWord(a.get(), n), n < k.words ? 0x1111 * (n + 1) : 0);
        }
    }
}

// A counted string's text ends at its first NUL, within its length and its maximum (a maximum of
// 0 is no limit).
TEST(StepRecords, TextLengthStopsAtTheFirstNulWithinTheCounts) {
    // Six bytes: a, b, c, NUL, e, NUL. Hence text + 3 starts on a NUL, and a length of 5 spans the
    // first NUL and the e behind it.
    char text[] = "abc\0e";
    std::vector<char> exact{'x', 'y', 'z'};  // no NUL: nothing past it may be read
    struct Case {
        const char* what;
        void* buffer;
        USHORT length, maximum;
        ULONG expected;
    };
    // The result is the smallest of the length, a nonzero maximum and the position of the first
    // NUL. Length 3 with maximum 2 gives 2; length 2 with maximum 0 keeps 2. A null buffer gives 0
    // whatever its counts say.
    const Case cases[] = {
        {"whole", text, 3, 4, 3},
        {"NUL inside the length", text, 5, 6, 3},
        {"cut by the maximum", text, 3, 2, 2},
        {"maximum 0", text, 2, 0, 2},
        {"NUL first", text + 3, 2, 2, 0},
        {"no buffer", nullptr, 3, 4, 0},
        {"no NUL at all", exact.data(), 3, 3, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(core::steps::TextLength({k.length, k.maximum, k.buffer}), k.expected);
    }
}

// Runs once per mode against the same table, so a sequence that is suspended at its operations and
// re-entered must issue exactly what the synchronous one does.
TEST_P(ModeTest, InfrastructureBringUpRunsEveryStepWithItsMarkers) {
    SetString("SSID", "velor-lab");
    SetNumber("WepReq", 1);
    // Forty hex digits make four keys of 5 bytes. Together with WepReq they bring the records
    // 0xFC23 to 0xFC28 into the sequence.
    SetString("DefaultKeys", "0102030405111213141521222324253132333435");
    Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    // 0x116 is also the marker after a failed bring-up, so it says that the sequence is over, not
    // that it worked. The status and link_state tell the outcome.
    EXPECT_EQ(ctx->StepMarker, 0x116);
    EXPECT_EQ(ctx->link_state, 5);
    EXPECT_TRUE(HardwareFailures().empty());

    // The order is MAC start, identity reads, static writes, keys and their flags, then 0xFC00 and
    // the port enable. The marker changes with the stage. 0xFC01 is read but not written, as no
    // address override is set, and the level-dependent 0xFCBA and 0xFCBC are absent at firmware
    // level 8.
    const Expected expected[] = {
        {OpKind::kStartMac, 0, 1},      {OpKind::kRead, 0xFD03, 0x15},
        {OpKind::kRead, 0xFD01, 0x15},  {OpKind::kRead, 0xFD21, 0x15},
        {OpKind::kRead, 0xFD20, 0x15},  {OpKind::kRead, 0xFFFE, 0x15},
        {OpKind::kRead, 0xFFFF, 0x15},  {OpKind::kRead, 0xFD0A, 0x15},
        {OpKind::kRead, 0xFD11, 0x15},  {OpKind::kRead, 0xFD10, 0x15},
        {OpKind::kRead, 0xFDC0, 0x15},  {OpKind::kRead, 0xFC46, 0x15},
        {OpKind::kRead, 0xFC01, 0x15},  {OpKind::kRead, 0xFD4F, 0x15},
        {OpKind::kWrite, 0xFC2A, 0x15}, {OpKind::kWrite, 0xFCB0, 0x15},
        {OpKind::kWrite, 0xFC06, 0x15}, {OpKind::kWrite, 0xFC07, 0x15},
        {OpKind::kWrite, 0xFC09, 0x15}, {OpKind::kWrite, 0xFC83, 0x15},
        {OpKind::kWrite, 0xFC82, 0x15}, {OpKind::kWrite, 0xFC84, 0x15},
        {OpKind::kWrite, 0xFCB4, 0x15}, {OpKind::kWrite, 0xFC0E, 0x15},
        {OpKind::kWrite, 0xFC02, 0x15}, {OpKind::kWrite, 0xFCBB, 0x15},
        {OpKind::kWrite, 0xFC23, 0x26}, {OpKind::kWrite, 0xFC24, 0x26},
        {OpKind::kWrite, 0xFC25, 0x26}, {OpKind::kWrite, 0xFC26, 0x26},
        {OpKind::kWrite, 0xFC27, 0x24}, {OpKind::kWrite, 0xFC28, 0x133},
        {OpKind::kWrite, 0xFC00, 0x14}, {OpKind::kCommand, 0x0001, 0x14},
    };
    // Fatal on a mismatch, because the loop below indexes chip.ops by the length of the table.
    ASSERT_EQ(chip.ops.size(), std::size(expected));
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(chip.ops[n].kind, expected[n].kind);
        EXPECT_EQ(chip.ops[n].id, expected[n].id);
        EXPECT_EQ(chip.ops[n].marker, expected[n].marker);
        const ChipOp& op = chip.ops[n];
        // A MAC start has neither record id nor command code, so its sub-step is compared with
        // itself and only its kind, id and marker are really checked.
        const ULONG sub_step = op.kind == OpKind::kRead      ? R(op.id)
                               : op.kind == OpKind::kWrite   ? W(op.id)
                               : op.kind == OpKind::kCommand ? C(op.id)
                                                             : op.sub_step;
        EXPECT_EQ(op.sub_step, sub_step);
    }
    // Values from the parameters (defaults where not set).
    auto word = [&](USHORT id) { return chip.LastWrite(id)->words.at(0); };
    EXPECT_EQ(word(0xFC2A), 3);  // WepReq set, AuthentAlg 65535
    EXPECT_EQ(word(0xFCB0), 1);
    EXPECT_EQ(word(0xFC06), 1);
    EXPECT_EQ(word(0xFC07), 1528);
    EXPECT_EQ(word(0xFC09), 0);
    EXPECT_EQ(word(0xFC83), 2432);
    EXPECT_EQ(word(0xFC82), 2432);
    EXPECT_EQ(word(0xFC84), 15);
    EXPECT_EQ(word(0xFCB4), 15);
    EXPECT_EQ(word(0xFCBB), 1);
    EXPECT_EQ(word(0xFC00), 1);
    const ChipOp* ssid = chip.LastWrite(0xFC02);
    // One length word and 16 words of text, 32 bytes in all, whatever the length of the name.
    ASSERT_EQ(ssid->words.size(), 17u);
    // Bytes, not words: the nine characters fill words 1 to 4 and the low half of word 5, and the
    // rest up to word 16 is zero.
    EXPECT_EQ(ssid->words[0], 9);
    EXPECT_EQ(ssid->words[1], Chars('v', 'e'));
    EXPECT_EQ(ssid->words[16], 0);
    const ChipOp* name = chip.LastWrite(0xFC0E);
    EXPECT_EQ(name->words[0], 13);  // "VELOR-STATION"
    // Keys from DefaultKeys, 5 bytes each: record length 4, the key zero padded to whole words.
    EXPECT_EQ(chip.LastWrite(0xFC24)->words, (std::vector<USHORT>{0x0201, 0x0403, 0x0005}));
    // 0xFC24 to 0xFC27 take the four keys in order, so this is the last one: bytes 31 32 33 34 35
    // become little-endian words, with a zero as the upper half of the third.
    EXPECT_EQ(chip.LastWrite(0xFC27)->words, (std::vector<USHORT>{0x3231, 0x3433, 0x0035}));
    EXPECT_EQ(word(0xFC23), 0);
    EXPECT_EQ(word(0xFC28), 0x80 | 0x10 | 0x01);  // decrypt and encrypt in driver by default
    const ChipOp& enable = chip.ops.back();
    EXPECT_EQ(enable.timeout_ms, 500u);
}

INSTANTIATE_TEST_SUITE_P(Connection, ModeTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Async" : "Sync"; });

TEST_F(SequenceTest, ConnectionIdentityRecordsAreParsedAndMissingOnesGiveDefaults) {
    core::AdapterContext* a = Begin();
    // The name begins after the first zero word and here ends before the dot, so "RF01.h" gives
    // "RF01"; the 0x4141 in front of the zero word is skipped.
    chip.records[0xFFFF] = {0x4141, 0x0000, Chars('R', 'F'), Chars('0', '1'), Chars('.', 'h'), 0};
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    // A reference into the context, so the checks after the second bring-up see its results
    // through the same name.
    const core::ConnectionFields& c = a->connection;
    EXPECT_EQ(c.identity_words[0], 0x1234);
    EXPECT_EQ(c.identity_words[1], 0x0040);
    EXPECT_EQ(c.identity_words[3], 0x0800);
    EXPECT_EQ(c.firmware_level, 8);
    EXPECT_EQ(c.firmware_version, 0x02010408u);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.firmware_name), "RF01");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.serial_number), 12), "VL0000000001");
    EXPECT_EQ(c.regulatory_domain, 0x30);
    EXPECT_EQ(c.channel_mask, 0x3FFF);
    EXPECT_EQ(c.phy_type, 4);
    EXPECT_EQ(c.signal_offset, 90);
    const UCHAR mac[6] = {0x00, 0x60, 0x1D, 0x00, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(c.permanent_address, mac, 6));
    EXPECT_EQ(0, std::memcmp(c.current_address, mac, 6));
    EXPECT_EQ(c.privacy_capable, 1);

    // Without the optional records: the defaults.
    for (USHORT id : std::initializer_list<USHORT>{0xFD20, 0xFFFE, 0xFFFF, 0xFD0A, 0xFD11, 0xFD10,
                                                   0xFDC0, 0xFC46, 0xFD4F})
        chip.records.erase(id);
    // Cleared by hand, so the 0 expected below shows that a bring-up without the record supplies
    // no version, not that it would erase an old one.
    a->connection.firmware_version = 0;
    // Leaves only the second bring-up's operations for the check of written records at the end.
    chip.ops.clear();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(c.firmware_version, 0u);
    EXPECT_EQ(c.regulatory_domain, 0x10);
    EXPECT_EQ(c.channel_mask, 0x7FF);
    EXPECT_EQ(c.phy_type, 2);
    EXPECT_EQ(c.signal_offset, 100);
    EXPECT_EQ(c.privacy_capable, 0);
    // The first bring-up stored a serial number here, so twelve zeros mean that a missing record
    // does not leave the old one standing.
    EXPECT_EQ(std::vector<UCHAR>(c.serial_number, c.serial_number + 12), std::vector<UCHAR>(12, 0));
    // No WEP: no key records at all.
    for (USHORT id : chip.Written()) EXPECT_FALSE(id >= 0xFC23 && id <= 0xFC28) << std::hex << id;
}

TEST_F(SequenceTest, ConnectionFirmwareNameEdgesStayInsideTheRecord) {
    core::AdapterContext* a = Begin();
    struct Case {
        std::vector<USHORT> words;
        const char* name;
    };
    const Case cases[] = {
        {{0x4141, 0x4242}, ""},  // no zero word
        {{0x4141, 0x0000}, ""},  // zero word is the last
        {{0x0000, Chars('A', 'B'), Chars('C', 'D')},
         "ABCD"},  // no terminator: ends with the record
    };
    for (const Case& k : cases) {
        chip.records[0xFFFF] = k.words;
        // Filled with x so that a name left untouched shows up in the comparison; the NUL set next
        // keeps that comparison inside the array.
        std::memset(a->connection.firmware_name, 'x', sizeof a->connection.firmware_name);
        a->connection.firmware_name[core::kFirmwareNameBytes] = 0;
        // Called on its own, without the rest of the bring-up. kProceed starts the configuration
        // from its beginning, so it can be repeated on one adapter.
        ASSERT_EQ(core::ConfigureStatic(a, kProceed), NDIS_STATUS_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<const char*>(a->connection.firmware_name), k.name);
    }
}

TEST_F(SequenceTest, ConnectionFirmwareLevelGatesTheLateRecords) {
    // Both parameters are set, so whether their records are written depends on the firmware level
    // alone. They must be set before Begin, which starts the adapter with them.
    SetNumber("PDwellTime", 200);
    SetNumber("11dMode", 2);
    core::AdapterContext* a = Begin();
    struct Case {
        USHORT level;
        bool fcba;
        bool fcbc;
    };
    // Level 9 gets neither record, 11 only 0xFCBA and 12 both. Level 10 is not covered, so the
    // table does not settle where 0xFCBA begins.
    for (const Case k : {Case{9, false, false}, Case{11, true, false}, Case{12, true, true}}) {
        chip.ops.clear();
        // The firmware level is the fifth data word of record 0xFD21.
        chip.records[0xFD21] = {0, 0, 0, 0, k.level};
        ASSERT_EQ(core::ConfigureStatic(a, kProceed), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->StepMarker, 0x115);
        EXPECT_EQ(chip.LastWrite(0xFCBA) != nullptr, k.fcba) << k.level;
        EXPECT_EQ(chip.LastWrite(0xFCBC) != nullptr, k.fcbc) << k.level;
        if (k.fcba) {  // value and marker of the last write
            EXPECT_EQ(chip.LastWrite(0xFCBA)->words[0], 200);
            // This write already carries 0x115, the marker the configuration ends with, while the
            // earlier static writes carry 0x15. The marker alone therefore does not show that the
            // configuration has finished.
            EXPECT_EQ(chip.LastWrite(0xFCBA)->marker, 0x115);
        }
        if (k.fcbc) {
            EXPECT_EQ(chip.LastWrite(0xFCBC)->words[0], 2);
        }
    }
}

TEST_F(SequenceTest, ConnectionAddressOverrideIsWrittenOnlyWhenSet) {
    core::AdapterContext* a = Begin();
    ASSERT_EQ(core::ConfigureStatic(a, kProceed), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.LastWrite(0xFC01), nullptr);
    const UCHAR override_address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Changed directly in the running adapter's parameters: the configuration reads the override
    // when it runs, not only at start.
    std::memcpy(a->params.network_address, override_address, 6);
    ASSERT_EQ(core::ConfigureStatic(a, kProceed), NDIS_STATUS_SUCCESS);
    ASSERT_NE(chip.LastWrite(0xFC01), nullptr);
    // The address bytes pair up little-endian: 02 11 becomes 0x1102.
    EXPECT_EQ(chip.LastWrite(0xFC01)->words, (std::vector<USHORT>{0x1102, 0x3322, 0x5544}));
    EXPECT_EQ(0, std::memcmp(a->connection.current_address, override_address, 6));
    // A refused override leaves the permanent address current and ends the configuration.
    chip.failures[W(0xFC01)] = NDIS_STATUS_FAILURE;
    EXPECT_EQ(core::ConfigureStatic(a, kProceed), NDIS_STATUS_FAILURE);
    // The run before left 0x02 here, so 0x00 shows that the permanent address was put back.
    EXPECT_EQ(a->connection.current_address[0], 0x00);
    EXPECT_EQ(a->StepMarker, 0x115);
}

TEST_F(SequenceTest, ConnectionSsidAnyIsEmptyForTheDesiredSsidOnly) {
    SetString("SSID", "aNy");
    // Network type 0 brings in record 0xFC04, which the infrastructure sequence does not write.
    SetNumber("NetworkType", 0);
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    // "any" in whatever case becomes length 0 in 0xFC02, while 0xFC04 keeps the three characters
    // as they were typed.
    EXPECT_EQ(chip.LastWrite(0xFC02)->words[0], 0);
    EXPECT_EQ(chip.LastWrite(0xFC04)->words[0], 3);
    EXPECT_EQ(chip.LastWrite(0xFC04)->words[1], Chars('a', 'N'));
    EXPECT_EQ(a->link_state, 5);
}

// injected is what the chip operation named by sub_step returns, result what the whole bring-up
// returns. logs holds the hardware failure entries in the order they were written.
struct FailureCase {
    const char* name;
    ULONG sub_step;
    NDIS_STATUS injected;
    NDIS_STATUS result;
    std::vector<std::vector<ULONG>> logs;
    USHORT link_state;
};

TEST_F(SequenceTest, ConnectionBringUpFailuresLogAndSetTheLinkState) {
    SetNumber("WepReq", 1);
    // A failed read of 0xFD03 or 0xFD01 counts as a device failure: the status is replaced, one
    // entry is logged and link_state is 0. Later failures pass their own status on, log an entry
    // for the stage and then {0, 1, 3}, and end in link_state 7. NDIS_STATUS_RESOURCES in the
    // static write case makes the passing on visible.
    const FailureCase cases[] = {
        {"identity read",
         R(0xFD03),
         NDIS_STATUS_FAILURE,
         NDIS_STATUS_DEVICE_FAILED,
         {{0, 1, 2}},
         0},
        {"buffer read", R(0xFD01), NDIS_STATUS_FAILURE, NDIS_STATUS_DEVICE_FAILED, {{0, 1, 2}}, 0},
        {"level read",
         R(0xFD21),
         NDIS_STATUS_FAILURE,
         NDIS_STATUS_FAILURE,
         {{0, 1, 1}, {0, 1, 3}},
         7},
        {"static write",
         W(0xFC07),
         NDIS_STATUS_RESOURCES,
         NDIS_STATUS_RESOURCES,
         {{0, 1, 1}, {0, 1, 3}},
         7},
        {"key write",
         W(0xFC25),
         NDIS_STATUS_FAILURE,
         NDIS_STATUS_FAILURE,
         {{0, 1, 2}, {0, 1, 3}},
         7},
        {"flags write",
         W(0xFC28),
         NDIS_STATUS_FAILURE,
         NDIS_STATUS_FAILURE,
         {{0, 1, 2}, {0, 1, 3}},
         7},
        {"port enable",
         C(0x0001),
         NDIS_STATUS_FAILURE,
         NDIS_STATUS_FAILURE,
         {{0, 8}, {0, 1, 3}},
         7},
    };
    core::AdapterContext* a = Begin();
    for (const FailureCase& k : cases) {
        SCOPED_TRACE(k.name);
        host.ClearRecords();
        // Assignment replaces the whole map, so the failure of the case before is gone. All cases
        // share one adapter, which also shows that a failed bring-up can be started again.
        chip.failures = {{k.sub_step, k.injected}};
        // Set to 1 each time, so the 0 checked after the key and flags failures is the work of
        // that bring-up.
        a->connection.privacy_capable = 1;
        EXPECT_EQ(BringUp(), k.result);
        EXPECT_EQ(a->StepMarker, 0x116);
        EXPECT_EQ(HardwareFailures(), k.logs);
        EXPECT_EQ(a->link_state, k.link_state);
        if (k.sub_step == W(0xFC25) || k.sub_step == W(0xFC28)) {
            EXPECT_EQ(a->connection.privacy_capable, 0);
        }
    }
    // A MAC that does not start.
    host.ClearRecords();
    chip.failures.clear();
    chip.start_mac_result = NDIS_STATUS_DEVICE_FAILED;
    EXPECT_EQ(BringUp(), NDIS_STATUS_DEVICE_FAILED);
    EXPECT_EQ(HardwareFailures(), (std::vector<std::vector<ULONG>>{{0, 0x10, 1}}));
    // The port enable case left 7 here, so the 0 was set by this run.
    EXPECT_EQ(a->link_state, 0);
}

TEST_F(SequenceTest, ConnectionRadioOffStopsAfterStaticConfiguration) {
    SetNumber("EnableRadio", 0);
    // WEP is on, so the missing key records below are due to the radio being off.
    SetNumber("WepReq", 1);
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->StepMarker, 0x116);
    EXPECT_EQ(a->link_state, 8);
    // The MAC is stopped again as the last operation, and the bring-up still succeeds, with
    // link_state 8.
    EXPECT_EQ(chip.ops.back().kind, OpKind::kStopMac);
    EXPECT_EQ(chip.ops.back().marker, 2);
    for (USHORT id : chip.Written()) EXPECT_TRUE(id < 0xFC23 || id > 0xFC28) << std::hex << id;
    EXPECT_EQ(chip.LastWrite(0xFC00), nullptr);
}

TEST_F(SequenceTest, ConnectionBringUpStartDisconnectsAConnectedMediumAndForgetsItsCounts) {
    core::AdapterContext* a = Begin();
    // The state of a live connection: medium reported connected, a link-loss countdown running,
    // counts and a BSSID present.
    a->media_disconnected = 0;
    a->link_loss_countdown = 4;
    a->connection.tallies[0] = a->connection.tallies[43] = 9;
    a->connection.current_bssid[0] = a->connection.current_bssid[5] = 0x02;
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->connection.tallies[0] + a->connection.tallies[43], 0u);
    EXPECT_EQ(a->connection.current_bssid[0] | a->connection.current_bssid[5], 0);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_DISCONNECT}));
    EXPECT_EQ(a->media_disconnected, 1u);
    // -1 means that no countdown is running. Left at 4, it would go on counting towards a
    // disconnect that has already been reported.
    EXPECT_EQ(a->link_loss_countdown, -1);
    EXPECT_EQ(a->chip_state & core::kChipPortDisabling,
              0);  // cleared again by the infrastructure enable
}

TEST_F(SequenceTest, ConnectionStrayReentryChangesNothing) {
    core::AdapterContext* a = Begin();
    ASSERT_EQ(BringUp(), NDIS_STATUS_SUCCESS);
    const std::size_t ops = chip.ops.size();
    // Neither status here is kProceed, which is what starts a sequence. A finished bring-up hands
    // back the status it is given and issues nothing.
    EXPECT_EQ(core::BringUpAdapter(a, NDIS_STATUS_PENDING, TRUE), NDIS_STATUS_PENDING);
    EXPECT_EQ(core::BringUpAdapter(a, NDIS_STATUS_SUCCESS, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.ops.size(), ops);
    EXPECT_EQ(a->StepMarker, 0x116);
}

// After either device failure the bring-up is finished too: a stray re-entry (airusb resumes
// sequences from completions) neither resumes nor restarts it.
TEST_F(SequenceTest, ConnectionStrayReentryAfterADeviceFailureChangesNothing) {
    struct Case {
        const char* name;
        bool mac_fails;
        ULONG sub_step;
    };
    core::AdapterContext* a = Begin();
    for (const Case& k : {Case{"MAC start", true, 0}, Case{"identity read", false, R(0xFD03)}}) {
        SCOPED_TRACE(k.name);
        chip.start_mac_result = k.mac_fails ? NDIS_STATUS_DEVICE_FAILED : NDIS_STATUS_SUCCESS;
        if (!k.mac_fails) chip.failures = {{k.sub_step, NDIS_STATUS_FAILURE}};
        ASSERT_EQ(BringUp(), NDIS_STATUS_DEVICE_FAILED);
        // The cause of the failure is removed before the re-entry, so a bring-up that wrongly
        // resumed or restarted would get through and add operations.
        chip.start_mac_result = NDIS_STATUS_SUCCESS;
        chip.failures.clear();
        const std::size_t ops = chip.ops.size();
        // The status passed in comes back, not the earlier device failure.
        EXPECT_EQ(core::BringUpAdapter(a, NDIS_STATUS_SUCCESS, TRUE), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(chip.ops.size(), ops);
        EXPECT_EQ(a->StepMarker, 0x116);
        EXPECT_EQ(a->link_state, 0);
    }
}

}  // namespace
}  // namespace seqbench
