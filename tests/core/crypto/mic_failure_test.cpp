// Michael failures on a started adapter, in virtual time: the reports, the 60-second window, the
// grace period and the countermeasures.
#include "core/crypto/mic_failure.h"

#include <cstring>

#include "core/crypto/wep.h"
#include "platform/kernel/le_bytes.h"
#include "tests/fixtures/airpci_bench.h"

namespace {

using ndis::RecordKind;

constexpr vm::Nanoseconds kMs = 1'000'000;
constexpr UCHAR kApA[6] = {0x02, 0xAA, 0, 0, 0, 1};
constexpr UCHAR kApB[6] = {0x02, 0xBB, 0, 0, 0, 2};

// Each test starts from an adapter that is running, connected and ungated, with no failure on
// record. The helpers read the outcome from the adapter context and from the indications the host
// recorded.
class MicFailure : public bench::AirpciTest {
  protected:
    void SetUp() override {
        bench::AirpciTest::SetUp();
        adapter = Start(AddCard(BusType::kPcCard));
        ctx = Context(adapter);
        core::ResetCryptoState(ctx);
        // Port type 1 is the setting under which countermeasures wipe the keys; the ad hoc test
        // switches to 0, where they are kept.
        ctx->params.port_type = 1;
        ctx->media_disconnected = 0;
        ctx->access_gate = 0;
        // A non-zero length in each slot makes a later wipe visible as 0.
        for (auto& slot : ctx->crypto.key_slots) slot.key.KeyLength = 32;
        // Drops whatever starting the adapter indicated, so the counts in the tests cover only
        // what the tests cause.
        host.ClearRecords();
    }
    void TearDown() override { host.Halt(adapter); }

    UCHAR State() const { return ctx->crypto.mic_failure_state; }
    // Keeps the media-specific indications in the order they were made, so index 0 is the first
    // failure reported since the records were last cleared.
    std::vector<ndis::Record> Reports() const {
        std::vector<ndis::Record> out;
        for (const auto& r : host.RecordsOf(RecordKind::StatusIndication)) {
            if (r.status == NDIS_STATUS_MEDIA_SPECIFIC_INDICATION) out.push_back(r);
        }
        return out;
    }
    size_t Disconnects() const {
        size_t n = 0;
        for (const auto& r : host.RecordsOf(RecordKind::StatusIndication))
            n += r.status == NDIS_STATUS_MEDIA_DISCONNECT;
        return n;
    }
    // Checks the whole end state at once: data path gated, radio off, link down. The disconnect
    // must have been indicated exactly once since the records were cleared, so a repeated one
    // fails too.
    bool Countermeasures() const {
        return State() == core::kMicCountermeasures && (ctx->access_gate & core::kGateDataPath) &&
               ctx->params.EnableRadio == 0 && ctx->link_state == 9 &&
               ctx->media_disconnected == 1 && Disconnects() == 1;
    }

    ndis::Adapter* adapter = nullptr;
    core::AdapterContext* ctx = nullptr;
};

TEST_F(MicFailure, ReportCarriesTheTransmitterAndTheKindOfKey) {
    core::ReportMicFailure(ctx, TRUE, kApA);
    core::ReportMicFailure(ctx, FALSE, kApB);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        const auto& d = reports[n].data;
        // Four bytes of status type are followed by a 16-byte request: its length, the six-byte
        // address, two bytes of padding and the flags. The length at offset 4 counts the request
        // alone, hence 16 and not 20.
        ASSERT_EQ(d.size(), 20u);
        EXPECT_EQ(le::Get32(d, 0), 0u);   // authentication
        EXPECT_EQ(le::Get32(d, 4), 16u);  // request length
        EXPECT_EQ(std::memcmp(d.data() + 8, n == 0 ? kApA : kApB, 6), 0);
        // TRUE gives 14, the NDIS flags for a group key error, and FALSE gives 6, those for a
        // pairwise key error.
        EXPECT_EQ(le::Get32(d, 16), n == 0 ? 14u : 6u);
    }
}

TEST_F(MicFailure, TwoFromOneTransmitterWithinAMinuteStartCountermeasuresAfterTheGrace) {
    core::ReportMicFailure(ctx, FALSE, kApA);
    EXPECT_EQ(State(), core::kMicOneFailure);
    machine.RunFor(30'000 * kMs);
    core::ReportMicFailure(ctx, FALSE, kApA);
    EXPECT_EQ(State(), core::kMicGrace);
    // The grace is bracketed from both sides: at 99 ms nothing has been gated or disconnected, and
    // at 101 ms the countermeasures are complete.
    machine.RunFor(99 * kMs);
    EXPECT_EQ(State(), core::kMicGrace);
    EXPECT_EQ(Disconnects(), 0u);
    EXPECT_EQ(ctx->access_gate & core::kGateDataPath, 0);
    machine.RunFor(2 * kMs);
    EXPECT_TRUE(Countermeasures());
    for (const auto& slot : ctx->crypto.key_slots) EXPECT_EQ(slot.key.KeyLength, 0u);
    // A further failure from the same transmitter is only reported.
    core::ReportMicFailure(ctx, FALSE, kApA);
    EXPECT_EQ(State(), core::kMicCountermeasures);
    EXPECT_EQ(Reports().size(), 3u);
    // Countermeasures end by themselves: a minute later the state is idle again, with no call from
    // outside.
    machine.RunFor(60'000 * kMs);
    EXPECT_EQ(State(), core::kMicIdle);
}

TEST_F(MicFailure, AdHocKeepsItsKeys) {
    ctx->params.port_type = 0;
    core::ReportMicFailure(ctx, TRUE, kApA);
    core::ReportMicFailure(ctx, TRUE, kApA);
    machine.RunFor(101 * kMs);
    EXPECT_TRUE(Countermeasures());
    for (const auto& slot : ctx->crypto.key_slots) EXPECT_EQ(slot.key.KeyLength, 32u);
}

// A fails at 0 s and B at 10 s. At 69 s the state still shows one failure, although a window
// counted from A would have closed at 60 s; at 70.001 s it is idle. B's next failure then counts
// as a first one again.
TEST_F(MicFailure, OtherTransmittersOrALateSecondFailureStartAFreshWindow) {
    core::ReportMicFailure(ctx, FALSE, kApA);
    machine.RunFor(10'000 * kMs);
    core::ReportMicFailure(ctx, FALSE, kApB);
    EXPECT_EQ(State(), core::kMicOneFailure);
    EXPECT_EQ(std::memcmp(ctx->crypto.mic_offender, kApB, 6), 0);
    // The new window runs a full minute from B's failure.
    machine.RunFor(59'000 * kMs);
    EXPECT_EQ(State(), core::kMicOneFailure);
    machine.RunFor(1'001 * kMs);
    EXPECT_EQ(State(), core::kMicIdle);
    core::ReportMicFailure(ctx, FALSE, kApB);
    EXPECT_EQ(State(), core::kMicOneFailure);
    // 200 ms is longer than the grace, so a countermeasure started by mistake would have shown its
    // disconnect by now.
    machine.RunFor(200 * kMs);
    EXPECT_EQ(Disconnects(), 0u);
    EXPECT_EQ(Reports().size(), 3u);
}

// B's failure takes the state from grace back to one failure and makes B the transmitter being
// watched. The second that follows runs well past the 100 ms, which shows that the pending grace
// no longer leads to a disconnect.
TEST_F(MicFailure, AnotherTransmitterDuringTheGraceCallsItOff) {
    core::ReportMicFailure(ctx, FALSE, kApA);
    core::ReportMicFailure(ctx, FALSE, kApA);
    ASSERT_EQ(State(), core::kMicGrace);
    core::ReportMicFailure(ctx, FALSE, kApB);
    EXPECT_EQ(State(), core::kMicOneFailure);
    machine.RunFor(1'000 * kMs);
    EXPECT_EQ(Disconnects(), 0u);
    EXPECT_EQ(State(), core::kMicOneFailure);
}

// The countermeasures re-initialise the chip with the radio off: one initialise command when the
// chip takes it, three 50 us apart when it keeps refusing. Each indication is followed by its
// status-complete.
TEST_F(MicFailure, CountermeasuresInitialiseTheChipAndCompleteTheirIndications) {
    sim::adapter::Chip& chip = cards.back()->chip();
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        // The first pass leaves the adapter in countermeasures, where a further failure is only
        // reported. Without this reset the second pass would never reach an initialise command.
        ctx->crypto.mic_failure_state = core::kMicIdle;
        host.ClearRecords();
        chip.faults().fail_code = sim::adapter::cmd::kInitialise;
        // A count of 0 lets the command through, and -1 makes the chip refuse it each time.
        chip.faults().fail_count = refuse ? -1 : 0;
        std::vector<vm::Nanoseconds> initialise;
        chip.OnCommandWritten([&](std::uint16_t code) {
            if (code != sim::adapter::cmd::kInitialise) return;
            initialise.push_back(machine.Now());
            for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.Param(i), 0) << i;  // a plain initialise
        });
        core::ReportMicFailure(ctx, FALSE, kApA);
        core::ReportMicFailure(ctx, FALSE, kApA);
        machine.RunFor(101 * kMs);
        // The hook refers to initialise, which lives only for this pass, so it has to be removed
        // before the pass ends.
        chip.OnCommandWritten(nullptr);
        ASSERT_EQ(State(), core::kMicCountermeasures);
        ASSERT_EQ(initialise.size(), refuse ? 3u : 1u);
        for (std::size_t n = 1; n < initialise.size(); ++n)
            EXPECT_GE(initialise[n] - initialise[n - 1], 50'000);
        // Two reports and the disconnect, each completed before anything else is indicated.
        const auto& records = host.Records();
        std::size_t indications = 0;
        for (std::size_t n = 0; n < records.size(); ++n) {
            if (records[n].kind != RecordKind::StatusIndication) continue;
            ++indications;
            // An indication as the very last record has no completion after it; stopping here also
            // keeps the next line from reading past the end.
            ASSERT_LT(n + 1, records.size());
            EXPECT_EQ(records[n + 1].kind, RecordKind::StatusComplete) << n;
        }
        EXPECT_EQ(indications, 3u);
    }
}

// Sends still queued when the countermeasures start are completed, not left with the driver.
TEST_F(MicFailure, CountermeasuresCompleteTheQueuedSends) {
    cards.back()->chip().faults().drop_alloc_events = -1;  // sent buffers never come back
    ctx->datapath.packet_filter = 0x0B;
    std::vector<ndis::SendTicket*> tickets;
    // A minimal 60-byte Ethernet frame: the destination starts with 0x02, a unicast address, and
    // bytes 12 and 13 read 0x0800, the type for IPv4.
    std::vector<std::uint8_t> frame(60, 0);
    frame[0] = 0x02;
    frame[12] = 0x08;
    for (int n = 0; n < 40; ++n) tickets.push_back(host.Send(adapter, {frame}));
    machine.RunFor(10 * kMs);
    // The test proves something only if sends are still pending at this point; otherwise the zero
    // count further down would hold without any work by the countermeasures.
    ASSERT_GT(ctx->datapath.send_count, 0u);
    core::ReportMicFailure(ctx, FALSE, kApA);
    core::ReportMicFailure(ctx, FALSE, kApA);
    machine.RunFor(101 * kMs);
    ASSERT_EQ(State(), core::kMicCountermeasures);
    EXPECT_EQ(ctx->datapath.send_count, 0u);
    // Checks the host's side as well: an empty driver queue alone would not show that each of the
    // 40 sends was handed back.
    for (const ndis::SendTicket* t : tickets) EXPECT_TRUE(t->completed);
}

// The WEP IV starts from a value of the adapter's own, so two adapters sharing a key do not start
// with the same run of IVs.
using StartState = bench::AirpciTest;
TEST_F(StartState, EachAdapterStartsItsWepIvFromItsOwnSeed) {
    ndis::Adapter* first = Start(AddCard(BusType::kPci, 0xFEB00000, 10), "airpci#1");
    ndis::Adapter* second = Start(AddCard(BusType::kPci, 0xFEB01000, 11), "airpci#2");
    UCHAR iv[2][3];
    // NextWepIv returns a pointer, so the three bytes are copied out at once and the comparison
    // does not depend on what later calls do to that storage.
    for (int n = 0; n < 2; ++n)
        std::memcpy(
            iv[n], core::NextWepIv(Context(n == 0 ? first : second), core::IvRule::kWepBuilder), 3);
    EXPECT_NE(std::memcmp(iv[0], iv[1], 3), 0);
    host.Halt(first);
    host.Halt(second);
}

}  // namespace
