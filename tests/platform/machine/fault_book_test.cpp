// The machine's fault book: what reaches the sink when the machine goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace {

// The sink is a plain function with nothing captured, so what it receives is kept here, where
// Reported can read it.
std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
}
void Collect(const std::string& what) {
    Seen().push_back(what);
}

// Runs `body` on a machine of its own with the collecting sink; returns what reached it.
template <typename Body>
std::vector<std::string> Reported(Body body) {
    // The list is shared by all calls, so faults from an earlier body must go first.
    Seen().clear();
    const vm::FaultBook::Sink previous = vm::FaultBook::SetSink(Collect);
    {
        // The inner scope ends the machine while Collect is still the sink. Restoring the previous
        // sink any earlier would send the closing report there, and the list would come back
        // empty.
        vm::Machine machine;
        body(machine);
    }
    vm::FaultBook::SetSink(previous);
    return Seen();
}

TEST(FaultBook, UnexpectedFaultsAndExpectedOnesThatNeverCameReachTheSink) {
    EXPECT_TRUE(Reported([](vm::Machine&) {}).empty());
    EXPECT_EQ(Reported([](vm::Machine& m) {
                  m.faults().Add(vm::FaultKind::kLeak, "airpci#1", "a block");
              }),
              std::vector<std::string>{"airpci#1: a block [leak]"});
    // A named kind covers its faults, and only its own.
    EXPECT_EQ(Reported([](vm::Machine& m) {
                  m.faults().Expect(vm::FaultKind::kLeak);
                  m.faults().Add(vm::FaultKind::kLeak, "airpci#1", "a block");
                  m.faults().Add(vm::FaultKind::kLevel, "ndis", "a wait");
              }),
              std::vector<std::string>{"ndis: a wait [level]"});
    EXPECT_EQ(Reported([](vm::Machine& m) {
                  m.faults().Expect(vm::FaultKind::kCompletion);
                  // One expectation covers both level faults below, while the completion fault
                  // that never comes is itself reported. CountOf still counts the expected ones.
                  m.faults().Expect(vm::FaultKind::kLevel);
                  m.faults().Add(vm::FaultKind::kLevel, "ndis", "a wait");
                  m.faults().Add(vm::FaultKind::kLevel, "ndis", "another");
                  EXPECT_EQ(m.faults().CountOf(vm::FaultKind::kLevel), 2u);
              }),
              std::vector<std::string>{"expected a completion fault, and none happened"});
}

TEST(FaultBook, TheProcessorsLevelMistakesAreLevelFaults) {
    const auto seen = Reported([](vm::Machine& m) {
        // To the same level either way is no mistake.
        EXPECT_EQ(m.cpu().Raise(vm::kDispatchLevel), vm::kPassiveLevel);
        m.cpu().Raise(vm::kDispatchLevel);
        m.cpu().Lower(vm::kDispatchLevel);
        // Raising from dispatch to passive is the first mistake: it is recorded and the level
        // stays at dispatch. Lowering to the device level, which is higher, is the second.
        m.cpu().Raise(vm::kPassiveLevel);
        EXPECT_EQ(m.cpu().Level(), vm::kDispatchLevel);
        m.cpu().Lower(vm::kDeviceLevel);
        EXPECT_EQ(m.cpu().Level(), vm::kDispatchLevel);
        // A proper lowering still works after both mistakes and adds no third line.
        m.cpu().Lower(vm::kPassiveLevel);
        EXPECT_EQ(m.cpu().Level(), vm::kPassiveLevel);
    });
    EXPECT_EQ(seen,
              (std::vector<std::string>{"cpu: processor level raised to a lower level [level]",
                                        "cpu: processor level lowered to a higher level [level]"}));
}

}  // namespace
