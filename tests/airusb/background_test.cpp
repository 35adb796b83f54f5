// Chip work on airusb that nothing may wait for: the power management record of a power-source
// change, the countermeasures' initialise command and the ad hoc BSSID read at link-up. Each goes
// out as an asynchronous request, once the one request slot is free.
#include <algorithm>
#include <cstring>

#include "core/connection/background_work.h"
#include "core/crypto/mic_failure.h"
#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "tests/airusb/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr UCHAR kOffender[6] = {0x02, 0xAA, 0, 0, 0, 1};

// How many host-to-adapter messages of `type` (and first word `word`) went out from `from` on.
std::size_t Sent(const std::vector<Bytes>& messages, std::uint16_t type, std::uint16_t word,
                 std::size_t from = 0) {
    return static_cast<std::size_t>(std::count_if(
        messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end(), [&](const Bytes& m) {
            return m.size() >= 6 && (m[0] | m[1] << 8) == type && (m[2] | m[3] << 8) == word;
        }));
}

class Background : public AirusbTest {
  protected:
    // A query the adapter answers only a while later: it holds the request slot meanwhile.
    void HoldTheSlot() {
        const ndis::RequestResult r = host.Query(a, core::OID_802_11_RSSI, 4, 0);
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
        EXPECT_EQ(Sent(model.usb().OutMessages(), 0x0001, 0x0000, before), 1u);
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
    EXPECT_EQ(Sent(model.usb().OutMessages(), 0x0001, 0x0000, before), 0u);
    EXPECT_EQ(ctx->connection.background_due, 0);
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
