// airusb's control path through the framework host: queries that read the chip pend and finish
// from the completion timer, the requests only an NDIS 5.1 framework asks, and the refusal of
// every request once the bus is gone.
#include <algorithm>
#include <string>

#include "core/requests/oids.h"
#include "core/requests/requests.h"
#include "core/requests/supported_oids.h"
#include "platform/kernel/le_bytes.h"
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST_F(AirusbTest, AQueryThatReadsTheChipPendsAndFinishesFromTheCompletionTimer) {
    ndis::Adapter* a = Start();
    const ndis::RequestResult r = host.Query(a, OID_802_11_RSSI, 4);
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytes_done, 4u);
    EXPECT_EQ(Usb(a)->request_done, 0);
    EXPECT_EQ(Usb(a)->core.query_pending, 0);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::QueryComplete), 1u);
    host.Halt(a);
}

TEST_F(AirusbTest, TheSupportedListNamesTheUsbOnlyCodesAfterTheirNeighbours) {
    ndis::Adapter* a = Start();
    const ndis::RequestResult r = host.Query(a, OID_GEN_SUPPORTED_LIST, 1024);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(r.bytes_done, 516u);
    std::vector<ULONG> codes;
    for (ULONG i = 0; i < 129; ++i) codes.push_back(le::Get32(r.buffer, 4 * i));
    const auto at = [&](ULONG code) {
        return std::find(codes.begin(), codes.end(), code) - codes.begin();
    };
    EXPECT_EQ(at(0x00010117), at(0x00010202) + 1);
    EXPECT_EQ(at(0x00010201), at(0x00010202) + 2);
    EXPECT_EQ(at(0x0001021A), at(0x00010202) + 3);
    EXPECT_EQ(at(0xFD010100), at(0xFD010102) + 1);
    // The core's codes from the first, every entry filled.
    EXPECT_EQ(codes.front(), core::kSupportedOids[0]);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0u), 0);
    const ndis::RequestResult short_list = host.Query(a, OID_GEN_SUPPORTED_LIST, 8);
    EXPECT_EQ(short_list.status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(short_list.bytes_needed, 516u);
    host.Halt(a);
}

struct Answer {
    NDIS_OID oid;
    NDIS_STATUS status;
    Bytes bytes;
};

TEST_F(AirusbTest, TheNdis51RequestsAreAnsweredAtOnce) {
    ndis::Adapter* a = Start();
    const std::vector<Answer> table = {
        {0x00010117, NDIS_STATUS_SUCCESS, {}},            // supported GUIDs
        {0x00010201, NDIS_STATUS_SUCCESS, {3, 0, 0, 0}},  // media capabilities
        {0x0001021A, NDIS_STATUS_NOT_SUPPORTED, {}},      // machine name
        {0xFD010100, NDIS_STATUS_SUCCESS, Bytes(16, 0)},  // power capabilities
    };
    for (const Answer& row : table) {
        const ndis::RequestResult r = host.Query(a, row.oid, 32);
        EXPECT_FALSE(r.pended) << std::hex << row.oid;
        EXPECT_EQ(r.status, row.status) << std::hex << row.oid;
        EXPECT_EQ(r.bytes_done, row.bytes.size()) << std::hex << row.oid;
        EXPECT_TRUE(std::equal(row.bytes.begin(), row.bytes.end(), r.buffer.begin()));
    }
    host.Halt(a);
}

// The computer's name in 16-bit characters: at most 32 of them become the station name.
TEST_F(AirusbTest, AMachineNameSetWritesTheStationName) {
    ndis::Adapter* a = Start();
    for (const std::size_t characters : {40u, 5u}) {
        Bytes name;
        for (std::size_t i = 0; i < characters; ++i) {
            name.push_back(static_cast<std::uint8_t>('A' + i % 26));
            name.push_back(0);
        }
        const ndis::RequestResult r = host.Set(a, OID_GEN_MACHINE_NAME, name);
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
        const std::size_t taken = characters < 32 ? characters : 32;
        EXPECT_EQ(r.bytes_done, 2 * taken);
        std::vector<std::uint16_t> record;
        model.chip().ReadRecord(0xFC0E, &record);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record[0], taken);
        EXPECT_EQ(record[1] & 0xFF, 'A');
    }
    host.Halt(a);
}

TEST_F(AirusbTest, TheRegisterSnapshotIsNotSupported) {
    ndis::Adapter* a = Start();
    const ndis::RequestResult r = host.Query(a, 0xFF02018E, 64);  // the register snapshot
    EXPECT_EQ(r.status, NDIS_STATUS_NOT_SUPPORTED);
    host.Halt(a);
}

}  // namespace
}  // namespace bench

namespace bench {
namespace {

// Power down stops the MAC port and closes the bus; power up reopens it, reloads what the chip
// lost and brings the adapter up again, so that the chip answers requests once more.
TEST_F(AirusbTest, APowerDownAndUpReopensTheBusAndTheAdapterAnswersAgain) {
    ndis::Adapter* a = Start();
    const std::vector<std::uint8_t> d3 = {4, 0, 0, 0}, d0 = {1, 0, 0, 0};
    EXPECT_EQ(host.Set(a, OID_PNP_SET_POWER, d3, 5 * vm::kSecond).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(airusb::BusOf(Usb(a))->open, 0);
    EXPECT_EQ(host.Set(a, OID_PNP_SET_POWER, d0, 5 * vm::kSecond).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(airusb::BusOf(Usb(a))->open, 1);
    const ndis::RequestResult r = host.Query(a, OID_802_11_RSSI, 4);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

}  // namespace
}  // namespace bench
