// Michael failures on a started adapter, in virtual time: the reports, the 60-second window, the
// grace period and the countermeasures.
#include "core/crypto/mic_failure.h"

#include <cstring>

#include "platform/kernel/le_bytes.h"
#include "tests/airpci/airpci_bench.h"

namespace {

using ndis::RecordKind;

// Virtual time counts in nanoseconds, so 30'000 * kMs is thirty seconds on the machine's clock.
constexpr vm::Nanoseconds kMs = 1'000'000;
constexpr UCHAR kApA[6] = {0x02, 0xAA, 0, 0, 0, 1};
constexpr UCHAR kApB[6] = {0x02, 0xBB, 0, 0, 0, 2};

class MicFailure : public bench::AirpciTest {
  protected:
    // Puts the adapter in the state the tests start from: crypto state reset, connected, gate
    // open, and port type 1, the case in which countermeasures wipe the keys. Every slot gets
    // length 32 so that a wipe to 0 shows.
    void SetUp() override {
        bench::AirpciTest::SetUp();
        adapter = Start(AddCard(BusType::kPcCard));
        ctx = Context(adapter);
        core::ResetCryptoState(ctx);
        ctx->params.port_type = 1;
        ctx->media_disconnected = 0;
        ctx->access_gate = 0;
        for (auto& slot : ctx->crypto.key_slots) slot.key.KeyLength = 32;
        // Comes last so that indications made while the adapter started don't enter the counts
        // below.
        host.ClearRecords();
    }
    void TearDown() override { host.Halt(adapter); }

    UCHAR State() const { return ctx->crypto.mic_failure_state; }
    // Failure reports and disconnects are both status indications, so the status code has to tell
    // them apart.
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
    // True only when every effect is there at once: state, closed data path, radio off, link state
    // and media flag. Exactly one disconnect is required, so a repeated indication fails too.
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
    // An assertion that stops the test, because the loop indexes both reports.
    ASSERT_EQ(reports.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        const auto& d = reports[n].data;
        // Four bytes of type, then a 16-byte request: its length at 4, the address at 8 to 13, two
        // bytes of padding, and the flags at 16.
        ASSERT_EQ(d.size(), 20u);
        EXPECT_EQ(le::Get32(d, 0), 0u);   // authentication
        EXPECT_EQ(le::Get32(d, 4), 16u);  // request length
        EXPECT_EQ(std::memcmp(d.data() + 8, n == 0 ? kApA : kApB, 6), 0);
        // The flags follow the second argument of the call: 14 for TRUE, 6 for FALSE.
        EXPECT_EQ(le::Get32(d, 16), n == 0 ? 14u : 6u);
    }
}

TEST_F(MicFailure, TwoFromOneTransmitterWithinAMinuteStartCountermeasuresAfterTheGrace) {
    core::ReportMicFailure(ctx, FALSE, kApA);
    EXPECT_EQ(State(), core::kMicOneFailure);
    // Thirty seconds is inside the 60-second window, so the next failure from kApA counts as the
    // second.
    machine.RunFor(30'000 * kMs);
    core::ReportMicFailure(ctx, FALSE, kApA);
    EXPECT_EQ(State(), core::kMicGrace);
    // The two runs bracket the grace period: nothing has happened at 99 ms, and by 101 ms the
    // countermeasures are in force.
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
    // The countermeasures end by themselves after a minute, and the state returns to idle.
    machine.RunFor(60'000 * kMs);
    EXPECT_EQ(State(), core::kMicIdle);
}

TEST_F(MicFailure, AdHocKeepsItsKeys) {
    // The one difference from the fixture's setup: with port type 0 the radio and link still go
    // down, but the key lengths stay at 32.
    ctx->params.port_type = 0;
    core::ReportMicFailure(ctx, TRUE, kApA);
    core::ReportMicFailure(ctx, TRUE, kApA);
    machine.RunFor(101 * kMs);
    EXPECT_TRUE(Countermeasures());
    for (const auto& slot : ctx->crypto.key_slots) EXPECT_EQ(slot.key.KeyLength, 32u);
}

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
    // The old window has closed, so this failure from B is a first one again and not a second.
    core::ReportMicFailure(ctx, FALSE, kApB);
    EXPECT_EQ(State(), core::kMicOneFailure);
    // Longer than the grace period, so countermeasures started by mistake would show as a
    // disconnect.
    machine.RunFor(200 * kMs);
    EXPECT_EQ(Disconnects(), 0u);
    EXPECT_EQ(Reports().size(), 3u);
}

TEST_F(MicFailure, AnotherTransmitterDuringTheGraceCallsItOff) {
    core::ReportMicFailure(ctx, FALSE, kApA);
    core::ReportMicFailure(ctx, FALSE, kApA);
    ASSERT_EQ(State(), core::kMicGrace);
    // B replaces A as the offender, which leaves one failure on record and drops the pending
    // countermeasures.
    core::ReportMicFailure(ctx, FALSE, kApB);
    EXPECT_EQ(State(), core::kMicOneFailure);
    // Well past the grace period but far inside B's own minute, hence no disconnect and still one
    // failure.
    machine.RunFor(1'000 * kMs);
    EXPECT_EQ(Disconnects(), 0u);
    EXPECT_EQ(State(), core::kMicOneFailure);
}

}  // namespace
