// Information sets through the framework host: the checks on every input, the settings they
// change, and what reaches the chip (read back from the adapter model's records).
#include <cstring>
#include <string>

#include "core/requests/requests.h"
#include "tests/fixtures/request_fixture.h"

namespace reqtest {
namespace {

using namespace core;

// The adapter is already started when a test body begins. Run sends a set through the framework
// host and compares status and byte count with the case, while ChipRecord reads the chip model
// directly, so a test can check both the driver's own settings and what arrived at the chip.
class SetTest : public RequestTest {
  protected:
    void SetUp() override {
        RequestTest::SetUp();
        StartAdapter();
    }
    void Run(const SetCase& c) {
        SCOPED_TRACE(c.name);
        ExpectSetAnswer(Set(c.oid, c.data), c);
    }
    std::vector<std::uint16_t> ChipRecord(std::uint16_t id) {
        std::vector<std::uint16_t> data;
        // The status of the read is dropped. The vector starts empty, so a read that brings
        // nothing fails the caller's comparison.
        card->chip().ReadRecord(id, &data);
        return data;
    }
};

TEST_F(SetTest, ApplicationsReachThePrivateSetsThroughQueries) {
    // A query of a private code only the set handler knows is that set, with the same buffer.
    ndis::RequestResult r = QueryWith(0xFF030108, U32(0));  // the infrastructure mode mirror
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ctx()->params.NetworkType, 0);
    // The set runs inside the query, so both progress bits have to be clear once it returns.
    EXPECT_EQ(ctx()->chip_state & (kChipQueryInProgress | kChipSetInProgress), 0);
    // The hand-over is over: a set while a query pends is refused again.
    ctx()->query_pending = 1;
    ULONG read = 0, needed = 0;
    // 100 is a sound lookahead value in a buffer of the right size, so the refusal can only be due
    // to the pending query.
    UCHAR lookahead[4] = {100, 0, 0, 0};
    EXPECT_EQ(SetInformationHandler(ctx(), OID_GEN_CURRENT_LOOKAHEAD, lookahead, 4, &read, &needed),
              NDIS_STATUS_ADAPTER_NOT_READY);
    ctx()->query_pending = 0;
    // Standard sets are the framework's: as queries they are unknown codes.
    for (const NDIS_OID oid : {OID_GEN_PROTOCOL_OPTIONS, OID_PNP_SET_POWER}) {
        r = QueryWith(oid, U32(2));
        EXPECT_EQ(r.status, NDIS_STATUS_INVALID_OID);
        EXPECT_EQ(r.bytes_done, 0u);
        EXPECT_EQ(r.bytes_needed, 0u);
        EXPECT_EQ(ctx()->chip_state & kChipQueryInProgress, 0);
    }
    EXPECT_EQ(ctx()->query_pending, 0);
    EXPECT_EQ(ctx()->set_pending, 0);
}

// With the card gone a set is reported as done with all its bytes read, whatever the code: even
// the unknown one succeeds with 9 bytes. The lookahead staying 0 instead of 99 shows that nothing
// was applied.
TEST_F(SetTest, SetsAfterTheCardWasRemovedSucceedWithoutEffect) {
    card->Pull();
    machine.bus().Line(10).Set(true);
    machine.RunFor(vm::kMillisecond);
    ASSERT_EQ(Bus(adapter)->chip_lost, 1);
    Run({"lookahead", OID_GEN_CURRENT_LOOKAHEAD, U32(99), NDIS_STATUS_SUCCESS, 4});
    Run({"unknown", 0x00010117, Zeros(9), NDIS_STATUS_SUCCESS, 9});
    EXPECT_EQ(ctx()->datapath.lookahead, 0u);
    host_faults_expected = true;
}

TEST_F(SetTest, SsidOfTheNetworkInUseIsReportedAgainAndScansNeedTheRadio) {
    SetNumber("EnableRadio", 1);
    ctx()->media_disconnected = 0;
    // The name is copied out first, because the set under test works on the same parameter.
    const std::string ssid(static_cast<const char*>(ctx()->params.SSID.Buffer),
                           ctx()->params.SSID.Length);
    // Earlier indications are dropped, so the single one counted below belongs to this set.
    host.ClearRecords();
    Run({"same", OID_802_11_SSID, Ssid(ssid, static_cast<ULONG>(ssid.size())), NDIS_STATUS_SUCCESS,
         4 + static_cast<ULONG>(ssid.size())});
    const auto indications = host.RecordsOf(ndis::RecordKind::StatusIndication);
    ASSERT_EQ(indications.size(), 1u);
    EXPECT_EQ(indications[0].status, NDIS_STATUS_MEDIA_CONNECT);
    ctx()->media_disconnected = 1;
    // A length of zero means any network, so the 4 bytes of the length field are all that is read.
    Run({"any", OID_802_11_SSID, U32(0), NDIS_STATUS_SUCCESS, 4});

    // Two old results are put in place to show that a scan refused for lack of radio still empties
    // the list.
    ctx()->connection.scan_count = 2;
    ctx()->params.EnableRadio = 0;
    Run({"scan radio off", OID_802_11_BSSID_LIST_SCAN, {}, NDIS_STATUS_ADAPTER_NOT_READY, 0});
    EXPECT_EQ(ctx()->connection.scan_count, 0u);
    ctx()->params.EnableRadio = 1;
}

TEST_F(SetTest, ChannelOutsideTheMaskIsRefused) {
    // Bit n - 1 stands for channel n, so channel 11 uses the highest bit set, 0x0400, and channel
    // 13 would need 0x1000. The frequencies translate as 2407 + 5 * 13 = 2472 MHz and 2407 + 5 *
    // 11 = 2462 MHz. The refused set still reports its 32 bytes as read.
    ctx()->connection.channel_mask = 0x07FF;  // channels 1..11
    Run({"channel 13", OID_802_11_CONFIGURATION, Configuration(100, 0, 2472000),
         NDIS_STATUS_INVALID_DATA, 32});
    Run({"channel 11", OID_802_11_CONFIGURATION, Configuration(200, 5, 2462000),
         NDIS_STATUS_SUCCESS, 32});
    EXPECT_EQ(ctx()->params.DSChannel, 11u);
    EXPECT_EQ(ctx()->params.BeaconPeriod, 200);
    EXPECT_EQ(ctx()->params.ATIMWindow, 5);
}

TEST_F(SetTest, WepKeysReachTheChipFromBytesAndFromHexText) {
    // The top bit of the index makes this the transmit key and the low bits choose slot 2. 26
    // characters are taken as hex digits of either case for a 13-byte key, and the bytes read are
    // the 12 of the header plus the 26 of the text.
    Run({"hex", OID_802_11_ADD_WEP, AddWep(0x80000002, 26, Text("000102030405060708090a0B0c")),
         NDIS_STATUS_SUCCESS, 38});
    EXPECT_EQ(ctx()->params.transmit_key_index, 2);
    EXPECT_EQ(ctx()->params.key_length, 13);
    const Bytes key(ctx()->connection.key_slots[2], ctx()->connection.key_slots[2] + 13);
    EXPECT_EQ(key, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(ctx()->connection.key_slots[2][kKeySlotValidByte], 1);
    EXPECT_EQ(ChipRecord(0xFC23), (std::vector<std::uint16_t>{2}));
    // Five characters are taken as the key bytes themselves. The index lacks the top bit, so slot
    // 1 is filled while the transmit key stays at 2.
    Run({"bytes", OID_802_11_ADD_WEP, AddWep(1, 5, Text("velor")), NDIS_STATUS_SUCCESS, 17});
    EXPECT_EQ(Bytes(ctx()->connection.key_slots[1], ctx()->connection.key_slots[1] + 5),
              Text("velor"));
    EXPECT_EQ(ctx()->connection.key_slots[1][kKeySlotValidByte], 1);
    EXPECT_EQ(ctx()->params.transmit_key_index, 2);
    // A key of length zero is accepted, and the header's 12 bytes are what is read.
    Run({"empty", OID_802_11_ADD_WEP, AddWep(3, 0, {}), NDIS_STATUS_SUCCESS, 12});

    // The top bit counts on a removal as well: slot 1 becomes the transmit slot, in the driver and
    // in the chip's record, although its key has just been made invalid.
    Run({"remove", OID_802_11_REMOVE_WEP, U32(0x80000001), NDIS_STATUS_SUCCESS, 4});
    EXPECT_EQ(ctx()->params.transmit_key_index, 1);
    EXPECT_EQ(ctx()->connection.key_slots[1][kKeySlotValidByte], 0);
    EXPECT_EQ(ChipRecord(0xFC23), (std::vector<std::uint16_t>{1}));

    // Without WEP on the adapter the key requests are not supported.
    ctx()->connection.privacy_capable = 0;
    Run({"no privacy", OID_802_11_ADD_WEP, AddWep(0, 5, Text("velor")), NDIS_STATUS_NOT_SUPPORTED,
         0});
}

struct EncryptionCase {
    ULONG value;
    UCHAR key_length;
    UCHAR wep_req, wpa, exclude;
};

TEST_F(SetTest, EncryptionStatusSetsWepAndWpaFlags) {
    // A status that turns encryption on takes WepReq from the key length, 6 for 13 bytes and 2 for
    // 5, and excludes unencrypted frames. Status 4 also turns WPA on. Status 1 clears all three,
    // and the last row checks that they come back.
    const EncryptionCase cases[] = {
        {4, 13, 6, 1, 1}, {0, 5, 2, 0, 1}, {0, 13, 6, 0, 1}, {1, 13, 0, 0, 0}, {4, 5, 2, 1, 1}};
    for (const EncryptionCase& c : cases) {
        // The key length has to be in place before the set, since WepReq is derived from it.
        ctx()->params.key_length = c.key_length;
        Run({"status", OID_802_11_WEP_STATUS, U32(c.value), NDIS_STATUS_SUCCESS, 4});
        EXPECT_EQ(ctx()->params.WepReq, c.wep_req) << c.value;
        EXPECT_EQ(ctx()->wpa_enabled, c.wpa);
        EXPECT_EQ(ctx()->params.exclude_unencrypted, c.exclude);
        EXPECT_EQ(ctx()->encryption_status, c.value);
    }
}

TEST_F(SetTest, AuthenticationModeWritesTheChipOnlyWhenTheAlgorithmChanges) {
    struct Case {
        ULONG mode;
        USHORT algorithm;  // AuthentAlg afterwards
        bool writes;       // record 0xFC2A is written
    };
    // The order of the rows matters, as whether a write is due depends on the algorithm the row
    // before left. Mode 2 twice in a row writes once, and modes 4 and 3 after mode 0 keep
    // algorithm 1 and write nothing.
    const Case cases[] = {
        {1, 2, true},  {2, 65535, true}, {2, 65535, false},  // automatic keeps 65535
        {0, 1, true},  {4, 1, false},                        // WPA-PSK: the same algorithm
        {3, 1, false}, {1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The driver keeps 65535 for automatic, but the chip is given 3.
        const std::uint16_t written = c.algorithm == 65535 ? 3 : c.algorithm;
        // The chip holds another value first, so a write where none is due shows.
        const std::uint16_t other = written == 1 ? 2 : 1;
        ASSERT_EQ(card->chip().WriteRecord(0xFC2A, {other}), 0);
        Run({"mode", OID_802_11_AUTHENTICATION_MODE, U32(c.mode), NDIS_STATUS_SUCCESS, 4});
        EXPECT_EQ(ctx()->authentication_mode, c.mode);
        EXPECT_EQ(ctx()->params.AuthentAlg, c.algorithm);
        EXPECT_EQ(ctx()->wpa_psk, c.mode >= 3 ? 1 : 0);
        EXPECT_EQ(ChipRecord(0xFC2A), (std::vector<std::uint16_t>{c.writes ? written : other}));
        // The chip gets the value the driver believes it holds, so that the query below and the
        // next row start from a consistent state.
        ASSERT_EQ(card->chip().WriteRecord(0xFC2A, {written}), 0);
        // Automatic is answered with what the chip says it uses.
        std::uint32_t expected = c.mode;
        if (c.mode == 2) {
            const std::vector<std::uint16_t> used = ChipRecord(0xFD8A);
            ASSERT_EQ(used.size(), 1u);
            expected = used[0] <= 1 ? used[0] : 2;
        }
        EXPECT_EQ(Get32(Query(OID_802_11_AUTHENTICATION_MODE, 4).buffer, 0), expected);
    }
}

TEST_F(SetTest, TestRequestIndicatesWithinTheBuffer) {
    host.ClearRecords();
    // Type 1 with a length field reaching far past the buffer: the indication stops at its end.
    Bytes request = Cat(Cat(U32(4000), U32(1)), Text("abcdefghijklmnopqrst"));
    // The length field claims 4000 bytes, but the buffer has 28, of which 8 are the header; the
    // indication therefore carries the remaining 20.
    Run({"test 1", OID_802_11_TEST, request, NDIS_STATUS_SUCCESS, 28});
    Run({"test 2", OID_802_11_TEST, Cat(Cat(U32(28), U32(2)), Text("wxyz0123456789abcdef")),
         NDIS_STATUS_SUCCESS, 28});
    const auto indications = host.RecordsOf(ndis::RecordKind::StatusIndication);
    ASSERT_EQ(indications.size(), 2u);
    EXPECT_EQ(indications[0].status, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION);
    EXPECT_EQ(indications[0].data, Text("abcdefghijklmnopqrst"));
    // For type 2 just the first 4 bytes after the header are indicated, although 20 follow it.
    EXPECT_EQ(indications[1].data, Text("wxyz"));
}

// The driver's own power mode starts at 1 for always awake, while the chip's record holds 0 for
// it. Fast power saving, value 2 in the request, becomes 2 in the driver and 1 in the record.
TEST_F(SetTest, PowerModeAndNetworkTypeInUse) {
    Run({"awake", OID_802_11_POWER_MODE, U32(0), NDIS_STATUS_SUCCESS, 4});
    EXPECT_EQ(ctx()->params.PSMode, 1);
    EXPECT_EQ(ChipRecord(0xFC09), (std::vector<std::uint16_t>{0}));
    Run({"fast", OID_802_11_POWER_MODE, U32(2), NDIS_STATUS_SUCCESS, 4});
    EXPECT_EQ(ctx()->params.PSMode, 2);
    EXPECT_EQ(ChipRecord(0xFC09), (std::vector<std::uint16_t>{1}));
    Run({"ds", OID_802_11_NETWORK_TYPE_IN_USE, U32(1), NDIS_STATUS_SUCCESS, 4});
}

TEST_F(SetTest, ThesePendingRequestsRefuseOthers) {
    ctx()->set_pending = 1;
    ULONG read = 5, needed = 5;
    UCHAR value[4] = {100, 0, 0, 0};
    EXPECT_EQ(SetInformationHandler(ctx(), OID_GEN_CURRENT_LOOKAHEAD, value, 4, &read, &needed),
              NDIS_STATUS_ADAPTER_NOT_READY);
    // A refused set reports the whole input length as read, unlike a refused query, which reports
    // 0 bytes written.
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(ctx()->datapath.lookahead, 0u);
    ctx()->set_pending = 0;
    // A length without a buffer.
    read = needed = 5;
    EXPECT_EQ(SetInformationHandler(ctx(), OID_GEN_CURRENT_LOOKAHEAD, nullptr, 4, &read, &needed),
              NDIS_STATUS_INVALID_DATA);
    // Here both counters are cleared, whereas a query with a length and no buffer leaves them as
    // they were.
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(ctx()->set_pending, 0);
}

}  // namespace
}  // namespace reqtest
