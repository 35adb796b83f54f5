// The medium: airtime, channels, link levels, range and loss.
#include <functional>
#include <vector>

#include "tests/fixtures/air_fixture.h"

namespace airtest {
namespace {

// Stores what a radio hears, stamped with the simulated time of delivery, and the outcomes
// reported for its own frames. The scheduler pointer must be set before the first frame arrives,
// since OnFrame dereferences it.
struct Recorder : sim::RadioListener {
    std::vector<std::pair<vm::Nanoseconds, sim::RxFrame>> frames;
    vm::Scheduler* scheduler = nullptr;
    std::optional<MacAddress> address;             // acknowledges frames to it when set
    std::vector<std::pair<Bytes, bool>> outcomes;  // of its own unicast frames
    void OnFrame(const sim::RxFrame& f) override { frames.emplace_back(scheduler->Now(), f); }
    std::optional<MacAddress> AcknowledgedAddress() const override { return address; }
    void OnTransmitted(const Bytes& frame, bool acknowledged) override {
        outcomes.emplace_back(frame, acknowledged);
    }
};

// Radios a and b share channel 6 while c sits on 11, so c hears nothing from them until a test
// retunes it. The ports are declared after the recorders and are therefore destroyed before the
// listeners they refer to.
class MediumTest : public AirTest {
  protected:
    Recorder a, b, c;
    std::unique_ptr<sim::RadioPort> pa, pb, pc;
    void SetUp() override {
        a.scheduler = b.scheduler = c.scheduler = &scheduler;
        pa = medium.Attach("a", a, 6);
        pb = medium.Attach("b", b, 6);
        pc = medium.Attach("c", c, 11);
    }
};

TEST_F(MediumTest, DeliversAfterAirtimeToOthersOnTheChannel) {
    const Bytes frame(100, 0x08);
    struct Case {
        std::uint8_t rate;
        vm::Nanoseconds airtime;
    };
    // 192 us of preamble, then 104 bytes (with FCS) = 832 bits at the rate.
    for (const Case& k :
         {Case{sim::kRate1M, 1024 * vm::kMicrosecond}, Case{sim::kRate2M, 608 * vm::kMicrosecond},
          Case{sim::kRate5_5M, 192 * vm::kMicrosecond + 151273},
          Case{sim::kRate11M, 192 * vm::kMicrosecond + 75637}}) {
        // Fractions of a nanosecond round up: 832 bits at 11 Mbit/s take 75636.36 ns, expected as
        // 75637.
        EXPECT_EQ(Medium::Airtime(frame.size(), k.rate), k.airtime) << int(k.rate);
        b.frames.clear();
        const vm::Nanoseconds start = scheduler.Now();
        pa->Transmit(frame, k.rate);
        // 5 ms outlasts the slowest frame (1.024 ms), so the next rate starts on an idle channel
        // and its delay is pure airtime.
        scheduler.RunFor(5 * vm::kMillisecond);
        ASSERT_EQ(b.frames.size(), 1u);
        EXPECT_EQ(b.frames[0].first - start, k.airtime);
        EXPECT_EQ(b.frames[0].second.rate, k.rate);
        EXPECT_EQ(b.frames[0].second.channel, 6);
        EXPECT_EQ(b.frames[0].second.bytes, frame);
    }
    EXPECT_TRUE(a.frames.empty());  // no echo to the sender
    EXPECT_TRUE(c.frames.empty());  // other channel

    pc->SetChannel(6);
    pc->SetChannel(15);  // refused: stays on 6
    EXPECT_EQ(pc->Channel(), 6);
    pa->Transmit(frame, sim::kRate11M);
    scheduler.RunFor(vm::kMillisecond);
    EXPECT_EQ(c.frames.size(), 1u);
}

// Both frames are requested at the same instant. The one from b has to wait for the one from a, so
// a hears it at least a full airtime (1024 us) after b heard the first; the comparison leaves room
// for a gap between them.
TEST_F(MediumTest, FramesOnOneChannelGoOutOneAfterAnother) {
    pa->Transmit(Bytes(100, 1), sim::kRate1M);
    pb->Transmit(Bytes(100, 2), sim::kRate1M);
    scheduler.RunFor(10 * vm::kMillisecond);
    ASSERT_EQ(b.frames.size(), 1u);
    ASSERT_EQ(a.frames.size(), 1u);
    EXPECT_GE(a.frames[0].first, b.frames[0].first + Medium::Airtime(100, sim::kRate1M));
}

TEST_F(MediumTest, LinkLevelsRangeAndLoss) {
    medium.SetTransmitLevel("a", -40);
    // A level set for one link overrides the sender's general level: c hears a at -70 while b
    // still gets -40.
    medium.SetLink("a", "c", {-70, -90, 0.0, true});
    pc->SetChannel(6);
    pa->Transmit(Bytes(30, 0), sim::kRate2M);
    scheduler.RunFor(vm::kMillisecond);
    ASSERT_EQ(b.frames.size(), 1u);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(b.frames[0].second.signal_dbm, -40);
    EXPECT_EQ(c.frames[0].second.signal_dbm, -70);
    EXPECT_EQ(c.frames[0].second.noise_dbm, -90);

    // Out of range of b, then of everyone, then back.
    medium.SetLinkInRange("a", "b", false);
    // The recorders are not cleared in this test, so the counts are cumulative: b stays at 1 while
    // c goes to 2.
    pa->Transmit(Bytes(30, 0), sim::kRate2M);
    scheduler.RunFor(vm::kMillisecond);
    EXPECT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(c.frames.size(), 2u);
    medium.SetLinkInRange("a", "b", true);
    // Taking the radio out of range silences it towards both receivers, whereas the link setting
    // above affected b alone.
    medium.SetRadioInRange("a", false);
    pa->Transmit(Bytes(30, 0), sim::kRate2M);
    scheduler.RunFor(vm::kMillisecond);
    EXPECT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(c.frames.size(), 2u);
    medium.SetRadioInRange("a", true);
    pa->Transmit(Bytes(30, 0), sim::kRate2M);
    scheduler.RunFor(vm::kMillisecond);
    ASSERT_EQ(b.frames.size(), 2u);
    EXPECT_EQ(b.frames[1].second.signal_dbm, -40);  // the level comes back with the link

    // Below sensitivity nothing is heard.
    medium.SetLink("a", "c", {-93, -95, 0.0, true});
    pa->Transmit(Bytes(30, 0), sim::kRate2M);
    scheduler.RunFor(vm::kMillisecond);
    EXPECT_EQ(c.frames.size(), 3u);  // nothing more below sensitivity
}

// With 400 frames and a loss of 0.25, about 300 should arrive. The standard deviation is sqrt(400
// * 0.25 * 0.75), about 8.7, so the limits of 260 and 340 lie more than four deviations away.
TEST_F(MediumTest, LossRateIsSeededAndRoughlyRight) {
    medium.SetLink("a", "b", {-50, -95, 0.25, true});
    for (int i = 0; i < 400; ++i) {
        pa->Transmit(Bytes(20, 0), sim::kRate11M);
        // A 20-byte frame takes about 210 us at this rate, so each finds the channel idle and none
        // is dropped for waiting; the missing frames are all link losses.
        scheduler.RunFor(vm::kMillisecond);
    }
    const auto heard = b.frames.size();
    EXPECT_GT(heard, 260u);
    EXPECT_LT(heard, 340u);
    EXPECT_EQ(medium.FramesLost(), 400u - heard);

    // Same seed, same losses.
    vm::Scheduler s2;
    // The counts match only if this seed equals the one behind the fixture's medium and both media
    // carry the same sequence of frames.
    Medium m2(s2, 7);
    Recorder r1, r2;
    // r1 needs no scheduler: q2 never transmits, so r1 hears nothing.
    r2.scheduler = &s2;
    auto q1 = m2.Attach("a", r1, 6);
    auto q2 = m2.Attach("b", r2, 6);
    m2.SetLink("a", "b", {-50, -95, 0.25, true});
    for (int i = 0; i < 400; ++i) {
        q1->Transmit(Bytes(20, 0), sim::kRate11M);
        s2.RunFor(vm::kMillisecond);
    }
    EXPECT_EQ(r2.frames.size(), heard);
}

TEST_F(MediumTest, AFrameThatCannotGetTheChannelInTimeIsDropped) {
    // Frame i starts after i frames and gaps; those that would wait past the limit are dropped.
    const vm::Nanoseconds slot = Medium::Airtime(100, sim::kRate1M) + 50 * vm::kMicrosecond;
    // The extra one is frame 0, which starts without waiting. If the limit were ten slots, frames
    // 0 to 10 would fit, eleven in all.
    const std::size_t fit = Medium::kMaxChannelWait / slot + 1;
    for (int i = 0; i < 120; ++i)
        pa->Transmit(Bytes(100, static_cast<std::uint8_t>(i)), sim::kRate1M);
    // The scheduler has not run yet, so the decision to drop is made inside Transmit, and every
    // accepted frame is still pending.
    EXPECT_EQ(medium.FramesInFlight(), fit);
    scheduler.RunFor(vm::kSecond);
    ASSERT_EQ(b.frames.size(), fit);
    EXPECT_EQ(b.frames.back().second.bytes[0], fit - 1);  // the first ones go, in order
    EXPECT_EQ(medium.FramesDropped(), 120 - fit);
    EXPECT_EQ(medium.FramesInFlight(), 0u);
}

TEST_F(MediumTest, AnOverloadedChannelHoldsABoundedBacklogForAsLongAsItRuns) {
    // Four beaconing radios asking for four times the airtime of the channel, for half a minute.
    Recorder d;
    d.scheduler = &scheduler;
    auto pd = medium.Attach("d", d, 6);
    pc->SetChannel(6);
    std::vector<sim::RadioPort*> senders{pa.get(), pb.get(), pc.get(), pd.get()};
    // The function schedules itself again every millisecond and captures by reference, so it, the
    // ports and the sender list must stay alive while the scheduler runs.
    std::function<void()> beacon = [&] {
        for (sim::RadioPort* port : senders) {
            Bytes frame(100, 0x80);
            const vm::Nanoseconds now = scheduler.Now();
            // The send time goes into bytes 2 to 9, lowest byte first, so the receiving side can
            // work out how long the frame was under way.
            for (int i = 0; i < 8; ++i) frame[2 + i] = static_cast<std::uint8_t>(now >> (8 * i));
            port->Transmit(std::move(frame), sim::kRate1M);
        }
        scheduler.After(vm::kMillisecond, vm::EventKind::Device, beacon);
    };
    beacon();
    const vm::Nanoseconds airtime = Medium::Airtime(100, sim::kRate1M);
    // This bound ignores the gap between frames, so it is slightly looser than an exact count of
    // what fits.
    const std::size_t most = Medium::kMaxChannelWait / airtime + 1;
    for (int second = 0; second < 30; ++second) {
        scheduler.RunFor(vm::kSecond);
        ASSERT_LE(medium.FramesInFlight(), most) << second;
        // The one event beyond the frames is the next beacon call.
        ASSERT_LE(scheduler.QueuedCount(), most + 1) << second;
        for (const auto& [heard, frame] : a.frames) {
            vm::Nanoseconds sent = 0;
            for (int i = 0; i < 8; ++i) sent |= vm::Nanoseconds{frame.bytes[2 + i]} << (8 * i);
            // A frame may wait up to the limit and then needs its own airtime, as delivery comes
            // at the end of the transmission.
            ASSERT_LE(heard - sent, Medium::kMaxChannelWait + airtime);
        }
        for (Recorder* r : {&a, &b, &c, &d}) r->frames.clear();
    }
    // Each millisecond brings four frames of 1.024 ms, and the channel carries about one of them,
    // so roughly three quarters are dropped.
    EXPECT_GT(medium.FramesDropped(), medium.FramesSent() / 2);
    // FramesSent also counts dropped frames. Deliveries are counted per receiver, and each frame
    // that goes out reaches the three other radios, hence the division.
    EXPECT_EQ(medium.FramesSent(),
              medium.FramesDropped() + medium.FramesInFlight() + (medium.FramesDelivered() / 3));
}

TEST_F(MediumTest, UnicastFramesAreAcknowledgedWhenTheyArriveWhole) {
    // With an address set, b acknowledges frames sent to it; the second case uses an address that
    // no recorder holds.
    b.address = Mac(0x0B);
    auto frame_to = [](const MacAddress& a1, std::uint8_t type) {
        Header h;
        h.type = type;
        h.addr1 = a1;
        return BuildFrame(h, Bytes(20, 0x33));
    };
    const struct {
        const char* what;
        MacAddress to;
        LinkLevels link;
        std::optional<bool> acknowledged;  // nothing: no outcome is reported
    } cases[] = {
        {"arrives", Mac(0x0B), {}, true},
        {"nobody has the address", Mac(0x0C), {}, false},
        {"lost", Mac(0x0B), {-50, -95, 1.0, 0.0, true}, false},
        {"damaged", Mac(0x0B), {-50, -95, 0.0, 1.0, true}, false},
        {"group frame", kBroadcast, {}, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        medium.SetLink("a", "b", k.link);
        a.outcomes.clear();
        b.frames.clear();
        const Bytes f = frame_to(k.to, kData);
        pa->Transmit(f, sim::kRate11M);
        scheduler.RunFor(vm::kMillisecond);
        if (!k.acknowledged) {
            // A group frame has no single receiver to answer, so the sender gets no callback at
            // all, which differs from a callback reporting failure.
            EXPECT_TRUE(a.outcomes.empty());
            continue;
        }
        ASSERT_EQ(a.outcomes.size(), 1u);
        EXPECT_EQ(a.outcomes[0].first, f);
        EXPECT_EQ(a.outcomes[0].second, *k.acknowledged);
    }
    // A damaged frame still reaches the receiver, marked and with its bytes changed.
    b.frames.clear();
    medium.SetLink("a", "b", {-50, -95, 0.0, 1.0, true});
    const Bytes f = frame_to(Mac(0x0B), kData);
    pa->Transmit(f, sim::kRate11M);
    scheduler.RunFor(vm::kMillisecond);
    ASSERT_EQ(b.frames.size(), 1u);
    EXPECT_FALSE(b.frames[0].second.fcs_ok);
    EXPECT_NE(b.frames[0].second.bytes, f);
}

// A port and a scheduled delivery are both left behind when the medium is destroyed; neither may
// reach into it afterwards.
TEST(MediumLifetime, PortsAndPendingFramesOutliveNothing) {
    vm::Scheduler scheduler;
    Recorder r;
    r.scheduler = &scheduler;
    std::unique_ptr<sim::RadioPort> orphan;
    {
        Medium medium(scheduler);
        orphan = medium.Attach("x", r, 1);
        // Both ports share r and channel 1, so a late delivery to x would show up in r.frames.
        auto other = medium.Attach("y", r, 1);
        other->Transmit(Bytes(10, 0), sim::kRate1M);  // still in the air when the medium goes
    }
    // Runs the clock well past the end of the pending frame, when its delivery would have been
    // due.
    scheduler.RunFor(vm::kSecond);
    // Without its medium the port ignores the transmission and reports channel 0.
    orphan->Transmit(Bytes(10, 0), sim::kRate1M);
    EXPECT_EQ(orphan->Channel(), 0);
    EXPECT_TRUE(r.frames.empty());
}

}  // namespace
}  // namespace airtest
