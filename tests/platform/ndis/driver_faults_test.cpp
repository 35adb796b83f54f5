// A miniport that breaks one framework rule: the host names the rule, by kind, and the test
// that did not name that kind would fail.
#include <functional>
#include <string>

#include "tests/fixtures/framework_host_bench.h"

namespace {

using Misstep = testmini::Knobs::Misstep;

// A bench of its own for each case.
class DriverFaults : public HostTest {
  public:
    void TestBody() override {}
    using HostTest::Config;
    using HostTest::device;
    using HostTest::host;
    using HostTest::machine;
};

struct Row {
    const char* name;
    Misstep misstep;
    std::function<void(DriverFaults& bench, ndis::Adapter* adapter)> act;
    vm::FaultKind kind;
    std::string text;  // what the first fault says, from its start
};

TEST(DriverFaults, EachBrokenRuleIsAFaultOfItsKind) {
    const Row rows[] = {
        {"a block left at halt", Misstep::kLeakBlock, [](DriverFaults&, ndis::Adapter*) {},
         vm::FaultKind::kLeak,
         "halt left 1 block(s) of 24 bytes from NdisAllocateMemory at fixtures/test_miniport.cpp:"},
        {"a spin lock never freed", Misstep::kLeakLock, [](DriverFaults&, ndis::Adapter*) {},
         vm::FaultKind::kLeak, "halt left a spin lock from fixtures/test_miniport.cpp:"},
        {"a wait at dispatch level", Misstep::kWaitAtDispatch,
         [](DriverFaults& b, ndis::Adapter* a) {
             b.host.Query(a, testmini::kOidImmediateQuery, 8);
         },
         vm::FaultKind::kLevel, "NdisWaitEvent at dispatch level"},
        {"a sleep at dispatch level", Misstep::kSleepAtDispatch,
         [](DriverFaults& b, ndis::Adapter* a) {
             b.host.Query(a, testmini::kOidImmediateQuery, 8);
         },
         vm::FaultKind::kLevel, "NdisMSleep at dispatch level"},
        {"a send completed twice", Misstep::kCompleteTwice,
         [](DriverFaults& b, ndis::Adapter* a) {
             b.host.Send(a, {{1, 2, 3}});
             b.device.Raise(testmini::kEventSendDone);
             b.machine.RunFor(vm::kMillisecond);
         },
         vm::FaultKind::kCompletion, "NdisMSendComplete for a packet the miniport does not own"},
        {"a lock held across the return", Misstep::kReturnWithLock,
         [](DriverFaults& b, ndis::Adapter* a) {
             b.host.Set(a, 0xFF000010, {0, 0, 0, 0});
         },
         vm::FaultKind::kSpinLock, "a handler returned to the framework with a spin lock held"},
        {"a timer left set at halt", Misstep::kLeakTimer, [](DriverFaults&, ndis::Adapter*) {},
         vm::FaultKind::kLeak, "halt left a timer queued"},
        {"a set timer freed", Misstep::kFreeSetTimer, [](DriverFaults&, ndis::Adapter*) {},
         vm::FaultKind::kTimer, "memory freed while a timer in it is still queued"},
        {"a port range left at halt", Misstep::kLeakPorts, [](DriverFaults&, ndis::Adapter*) {},
         vm::FaultKind::kLeak, "halt left a port range registered"},
        {"a start that returns with a lock", Misstep::kStartWithLock,
         [](DriverFaults& b, ndis::Adapter*) {
             // The level is put back where the handler was entered.
             EXPECT_EQ(b.machine.cpu().Level(), vm::kPassiveLevel);
         },
         vm::FaultKind::kSpinLock, "a handler returned to the framework with a spin lock held"},
        {"an indication after Halt", Misstep::kNone,
         [](DriverFaults& b, ndis::Adapter* a) {
             b.host.Halt(a);
             NdisMIndicateStatus(a->handle(), NDIS_STATUS_MEDIA_CONNECT, nullptr, 0);
             UCHAR frame[20] = {};
             NdisMEthIndicateReceive(a->handle(), nullptr, frame, 14, frame + 14, 6, 6);
             EXPECT_TRUE(a->received().empty());
             EXPECT_EQ(b.machine.faults().CountOf(vm::FaultKind::kIndication), 2u);
         },
         vm::FaultKind::kIndication, "NDIS_STATUS_MEDIA_CONNECT indicated after Halt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DriverFaults bench;
        bench.host.ExpectFault(row.kind);
        testmini::knobs() = {};
        testmini::knobs().misstep = row.misstep;
        ASSERT_EQ(bench.host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
        ndis::Adapter* adapter = bench.host.CreateAdapter(bench.Config());
        ASSERT_EQ(bench.host.Initialize(adapter), NDIS_STATUS_SUCCESS);
        if (row.misstep != Misstep::kStartWithLock) {
            EXPECT_EQ(bench.machine.faults().Entries().size(), 0u);
        }
        row.act(bench, adapter);
        if (row.kind == vm::FaultKind::kLeak || row.kind == vm::FaultKind::kTimer)
            bench.host.Halt(adapter);
        const auto& faults = bench.machine.faults().Entries();
        ASSERT_FALSE(faults.empty());
        EXPECT_EQ(faults[0].kind, row.kind);
        EXPECT_EQ(faults[0].text.rfind(row.text, 0), 0u) << faults[0].text;
        for (const auto& f : faults) EXPECT_EQ(f.kind, row.kind) << f.text;
        testmini::knobs() = {};
    }
}

TEST(DriverFaults, AFailedInitializeThatKeepsItsMemoryLeaks) {
    DriverFaults bench;
    bench.host.ExpectFault(vm::FaultKind::kLeak);
    testmini::knobs() = {};
    testmini::knobs().misstep = Misstep::kFailLeaking;
    ASSERT_EQ(bench.host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(bench.host.Initialize(bench.host.CreateAdapter(bench.Config())), NDIS_STATUS_FAILURE);
    testmini::knobs() = {};
    const auto& faults = bench.machine.faults().Entries();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(
        faults[0].text.rfind(vm::Printf("a failed Initialize left 1 block(s) of %zu bytes "
                                        "from NdisAllocateMemory at fixtures/test_miniport.cpp:",
                                        sizeof(testmini::Context)),
                             0),
        0u)
        << faults[0].text;
}

}  // namespace
