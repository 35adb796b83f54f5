// The explorer itself: schedules replay from their seed, a held spin lock makes the other
// context spin, each context keeps its own processor level, and a lock-order deadlock is found.
#include "platform/machine/explorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/ndis/host.h"

namespace {

struct Bench {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
};

// Two contexts each add to a shared count under one lock, switching at every platform call.
std::vector<std::string> CountUnderLock(Bench& b, std::uint64_t seed, int* count, bool* overlap) {
    NDIS_SPIN_LOCK lock;
    NdisAllocateSpinLock(&lock);
    bool inside = false;
    vm::Explorer explorer(b.machine, seed, b.host.ContextSlots());
    explorer.KeepTrace(true);
    for (const char* name : {"a", "b"}) {
        explorer.Spawn(name, [&] {
            for (int i = 0; i < 20; ++i) {
                NdisAcquireSpinLock(&lock);
                if (inside) *overlap = true;
                inside = true;
                const int seen = *count;
                NdisStallExecution(1);  // time passes inside, as in a register poll
                vm::Explorer::Point("inside");
                *count = seen + 1;
                inside = false;
                NdisReleaseSpinLock(&lock);
            }
        });
    }
    EXPECT_TRUE(explorer.Run());
    NdisFreeSpinLock(&lock);
    return explorer.Trace();
}

TEST(Explorer, ASeedReplaysItsScheduleAndTheLockKeepsContextsApart) {
    std::set<std::vector<std::string>> schedules;
    bool spun = false;
    for (std::uint64_t seed : {1, 2, 3, 4, 5, 6}) {
        int count1 = 0, count2 = 0;
        bool overlap = false;
        std::vector<std::string> first, again;
        {
            Bench b;  // the platform serves the machine made last: one at a time
            first = CountUnderLock(b, seed, &count1, &overlap);
        }
        {
            Bench b;
            again = CountUnderLock(b, seed, &count2, &overlap);
        }
        EXPECT_EQ(first, again) << seed;
        EXPECT_EQ(count1, 40);
        EXPECT_FALSE(overlap);
        schedules.insert(first);
        spun = spun || std::any_of(first.begin(), first.end(), [](const std::string& t) {
                   return t.find("a held spin lock") != std::string::npos;
               });
    }
    EXPECT_GT(schedules.size(), 1u);  // seeds pick different schedules
    EXPECT_TRUE(spun);                // a held lock made the other context wait
}

TEST(Explorer, EachContextKeepsItsOwnProcessorLevel) {
    Bench b;
    vm::Explorer explorer(b.machine, 7, b.host.ContextSlots());
    std::vector<int> levels;
    explorer.Spawn("raised", [&] {
        NDIS_SPIN_LOCK lock;
        NdisAllocateSpinLock(&lock);
        NdisAcquireSpinLock(&lock);
        for (int i = 0; i < 30; ++i) {
            vm::Explorer::Pass("hand over");
            levels.push_back(KeGetCurrentIrql());
        }
        NdisReleaseSpinLock(&lock);
        NdisFreeSpinLock(&lock);
    });
    explorer.Spawn("passive", [&] {
        for (int i = 0; i < 30; ++i) {
            vm::Explorer::Pass("hand over");
            levels.push_back(-static_cast<int>(KeGetCurrentIrql()) - 1);
        }
    });
    EXPECT_TRUE(explorer.Run());
    for (int level : levels) EXPECT_TRUE(level == vm::kDispatchLevel || level == -1) << level;
    EXPECT_EQ(KeGetCurrentIrql(), vm::kPassiveLevel);
}

// Two locks taken in opposite orders: some schedule has each context hold one and spin on the
// other, and the explorer names it; every schedule ends.
TEST(Explorer, ALockOrderDeadlockIsFoundAndEveryScheduleEnds) {
    int deadlocks = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Bench b;
        NDIS_SPIN_LOCK first, second;
        NdisAllocateSpinLock(&first);
        NdisAllocateSpinLock(&second);
        vm::Explorer explorer(b.machine, seed, b.host.ContextSlots());
        explorer.Spawn("first, then second", [&] {
            NdisAcquireSpinLock(&first);
            NdisAcquireSpinLock(&second);
            NdisReleaseSpinLock(&second);
            NdisReleaseSpinLock(&first);
        });
        explorer.Spawn("second, then first", [&] {
            NdisAcquireSpinLock(&second);
            NdisAcquireSpinLock(&first);
            NdisReleaseSpinLock(&first);
            NdisReleaseSpinLock(&second);
        });
        if (!explorer.Run()) {
            ++deadlocks;
            EXPECT_GE(b.machine.faults().CountOf(vm::FaultKind::kDeadlock), 1u);
            // The waiters went on as the one-processor host lets them: a lock taken twice.
            b.host.ExpectFault(vm::FaultKind::kDeadlock);
            b.host.ExpectFault(vm::FaultKind::kSpinLock);
        }
        NdisFreeSpinLock(&first);
        NdisFreeSpinLock(&second);
    }
    EXPECT_GT(deadlocks, 0);
}

}  // namespace
