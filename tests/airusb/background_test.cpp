// Chip work on airusb that nothing may wait for: the power management record of a power-source
// change, the countermeasures' initialise command and the ad hoc BSSID read at link-up. Each goes
// out as an asynchronous request, once the one request slot is free.
#include <algorithm>
#include <cstring>

#include "core/connection/background_work.h"
#include "core/crypto/mic_failure.h"
#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr UCHAR kOffender[6] = {0x02, 0xAA, 0, 0, 0, 1};

// The initialise command as a message: type 1, code 0, three parameters 0.
const Bytes kInitialise = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// How many host-to-adapter messages began with `message` (a transfer is padded to 64 bytes), from
// message `from` on.
std::size_t Sent(const std::vector<Bytes>& messages, const Bytes& message, std::size_t from) {
    return static_cast<std::size_t>(std::count_if(
        messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end(), [&](const Bytes& m) {
            return m.size() >= message.size() &&
                   std::equal(message.begin(), message.end(), m.begin());
        }));
}

class Background : public AirusbTest {
  protected:
    // A query the adapter answers only a while later: it holds the request slot meanwhile.
    void HoldTheSlot() {
        const ndis::RequestResult r = host.Query(a, OID_802_11_RSSI, 4, 0);
        ASSERT_TRUE(r.pended);
        ASSERT_EQ(Usb(a)->core.query_pending, 1);
    }
    std::uint16_t PowerRecord() {
        std::vector<std::uint16_t> data;
        model.chip().ReadRecord(0xFC09, &data);
        return data.empty() ? 0xFFFF : data[0];
    }
    ndis::Adapter* a = nullptr;
};

// With PSMode 3 the bring-up saves power; mains power turns it off, also when the event comes
// while a query holds the slot: the record is written once the query is done.
TEST_F(Background, APowerSourceChangeDuringARequestIsWrittenOnceTheSlotIsFree) {
    SetNumber("PSMode", 3);
    a = Start();
    ASSERT_EQ(PowerRecord(), 1);
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        host.PnPEvent(a, NdisDevicePnPEventPowerProfileChanged, {0, 0, 0, 0});  // battery
        ASSERT_EQ(PowerRecord(), 1);
        if (busy) HoldTheSlot();
        host.PnPEvent(a, NdisDevicePnPEventPowerProfileChanged, {1, 0, 0, 0});  // mains
        EXPECT_EQ(PowerRecord(), busy ? 1 : 0);
        machine.RunFor(50 * vm::kMillisecond);
        EXPECT_EQ(PowerRecord(), 0);
        EXPECT_EQ(Usb(a)->core.connection.background_due, 0);
        EXPECT_EQ(Usb(a)->core.connection.background_pending, 0);
    }
    // The private power mode set reads the same source: on mains, mode 3 does not save power.
    host.Set(a, core::OID_AIR_SET_POWER_MODE, {2});
    ASSERT_EQ(PowerRecord(), 1);
    EXPECT_EQ(host.Set(a, core::OID_AIR_SET_POWER_MODE, {3}).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(PowerRecord(), 0);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// Two Michael failures from one transmitter: after the 100 ms grace the countermeasure timer
// sends the initialise command without waiting for its answer, at once when the slot is free and
// after the query when one holds it.
TEST_F(Background, CountermeasuresSendTheInitialiseCommandWithoutWaiting) {
    a = Start();
    core::AdapterContext* ctx = &Usb(a)->core;
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        ctx->crypto.mic_failure_state = core::kMicIdle;
        ctx->access_gate = 0;
        ctx->params.EnableRadio = 1;
        const std::size_t before = model.usb().OutMessages().size();
        host.AtDispatch([&] {
            core::ReportMicFailure(ctx, FALSE, kOffender);
            core::ReportMicFailure(ctx, FALSE, kOffender);
        });
        if (busy) {
            machine.RunFor(95 * vm::kMillisecond);
            HoldTheSlot();
        }
        const vm::Nanoseconds begin = machine.Now();
        machine.RunUntil([&] { return ctx->crypto.mic_failure_state == core::kMicCountermeasures; },
                         vm::kSecond);
        ASSERT_EQ(ctx->crypto.mic_failure_state, core::kMicCountermeasures);
        EXPECT_LT(machine.Now() - begin, 101 * vm::kMillisecond);  // no wait inside the timer
        machine.RunFor(20 * vm::kMillisecond);
        EXPECT_EQ(Sent(model.usb().OutMessages(), kInitialise, before), 1u);
        EXPECT_EQ(ctx->connection.background_due, 0);
        EXPECT_EQ(ctx->connection.background_pending, 0);
        EXPECT_EQ(ctx->params.EnableRadio, 0u);
        EXPECT_EQ(ctx->access_gate & core::kGateDataPath, core::kGateDataPath);
    }
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// Countermeasures over before the slot frees no longer want the MAC reset.
TEST_F(Background, AnInitialiseStillDueWhenTheCountermeasuresEndIsDropped) {
    a = Start();
    core::AdapterContext* ctx = &Usb(a)->core;
    ctx->connection.background_due = core::kBackgroundInitialise;
    const std::size_t before = model.usb().OutMessages().size();
    machine.RunFor(1100 * vm::kMillisecond);
    EXPECT_EQ(Sent(model.usb().OutMessages(), kInitialise, before), 0u);
    EXPECT_EQ(ctx->connection.background_due, 0);
    host.Halt(a);
}

// An initialise the adapter never answers is given up by the request countdown (its second), so
// the slot is free again for what comes next.
TEST_F(Background, AnUnansweredInitialiseIsGivenUpByItsCountdown) {
    a = Start();
    core::AdapterContext* ctx = &Usb(a)->core;
    machine.RunUntil([&] { return machine.Now() % vm::kSecond > 500 * vm::kMillisecond; },
                     vm::kSecond);  // half-way between two ticks
    model.usb().faults().drop_responses = -1;
    ctx->crypto.mic_failure_state = core::kMicCountermeasures;
    host.AtDispatch([&] { core::MakeBackgroundWorkDue(ctx, core::kBackgroundInitialise); });
    ASSERT_EQ(ctx->connection.background_pending, core::kBackgroundInitialise);
    EXPECT_EQ(Usb(a)->request_countdown, 1000);
    machine.RunFor(vm::kSecond);  // one tick: the countdown reaches 0
    EXPECT_EQ(ctx->connection.background_pending, core::kBackgroundInitialise);
    machine.RunFor(vm::kSecond);  // the next gives the request up
    EXPECT_EQ(ctx->connection.background_pending, 0);
    EXPECT_EQ(Usb(a)->request_countdown, -1);
    host.Halt(a);
}

// The answer of the background BSSID read: only record 0xFD42 with a whole BSSID replaces the
// BSSID kept; the answer of any other background request, or a failure, leaves it.
TEST_F(Background, OnlyAWholeBssidRecordReplacesTheBssidKept) {
    a = Start();
    core::AdapterContext* ctx = &Usb(a)->core;
    const Bytes kept = {0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0x01};
    const Bytes fresh = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const Bytes record = {0x04, 0x00, 0x42, 0xFD, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes r = record;
        r[at] = value;
        return r;
    };
    const struct {
        const char* name;
        UCHAR kind;
        NDIS_STATUS status;
        Bytes data;
        bool taken;
    } cases[] = {
        {"the record", core::kBackgroundIbssBssid, NDIS_STATUS_SUCCESS, record, true},
        {"a failed read", core::kBackgroundIbssBssid, NDIS_STATUS_FAILURE, record, false},
        {"another record", core::kBackgroundIbssBssid, NDIS_STATUS_SUCCESS, with(2, 0x43), false},
        {"three words", core::kBackgroundIbssBssid, NDIS_STATUS_SUCCESS, with(0, 3), false},
        {"cut short", core::kBackgroundIbssBssid, NDIS_STATUS_SUCCESS,
         Bytes(record.begin(), record.end() - 1), false},
        {"no length word", core::kBackgroundIbssBssid, NDIS_STATUS_SUCCESS, {0x04}, false},
        {"the initialise's answer", core::kBackgroundInitialise, NDIS_STATUS_SUCCESS, record,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(ctx->connection.current_bssid, kept.data(), 6);
        ctx->connection.background_pending = c.kind;
        core::FinishBackgroundWork(ctx, c.status, c.data);
        EXPECT_EQ(ctx->connection.background_pending, 0);
        EXPECT_EQ(Bytes(ctx->connection.current_bssid, ctx->connection.current_bssid + 6),
                  c.taken ? fresh : kept);
    }
    host.Halt(a);
}

// An adapter left in ad hoc mode starts its own network: the link-up takes the network's BSSID
// from the adapter without stalling the receive path.
TEST_F(Background, AnAdHocLinkUpReadsTheBssidInTheBackground) {
    SetNumber("NetworkType", 0);
    a = Start();
    core::AdapterContext* ctx = &Usb(a)->core;
    const vm::Nanoseconds begin = machine.Now();
    machine.RunUntil([&] { return ctx->media_disconnected == 0; }, 10 * vm::kSecond);
    ASSERT_EQ(ctx->media_disconnected, 0u);
    const vm::Nanoseconds connected = machine.Now();
    machine.RunFor(50 * vm::kMillisecond);
    std::vector<std::uint16_t> chip_bssid;
    model.chip().ReadRecord(0xFD42, &chip_bssid);
    ASSERT_EQ(chip_bssid.size(), 3u);
    UCHAR expected[6];
    for (int n = 0; n < 3; ++n) {
        expected[2 * n] = static_cast<UCHAR>(chip_bssid[n]);
        expected[2 * n + 1] = static_cast<UCHAR>(chip_bssid[n] >> 8);
    }
    EXPECT_NE(std::count(expected, expected + 6, 0), 6);
    EXPECT_EQ(std::memcmp(ctx->connection.current_bssid, expected, 6), 0);
    EXPECT_LT(connected - begin, 5 * vm::kSecond);
    EXPECT_EQ(ctx->connection.background_pending, 0);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

}  // namespace
}  // namespace bench
