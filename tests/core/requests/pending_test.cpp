// Requests on a bus whose chip operations complete later, as airusb's transport completes them: the
// chip test double pends every operation, the test completes it and re-enters the driver through
// ContinueQuery / ContinueSet, and the framework host sees the completion the driver reports.
#include <algorithm>
#include <iterator>
#include <vector>

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/requests/oids.h"
#include "core/requests/requests.h"
#include "tests/fixtures/request_fixture.h"
#include "tests/fixtures/sequence_fixture.h"

namespace reqtest {
namespace {

using seqbench::FakeChip;
using seqbench::OpKind;
using namespace core;

class PendingTest : public seqbench::SequenceTest {
  protected:
    void SetUp() override {
        SequenceTest::SetUp();
        Begin();
        // The handlers ask whether the card is still there before anything else.
        fake_ops.chip.IsChipUnavailable = saved_ops->chip.IsChipUnavailable;
        chip.async = true;
    }
    // The bus finishes the outstanding operation: a read brings the record it read, anything else
    // a short acknowledgement. As on USB, the record arrives in the bus's own buffer and the
    // adapter's record area holds nothing of it.
    std::vector<UCHAR> TakeRecord() {
        core::ConnectionFields& c = ctx->connection;
        std::vector<UCHAR> record(c.record, c.record + c.record_size);
        std::fill(std::begin(c.record), std::end(c.record), FakeChip::kGuard);
        return record;
    }
    void CompleteQueryOperation() {
        const NDIS_STATUS s = chip.Complete();
        const std::vector<UCHAR> record = TakeRecord();
        host.AtDispatch([&] { core::ContinueQuery(ctx, s, record); });
    }
    void CompleteSetOperation() {
        const bool read = chip.ops.back().kind == OpKind::kRead;
        const NDIS_STATUS s = chip.Complete();
        const std::vector<UCHAR> ack(4, 0);
        const std::vector<UCHAR> record = read ? TakeRecord() : ack;
        host.AtDispatch([&] { core::ContinueSet(ctx, s, record); });
    }
    // The bus gives up on the exchange (a halt or a time-out): no record.
    void AbortQuery() {
        chip.Complete();
        host.AtDispatch([&] { core::ContinueQuery(ctx, NDIS_STATUS_FAILURE, {}); });
    }
    void AbortSet() {
        chip.Complete();
        host.AtDispatch([&] { core::ContinueSet(ctx, NDIS_STATUS_FAILURE, {}); });
    }
    std::vector<ULONG> Completions(ndis::RecordKind kind) const {
        std::vector<ULONG> out;
        for (const auto& r : host.RecordsOf(kind)) out.push_back(r.status);
        return out;
    }
    static Bytes AddWep(ULONG index, const Bytes& key) {
        return Cat(Cat(Cat(U32(12 + static_cast<ULONG>(key.size())), U32(index)),
                       U32(static_cast<ULONG>(key.size()))),
                   key);
    }
};

TEST_F(PendingTest, QueryThatReadsTheChipFinishesWithTheRecordsAnswer) {
    chip.records[0xFD51] = {0, static_cast<USHORT>(-61)};
    ndis::RequestResult r = host.Query(adapter, OID_802_11_RSSI, 8);
    ASSERT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_PENDING);
    ASSERT_TRUE(chip.Outstanding());
    EXPECT_EQ(chip.ops.back().id, 0xFD51);
    EXPECT_TRUE(Completions(ndis::RecordKind::QueryComplete).empty());

    CompleteQueryOperation();
    EXPECT_EQ(Completions(ndis::RecordKind::QueryComplete),
              std::vector<ULONG>{NDIS_STATUS_SUCCESS});
    EXPECT_FALSE(adapter->query_pending);
    EXPECT_EQ(adapter->request_done, 4u);
    EXPECT_EQ(adapter->request_needed, 4u);
    EXPECT_EQ(Get32(adapter->request_buffer, 0), static_cast<ULONG>(-61));
    EXPECT_EQ(ctx->query_pending, 0);
    EXPECT_EQ(ctx->chip_state & core::kChipQueryInProgress, 0);

    // A record that is not the signal record fails the query and writes nothing.
    chip.records[0xFD51] = {0};
    r = host.Query(adapter, OID_802_11_RSSI, 4);
    ASSERT_TRUE(r.pended);
    CompleteQueryOperation();
    EXPECT_EQ(adapter->request_status, NDIS_STATUS_FAILURE);
    EXPECT_EQ(adapter->request_done, 0u);
    EXPECT_EQ(adapter->request_buffer, Bytes(4, 0));

    // The answer needs more room than the caller gave: the size, and no bytes.
    ctx->media_disconnected = 0;
    chip.records[core::kRecordCurrentBssid] = {0x0002, 0x0100, 0x0B00};
    r = host.Query(adapter, OID_802_11_BSSID, 4);
    ASSERT_TRUE(r.pended);
    CompleteQueryOperation();
    EXPECT_EQ(adapter->request_status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(adapter->request_done, 0u);
    EXPECT_EQ(adapter->request_needed, 6u);
    r = host.Query(adapter, OID_802_11_BSSID, 6);
    CompleteQueryOperation();
    EXPECT_EQ(adapter->request_status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter->request_buffer, (Bytes{0x02, 0, 0, 1, 0, 0x0B}));
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(PendingTest, SetThatPendsRunsItsSequenceToTheEndThenCompletes) {
    const Bytes key = {1, 2, 3, 4, 5};
    ndis::RequestResult r = host.Set(adapter, OID_802_11_ADD_WEP, AddWep(0x80000002, key));
    ASSERT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_PENDING);
    // The key id record first, then the key itself, one operation at a time.
    ASSERT_EQ(chip.ops.size(), 1u);
    EXPECT_EQ(chip.ops[0].id, core::kRecordDefaultKeyId);
    CompleteSetOperation();
    EXPECT_TRUE(Completions(ndis::RecordKind::SetComplete).empty());
    ASSERT_TRUE(chip.Outstanding());
    EXPECT_EQ(chip.ops.back().id, core::kRecordDefaultKey0 + 2);
    CompleteSetOperation();
    EXPECT_EQ(Completions(ndis::RecordKind::SetComplete), std::vector<ULONG>{NDIS_STATUS_SUCCESS});
    EXPECT_EQ(adapter->request_done, 17u);
    EXPECT_EQ(adapter->request_needed, 17u);
    EXPECT_EQ(ctx->set_pending, 0);
    EXPECT_EQ(ctx->chip_state & core::kChipSetInProgress, 0);
    EXPECT_EQ(chip.LastWrite(core::kRecordDefaultKeyId)->words, std::vector<USHORT>{2});
    EXPECT_FALSE(chip.Outstanding());

    // An operation that fails on the way ends the set with its status and no bytes read.
    host.ClearRecords();
    chip.failures = {{0x20000u | (core::kRecordDefaultKey0 + 1), NDIS_STATUS_FAILURE}};
    r = host.Set(adapter, OID_802_11_ADD_WEP, AddWep(1, key));
    ASSERT_TRUE(r.pended);
    CompleteSetOperation();
    CompleteSetOperation();
    EXPECT_EQ(Completions(ndis::RecordKind::SetComplete), std::vector<ULONG>{NDIS_STATUS_FAILURE});
    EXPECT_EQ(adapter->request_done, 0u);
    EXPECT_EQ(adapter->request_needed, 17u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(PendingTest, RequestsWhileOnePendsAreRefusedAndLeaveItIntact) {
    chip.records[0xFD51] = {0, 40};
    ASSERT_TRUE(host.Query(adapter, OID_802_11_RSSI, 4).pended);
    // The framework would not send these; a driver that got them must refuse without touching the
    // pending request or the caller's buffer.
    UCHAR value[4] = {7, 7, 7, 7};
    ULONG done = 9, needed = 9;
    host.AtDispatch([&] {
        EXPECT_EQ(core::QueryInformationHandler(ctx, OID_GEN_LINK_SPEED, value, 4, &done, &needed),
                  NDIS_STATUS_ADAPTER_NOT_READY);
    });
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(needed, 4u);
    host.AtDispatch([&] {
        EXPECT_EQ(
            core::SetInformationHandler(ctx, OID_GEN_CURRENT_LOOKAHEAD, value, 4, &done, &needed),
            NDIS_STATUS_ADAPTER_NOT_READY);
    });
    EXPECT_EQ(value[0], 7);
    EXPECT_EQ(ctx->datapath.lookahead, 0u);
    EXPECT_EQ(chip.ops.size(), 1u);  // no operation of their own
    CompleteQueryOperation();
    EXPECT_EQ(adapter->request_status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Get32(adapter->request_buffer, 0), 40u);

    // The same while a set pends.
    ASSERT_TRUE(host.Set(adapter, OID_802_11_ADD_WEP, AddWep(0, {1, 2, 3, 4, 5})).pended);
    host.AtDispatch([&] {
        EXPECT_EQ(core::QueryInformationHandler(ctx, OID_802_11_RSSI, value, 4, &done, &needed),
                  NDIS_STATUS_ADAPTER_NOT_READY);
        EXPECT_EQ(core::SetInformationHandler(ctx, OID_802_11_ADD_WEP, value, 4, &done, &needed),
                  NDIS_STATUS_ADAPTER_NOT_READY);
    });
    EXPECT_EQ(chip.ops.size(), 2u);
    CompleteSetOperation();
    CompleteSetOperation();
    EXPECT_EQ(adapter->request_status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter->request_done, 17u);
    // A completion with nothing pending is ignored.
    host.AtDispatch([&] {
        core::ContinueQuery(ctx, NDIS_STATUS_SUCCESS, std::span<const UCHAR>(value));
        core::ContinueSet(ctx, NDIS_STATUS_SUCCESS, std::span<const UCHAR>(value));
    });
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(PendingTest, HaltWhileARequestPendsEndsItWithoutBytes) {
    // The bus aborts what is outstanding when the adapter halts: the request ends as failed with
    // nothing written or read, and the halt leaves nothing behind.
    chip.records[0xFD51] = {0, 40};
    ASSERT_TRUE(host.Query(adapter, OID_802_11_RSSI, 4).pended);
    AbortQuery();
    EXPECT_EQ(Completions(ndis::RecordKind::QueryComplete),
              std::vector<ULONG>{NDIS_STATUS_DEVICE_FAILED});
    EXPECT_EQ(adapter->request_done, 0u);
    EXPECT_EQ(adapter->request_buffer, Bytes(4, 0));

    ASSERT_TRUE(host.Set(adapter, OID_802_11_ADD_WEP, AddWep(0, {1, 2, 3, 4, 5})).pended);
    AbortSet();
    EXPECT_EQ(Completions(ndis::RecordKind::SetComplete),
              std::vector<ULONG>{NDIS_STATUS_DEVICE_FAILED});
    EXPECT_EQ(adapter->request_done, 0u);

    // A power change the bus gave up on counts as done. Going to D3 starts with the initialise
    // command under the power-down step marker.
    ASSERT_TRUE(host.Set(adapter, OID_PNP_SET_POWER, U32(4)).pended);
    EXPECT_EQ(chip.ops.back().kind, OpKind::kCommand);
    EXPECT_EQ(chip.ops.back().id, core::kCmdInitialize);
    EXPECT_EQ(chip.ops.back().marker, 2);
    AbortSet();
    EXPECT_EQ(Completions(ndis::RecordKind::SetComplete),
              (std::vector<ULONG>{NDIS_STATUS_DEVICE_FAILED, NDIS_STATUS_SUCCESS}));
    EXPECT_EQ(adapter->request_done, 4u);

    ASSERT_TRUE(host.Query(adapter, OID_802_11_RSSI, 4).pended);
    AbortQuery();
    ctx->bus_ops = saved_ops;
    host.Halt(adapter);
    EXPECT_TRUE(NothingHeld(adapter));
    EXPECT_EQ(host.FaultCount(), 0u);
    ctx = nullptr;
}

}  // namespace
}  // namespace reqtest
