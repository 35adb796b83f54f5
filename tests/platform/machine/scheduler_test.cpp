/*
 * Checks a scheduler whose clock moves only when it is run or advanced. Events are queued at a
 * time with a kind, and run in time order, then in the order they were queued. An event may itself
 * advance the clock, which runs device events that fall due inside it, while dispatch events also
 * wait for the allowed predicate.
 */
#include "platform/machine/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vm {
namespace {

TEST(Scheduler, RunsEventsInTimeThenSchedulingOrder) {
    Scheduler s;
    std::vector<std::string> seen;
    s.At(30, EventKind::Device, [&] { seen.push_back("c@30"); });
    s.At(10, EventKind::Device, [&] { seen.push_back("a@10"); });
    s.At(10, EventKind::Dispatch, [&] { seen.push_back("b@10"); });
    s.RunFor(20);
    EXPECT_EQ(seen, (std::vector<std::string>{"a@10", "b@10"}));
    // The clock ends at the end of the span, not at the last event run, so the next 100 lead to
    // 120.
    EXPECT_EQ(s.Now(), 20u);
    s.RunFor(100);
    EXPECT_EQ(seen.back(), "c@30");
    EXPECT_EQ(s.Now(), 120u);
}

TEST(Scheduler, CancelReportsWhetherStillQueued) {
    Scheduler s;
    bool ran = false;
    auto id = s.After(5, EventKind::Device, [&] { ran = true; });
    EXPECT_TRUE(s.IsPending(id));
    EXPECT_TRUE(s.Cancel(id));
    EXPECT_FALSE(s.Cancel(id));
    s.RunFor(10);
    EXPECT_FALSE(ran);
}

TEST(Scheduler, AdvanceInsideAnEventRunsDeviceEventsAndLatersRunLate) {
    Scheduler s;
    std::vector<std::pair<std::string, Nanoseconds>> seen;
    s.At(10, EventKind::Device, [&] {
        seen.push_back({"outer", s.Now()});
        // The stall lasts from 10 to 60, so the event at 20 runs nested in this one and the event
        // at 65 waits for the outer run.
        s.Advance(50);  // a stall: the device event at 20 must complete inside it
        seen.push_back({"outer-end", s.Now()});
    });
    s.At(20, EventKind::Device, [&] { seen.push_back({"device", s.Now()}); });
    s.At(65, EventKind::Device, [&] { seen.push_back({"late", s.Now()}); });
    s.RunFor(100);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (std::pair<std::string, Nanoseconds>{"outer", 10}));
    EXPECT_EQ(seen[1], (std::pair<std::string, Nanoseconds>{"device", 20}));
    EXPECT_EQ(seen[2], (std::pair<std::string, Nanoseconds>{"outer-end", 60}));
    EXPECT_EQ(seen[3], (std::pair<std::string, Nanoseconds>{"late", 65}));
}

TEST(Scheduler, DispatchEventsWaitWhileDispatchIsNotAllowed) {
    Scheduler s;
    bool at_dispatch = false;
    s.SetDispatchAllowed([&] { return !at_dispatch; });
    std::vector<std::string> seen;
    s.At(5, EventKind::Dispatch, [&] { seen.push_back("timer"); });
    s.At(6, EventKind::Device, [&] { seen.push_back("device"); });
    s.At(1, EventKind::Device, [&] {
        at_dispatch = true;
        // The stall covers 1 to 11. The device event runs at 6 inside it, but the timer due at 5
        // is held until the flag is cleared and this event has returned.
        s.Advance(10);  // stall at dispatch level: the timer must not run inside it
        at_dispatch = false;
        seen.push_back("dpc-end");
    });
    s.RunFor(20);
    EXPECT_EQ(seen, (std::vector<std::string>{"device", "dpc-end", "timer"}));
}

TEST(Scheduler, RunUntilStopsWhenTheConditionHoldsOrTheLimitPasses) {
    Scheduler s;
    int count = 0;
    for (int i = 1; i <= 10; ++i) s.At(i * 100, EventKind::Device, [&] { ++count; });
    EXPECT_TRUE(s.RunUntil([&] { return count == 3; }, 10'000));
    EXPECT_EQ(s.Now(), 300u);
    // The limit counts from the present time: 300 + 250 = 550, so the events at 400 and 500 still
    // run.
    EXPECT_FALSE(s.RunUntil([&] { return count == 100; }, 250));
    EXPECT_EQ(s.Now(), 550u);
    EXPECT_EQ(count, 5);
}

TEST(Scheduler, SameInputsGiveTheSameRun) {
    auto run = [] {
        Scheduler s;
        std::vector<Nanoseconds> order;
        for (int i = 0; i < 50; ++i) {
            // Fifty events share the times 0 to 10, so many tie: i = 0 and i = 11 both fall at 0.
            // The recorded number holds both the time and the index, so a changed order among ties
            // shows.
            s.At(static_cast<Nanoseconds>((i * 37) % 11),
                 i % 2 ? EventKind::Device : EventKind::Dispatch,
                 [&order, &s, i] { order.push_back(s.Now() * 100 + static_cast<Nanoseconds>(i)); });
        }
        s.RunFor(100);
        return order;
    };
    EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace vm
