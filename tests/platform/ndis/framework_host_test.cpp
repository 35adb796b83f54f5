// The framework host driven through every path by the test miniport.
#include "tests/fixtures/framework_host_bench.h"

namespace {

using ndis::RecordKind;

// The injected NDIS_STATUS_RESOURCES does not come back from the load: LoadDriver answers
// NDIS_STATUS_FAILURE, and the cause is left to the refusal record and the one error log entry.
TEST_F(HostTest, RegistrationRefusedThenAccepted) {
    host.RefuseNextRegistration(NDIS_STATUS_RESOURCES);
    EXPECT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_FAILURE);
    EXPECT_FALSE(host.DriverRegistered("testmini"));
    ASSERT_EQ(host.CountOf(RecordKind::RegistrationRefused), 1u);
    // The size is asserted, not merely expected, because log[0] is read next and an empty list
    // would be indexed out of range.
    auto log = host.RecordsOf(RecordKind::ErrorLog);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, NDIS_ERROR_CODE_DRIVER_FAILURE);
    EXPECT_EQ(log[0].values, (std::vector<ULONG>{7, 0x1700}));
    EXPECT_EQ(host.CountOf(RecordKind::WrapperTerminated), 1u);

    // The refusal is used up by one registration, so the same name and entry point now load. The
    // fault count of 0 covers both loads: a refused registration is a normal outcome, not a broken
    // rule.
    EXPECT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(host.DriverRegistered("testmini"));
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(HostTest, InitializeFailuresAreReportedAndLeaveNothingAllocated) {
    ASSERT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
    // A new adapter is created in each pass under the one loaded driver. The allocation count
    // belongs to the host, so checking it inside the loop ties a leftover block to the status that
    // caused it.
    for (NDIS_STATUS failure :
         {NDIS_STATUS_FAILURE, NDIS_STATUS_ADAPTER_NOT_FOUND, NDIS_STATUS_DEVICE_FAILED}) {
        testmini::knobs().initialize_failure = failure;
        ndis::Adapter* adapter = host.CreateAdapter(Config());
        EXPECT_EQ(host.Initialize(adapter), failure);
        EXPECT_FALSE(adapter->initialized());
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
    }
    // Three forced statuses give three log entries, one per failed start. The count is read here,
    // before the media and allocation cases below can add to it.
    EXPECT_EQ(host.CountOf(RecordKind::ErrorLog), 3u);

    // The forced status has to be cleared first, or the last one from the loop would still be in
    // the knobs when the result is meant to come from the media list, which offers no Ethernet
    // medium.
    testmini::knobs().initialize_failure = 0;
    auto config = Config();
    config.media = {NdisMedium802_5, NdisMediumFddi};
    EXPECT_EQ(host.Initialize(host.CreateAdapter(config)), NDIS_STATUS_UNSUPPORTED_MEDIA);

    // The predicate says yes to each request whatever its size or index, so the first allocation
    // that Initialize attempts fails. It stays installed until the test ends, so nothing after
    // this line can rely on an allocation.
    host.SetAllocationFailure([](UINT, std::uint64_t) { return true; });
    EXPECT_EQ(host.Initialize(host.CreateAdapter(Config())), NDIS_STATUS_RESOURCES);
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

// Raises one event alone and then two together, and reads the order of work back from the
// miniport's own log.
TEST_F(HostTest, InterruptsAreServedInOrderIsrThenHandlerThenEnable) {
    ndis::Adapter* adapter = Start();
    testmini::Context* c = testmini::last_context();
    device.Raise(testmini::kEventSendDone);
    machine.RunFor(vm::kMillisecond);
    // Two bits go up in one call, yet they are logged as two events: the handler takes one per
    // pass, receive before fatal. The other one is still pending when interrupts are enabled
    // again, which brings a further interrupt.
    device.Raise(testmini::kEventReceive | testmini::kEventFatal);
    machine.RunFor(vm::kMillisecond);
    // Three events, one per deferred pass, each pass bracketed by the service routine and enable.
    ASSERT_EQ(c->event_count, 3u);
    EXPECT_EQ(c->event_log[0], testmini::kEventSendDone);
    EXPECT_EQ(c->event_log[1], testmini::kEventReceive);
    EXPECT_EQ(c->event_log[2], testmini::kEventFatal);
    ASSERT_EQ(c->sequence_count, 9u);
    // The steps are logged as 1 for the service routine, 2 for the handler and 3 for the enable.
    // Three passes make nine entries; entry 4, for example, must be 4 % 3 + 1 = 2, the handler of
    // the second pass.
    for (ULONG i = 0; i < 9; ++i) EXPECT_EQ(c->sequence[i], i % 3 + 1) << i;
    // Three deliveries from two calls to Raise, because the pair raised together needs one
    // interrupt for each of its events.
    EXPECT_EQ(adapter->interrupts_delivered(), 3u);
    EXPECT_EQ(device.enable(), testmini::kEnableMask);
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(HostTest, TheServiceRoutinePreemptsABusyWaitButTheDeferredHandlerWaits) {
    Start();
    testmini::Context* c = testmini::last_context();
    // The lambda holds the processor at dispatch level. The service routine runs above that level
    // and can cut in; the deferred handler needs dispatch level itself and has to wait for the
    // lambda to return.
    host.AtDispatch([&] {
        device.Raise(testmini::kEventReceive);
        // The stall lets virtual time pass, so the raised line is delivered inside it. The log
        // then holds just step 1, which is checked here because steps 2 and 3 follow soon after
        // the lambda ends.
        NdisStallExecution(500);  // a dispatch-level routine busy-waiting
        EXPECT_EQ(c->sequence_count, 1u);
        EXPECT_EQ(c->sequence[0], 1u);
    });
    // A microsecond is enough: the handler was already queued during the stall and needs no new
    // interrupt.
    machine.RunFor(vm::kMicrosecond);
    ASSERT_EQ(c->sequence_count, 3u);
    EXPECT_EQ(c->sequence[1], 2u);
    EXPECT_EQ(c->sequence[2], 3u);
}

TEST_F(HostTest, ALineThatNeverDropsIsRecordedAsAStorm) {
    // The fault is announced before the code that provokes it, as in the other tests that break a
    // rule on purpose.
    host.ExpectFault(vm::FaultKind::kMisuse);
    ndis::Adapter* adapter = Start();
    testmini::Context* c = testmini::last_context();
    (void)c;
    // The handler acknowledges one event per pass; a device that re-raises at once keeps the line
    // up.
    struct Stuck : vm::RegisterWindow {
        // The answers are constants, so nothing the miniport writes can change them. Any register
        // but the enable one reads 0x0002, which means an acknowledged event is still there at the
        // next read and the line has no reason to drop.
        std::uint16_t Read16(std::uint32_t offset) override {
            return offset == testdev::kEnable ? 0x000F : 0x0002;
        }
    } stuck;
    machine.bus().DetachPorts(kPort);
    machine.bus().AttachPorts(kPort, 64, &stuck);
    // The line is lowered first so that raising it is a change from low to high, whatever state
    // the earlier start left it in.
    machine.bus().Line(kVector).Set(false);
    machine.bus().Line(kVector).Set(true);
    machine.RunFor(vm::kMillisecond);
    // At least 1000 deliveries produce a single fault: the storm is recorded once, not once per
    // interrupt. The run still returns after its millisecond instead of looping on the line.
    EXPECT_EQ(host.FaultCount(), 1u);
    EXPECT_GE(adapter->interrupts_delivered(), 1000u);
    // The bus holds the address of a local object, so it must be detached before the scope ends.
    // The real device goes back on its ports and the line is lowered, which leaves the fixture as
    // the test found it.
    machine.bus().DetachPorts(kPort);
    machine.bus().AttachPorts(kPort, 64, &device);
    machine.bus().Line(kVector).Set(false);
}

TEST_F(HostTest, ReceiveBeyondTheLookaheadIsPulledThroughTransferData) {
    ndis::Adapter* adapter = Start();
    device.Raise(testmini::kEventReceive);
    machine.RunFor(vm::kMillisecond);
    ASSERT_EQ(adapter->received().size(), 1u);
    const auto& frame = adapter->received()[0];
    // The flag tells a frame completed through a transfer from one that fitted in the lookahead.
    EXPECT_TRUE(frame.transferred);
    ASSERT_EQ(frame.bytes.size(), 64u);
    // Byte i holds the value i, so a transfer that started at the wrong offset, or repeated the
    // lookahead, would show up at the first wrong byte and not just as a wrong length.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(frame.bytes[i], i);
    EXPECT_EQ(host.CountOf(RecordKind::ReceiveComplete), 1u);
}

TEST_F(HostTest, FilterIndicationsAndSystemTimeFollowTheMachine) {
    ndis::Adapter* adapter = Start();
    // Twelve bytes of addresses and the two type bytes 0x08 0x00 make a 14-byte Ethernet header;
    // the six characters after them are the payload, 20 bytes in all.
    UCHAR frame[20] = {1,  2,  3,    4,    5,   6,   7,   8,   9,   10,
                       11, 12, 0x08, 0x00, 'd', 'a', 't', 'a', '!', '!'};
    host.AtDispatch([&] {
        // The header is passed with length 14 and the payload separately. Lookahead and packet
        // size are both 6, so the whole payload is already present and no transfer is needed to
        // complete the frame.
        EthFilterDprIndicateReceive(NdisMiniportEthFilter(adapter->handle()), nullptr, frame, frame,
                                    14, frame + 14, 6, 6);
        EthFilterDprIndicateReceiveComplete(NdisMiniportEthFilter(adapter->handle()));
    });
    ASSERT_EQ(adapter->received().size(), 1u);
    EXPECT_EQ(adapter->received()[0].bytes, std::vector<std::uint8_t>(frame, frame + 20));
    LARGE_INTEGER t0{};
    LARGE_INTEGER t1{};
    NdisGetCurrentSystemTime(&t0);
    machine.RunFor(vm::kSecond);
    NdisGetCurrentSystemTime(&t1);
    // System time counts units of 100 ns, so one virtual second is 10,000,000 of them. The
    // equality is exact because the clock moves with the machine and not with the computer running
    // the test.
    EXPECT_EQ(t1.QuadPart - t0.QuadPart, 10'000'000);
    EXPECT_EQ(t0.QuadPart, 134116992000000000LL);  // 2026-01-01 in 100 ns units since 1601
}

TEST_F(HostTest, SendPendsAndIsCompletedLater) {
    ndis::Adapter* adapter = Start();
    // Two fragments of 3 and 2 bytes must reach the miniport as two chained buffers with a total
    // of 5 bytes, not merged into one.
    ndis::SendTicket* ticket = host.Send(adapter, {{1, 2, 3}, {4, 5}});
    EXPECT_FALSE(ticket->completed);
    UINT total = 0;
    UINT buffers = 0;
    // The packet is looked at while the miniport still holds it, before the send-done event lets
    // it go. The two null arguments are results the test does not need.
    NdisQueryPacket(testmini::last_context()->pending_send, nullptr, &buffers, nullptr, &total);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(buffers, 2u);
    device.Raise(testmini::kEventSendDone);
    machine.RunFor(vm::kMillisecond);
    // The ticket returned by Send is updated in place, so the pointer taken before the completion
    // is the one to look at after it.
    EXPECT_TRUE(ticket->completed);
    EXPECT_EQ(ticket->status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.CountOf(RecordKind::SendComplete), 1u);
}

// What a protocol does from its receive handler, inside the miniport's deferred handler.
struct InsideReceive {
    ndis::FrameworkHost* host = nullptr;
    ndis::Adapter* adapter = nullptr;
    ndis::SendTicket* send = nullptr;
    ndis::RequestResult query;
    ndis::RequestResult set;
    // Starts as success so that the pending status expected later can only have come from the
    // Reset call.
    NDIS_STATUS reset = NDIS_STATUS_SUCCESS;
    bool send_reached_miniport = false;
};
// The receive hook is a lambda without captures, so it finds the host and adapter here and leaves
// its results here for the test body to check.
InsideReceive g_inside;

TEST_F(HostTest, CallsMadeWhileASerializedMiniportIsBusyWaitUntilItIsFree) {
    ndis::Adapter* adapter = Start();
    testmini::Context* c = testmini::last_context();
    // A global outlives a test, so it is reset before use; results of an earlier run would
    // otherwise pass for new ones.
    g_inside = InsideReceive{};
    g_inside.host = &host;
    g_inside.adapter = adapter;
    // Runs inside the miniport's deferred handler, so the miniport is busy for all four calls. The
    // look at pending_send comes last, when each call has had its chance to enter too early.
    testmini::knobs().on_receive = [](testmini::Context* ctx) {
        g_inside.send = g_inside.host->Send(g_inside.adapter, {{1, 2, 3}});
        g_inside.query = g_inside.host->Query(g_inside.adapter, testmini::kOidPendingQuery, 8);
        g_inside.set = g_inside.host->Set(g_inside.adapter, 0xFF000010, {1, 2, 3, 4});
        g_inside.reset = g_inside.host->Reset(g_inside.adapter);
        g_inside.send_reached_miniport = ctx->pending_send != nullptr;
    };
    device.Raise(testmini::kEventReceive);
    machine.RunFor(vm::kMillisecond);
    // The hook sits in shared knobs and would run again on a later receive, so it is removed once
    // the event is over.
    testmini::knobs().on_receive = nullptr;
    // Each was answered pending at once, reached the miniport only after its deferred handler
    // returned, and the query then completed as usual.
    EXPECT_FALSE(g_inside.send_reached_miniport);
    EXPECT_TRUE(g_inside.query.pended);
    // Elsewhere Query runs the machine until a pended request completes. Here it is called from
    // inside the handler and cannot wait, so the result still says pending.
    EXPECT_EQ(g_inside.query.status, NDIS_STATUS_PENDING);
    EXPECT_TRUE(g_inside.set.pended);
    EXPECT_EQ(g_inside.reset, NDIS_STATUS_PENDING);
    EXPECT_NE(c->pending_send, nullptr);
    EXPECT_EQ(c->reentries, 0u);
    // The pending query takes 5 ms and the reset 10 ms, as later tests measure, so 20 ms covers
    // both even when one follows the other.
    machine.RunFor(20 * vm::kMillisecond);
    EXPECT_EQ(host.CountOf(RecordKind::QueryComplete), 1u);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 1u);
    EXPECT_EQ(c->reentries, 0u);
    host.Halt(adapter);
}

TEST_F(HostTest, ASerializedMiniportsTimerWaitsForAHandlerThatSleeps) {
    // Initialize sets a 1 s periodic timer and then sleeps 1.5 s: the timer falls due inside it.
    testmini::knobs().initialize_sleep_ms = 1500;
    ndis::Adapter* adapter = Start();
    testmini::Context* c = testmini::last_context();
    EXPECT_EQ(c->reentries, 0u);
    EXPECT_EQ(c->ticks, 1u);  // run once Initialize returned
    // The clock stands at 1.5 s after Initialize. One more second takes it to 2.5 s, past the run
    // due at 2 s and short of the one due at 3 s, so ticks goes from 1 to 2.
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(c->ticks, 2u);
    EXPECT_EQ(c->reentries, 0u);
    host.Halt(adapter);
}

TEST_F(HostTest, AHeldTimerCancelledMeanwhileNeverRuns) {
    testmini::knobs().initialize_sleep_ms = 1500;
    ndis::Adapter* adapter = Start();
    testmini::Context* c = testmini::last_context();
    // A passive-level handler (as Halt is) sleeps while the periodic timer falls due, then
    // cancels it: the held run is taken back.
    host.CallMiniport(adapter, vm::kPassiveLevel, [&] {
        // The argument is in microseconds: one second, from 1.5 s to 2.5 s, which spans the run
        // due at 2 s. That run is held because this handler occupies the miniport.
        NdisMSleep(1000 * 1000);
        BOOLEAN cancelled = FALSE;
        NdisMCancelTimer(&c->periodic_timer, &cancelled);
        EXPECT_TRUE(cancelled);
    });
    // The one tick is the run held through Initialize. The run due at 2 s was withdrawn by the
    // cancel, not just postponed until the handler returned.
    EXPECT_EQ(c->ticks, 1u);
    host.Halt(adapter);
}

TEST_F(HostTest, AStartAskedForWhileTheAdapterStartsIsRefusedAsAFault) {
    host.ExpectFault(vm::FaultKind::kSerialization);
    // The driver is loaded and the adapter created by hand, without Start, because the second
    // start needs the adapter pointer before the first one begins.
    ASSERT_EQ(host.LoadDriver("testmini", testmini::DriverEntry), NDIS_STATUS_SUCCESS);
    ndis::Adapter* adapter = host.CreateAdapter(Config());
    // Initialize sleeps; a second start falls due meanwhile.
    testmini::knobs().initialize_sleep_ms = 10;
    // Pending is neither of the answers Initialize could plausibly give here, so the failure
    // checked below proves that the scheduled call really ran.
    NDIS_STATUS second = NDIS_STATUS_PENDING;
    // Due at 1 ms, inside the 10 ms sleep, so it runs nested in the Initialize call below. The
    // lambda refers to locals of this test, which are still alive then.
    machine.scheduler().After(vm::kMillisecond, vm::EventKind::Dispatch,
                              [&] { second = host.Initialize(adapter); });
    EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(second, NDIS_STATUS_FAILURE);
    // One result record for two calls: the refused start never reached the miniport.
    EXPECT_EQ(host.CountOf(RecordKind::InitializeResult), 1u);
    const auto faults = host.RecordsOf(RecordKind::Fault);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].text, "Initialize asked for while Initialize runs: refused");
    // Once it runs, another start is refused too.
    EXPECT_EQ(host.Initialize(adapter), NDIS_STATUS_FAILURE);
    host.Halt(adapter);
}

TEST_F(HostTest, AnInterruptDuringASleepingHandlerIsServedAfterIt) {
    ndis::Adapter* adapter = Start();
    testmini::Context* c = testmini::last_context();
    host.CallMiniport(adapter, vm::kPassiveLevel, [&] {
        device.Raise(testmini::kEventReceive);
        NdisMSleep(1000);
        EXPECT_EQ(c->event_count, 0u);  // the deferred handler waits
    });
    // No time is run between the two statements, so the waiting deferred handler must have been
    // served by the time CallMiniport returns.
    EXPECT_EQ(c->event_count, 1u);
    EXPECT_EQ(c->reentries, 0u);
    host.Halt(adapter);
}

TEST_F(HostTest, AHangCheckDueWhileAHandlerRunsComesAfterIt) {
    ndis::Adapter* adapter = Start();
    testmini::Context* c = testmini::last_context();
    c->hung = TRUE;
    // The miniport is made to report a hang, and the 2.5 s sleep is long enough for a check to
    // fall due within two seconds. The check may enter the miniport only after the sleep, hence no
    // reentry.
    host.CallMiniport(adapter, vm::kPassiveLevel, [&] { NdisMSleep(2500 * 1000); });
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 1u);
    EXPECT_EQ(c->reentries, 0u);
    // The hang starts a reset that takes 10 ms; it is given time to finish before the halt.
    machine.RunFor(20 * vm::kMillisecond);
    host.Halt(adapter);
}

TEST_F(HostTest, TheHostEnteringABusySerializedMiniportIsAFault) {
    host.ExpectFault(vm::FaultKind::kSerialization);
    ndis::Adapter* adapter = Start();
    // The inner call arrives while the outer handler is still on the stack. Unlike a timer or an
    // interrupt, which can be held back, a direct entry is recorded as a fault.
    host.CallMiniport(adapter, vm::kDispatchLevel,
                      [&] { host.CallMiniport(adapter, vm::kDispatchLevel, [] {}); });
    const auto faults = host.RecordsOf(RecordKind::Fault);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].text, "a serialized miniport entered while one of its handlers runs");
    // The log of rules broken outlives the records.
    host.ClearRecords();
    ASSERT_EQ(host.FaultLog().size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The log puts the adapter's name in front of the text, which the record above does not carry.
    EXPECT_EQ(host.FaultLog()[0].rfind(adapter->name() + ": a serialized miniport entered", 0), 0u);
}

TEST_F(HostTest, QueryPendsAndIsCompletedLater) {
    ndis::Adapter* adapter = Start();
    auto immediate = host.Query(adapter, testmini::kOidImmediateQuery, 8);
    EXPECT_FALSE(immediate.pended);
    EXPECT_EQ(immediate.status, NDIS_STATUS_SUCCESS);

    const vm::Nanoseconds before = machine.Now();
    // Query itself runs the machine until the completion arrives, so the result shows both that
    // the request pended and how it ended. The wait is the 5 ms measured below.
    auto pended = host.Query(adapter, testmini::kOidPendingQuery, 8);
    EXPECT_TRUE(pended.pended);
    EXPECT_EQ(pended.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(pended.bytes_done, 4u);
    EXPECT_EQ(pended.buffer[0], 0x44);
    EXPECT_EQ(machine.Now() - before, 5 * vm::kMillisecond);

    // Two bytes cannot hold the 4-byte answer, so the miniport reports the size it needs.
    auto short_buffer = host.Query(adapter, testmini::kOidImmediateQuery, 2);
    EXPECT_EQ(short_buffer.status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(short_buffer.bytes_needed, 4u);
    // Of the three queries only the pended one is completed by a later call, so answers given at
    // once leave no completion record.
    EXPECT_EQ(host.CountOf(RecordKind::QueryComplete), 1u);
}

TEST_F(HostTest, AHangIsDetectedWithinTwoSecondsAndTheResetCompletes) {
    ndis::Adapter* adapter = Start();
    device.Raise(testmini::kEventFatal);
    machine.RunFor(vm::kMillisecond);
    // The fatal event alone starts no reset. The hang is found by a periodic check, which has not
    // come round after 1 ms.
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 0u);
    machine.RunFor(2 * vm::kSecond);
    ASSERT_EQ(host.CountOf(RecordKind::HangDetected), 1u);
    EXPECT_TRUE(adapter->reset_in_progress());
    machine.RunFor(20 * vm::kMillisecond);
    auto resets = host.RecordsOf(RecordKind::ResetComplete);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(resets[0].values, std::vector<ULONG>{TRUE});
    EXPECT_FALSE(adapter->reset_in_progress());
    // Ten more seconds leave room for further checks. The count staying at 1 shows that the reset
    // ended the hang and did not just interrupt it.
    machine.RunFor(10 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 1u);
}

// A request made while the miniport's reset pends waits for the reset to end: the framework
// gives a resetting miniport no request (one delivered mid-reset once kept airpci's reset from
// ever completing). One the reset outlasts is answered reset in progress.
TEST_F(HostTest, ARequestDuringAResetWaitsForTheResetToEnd) {
    ndis::Adapter* adapter = Start();
    ASSERT_EQ(host.Reset(adapter), NDIS_STATUS_PENDING);
    const vm::Nanoseconds before = machine.Now();
    // The last argument limits the wait to 1 ms. The reset needs 10 ms, so the request is given up
    // while the reset goes on.
    auto late = host.Query(adapter, testmini::kOidImmediateQuery, 4, vm::kMillisecond);
    EXPECT_EQ(late.status, NDIS_STATUS_RESET_IN_PROGRESS);
    EXPECT_TRUE(adapter->reset_in_progress());
    auto query = host.Query(adapter, testmini::kOidImmediateQuery, 4);
    EXPECT_EQ(query.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 1u);
    // The first query used 1 ms and the second waited the remaining 9 ms, so the reset was not
    // restarted or prolonged by the request that gave up.
    EXPECT_EQ(machine.Now() - before, 10 * vm::kMillisecond);
    ASSERT_EQ(host.Reset(adapter), NDIS_STATUS_PENDING);
    EXPECT_EQ(host.Set(adapter, testmini::kOidImmediateQuery, {1, 2, 3, 4}).status,
              NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 2u);
}

// A halt asked for while the miniport's reset pends waits for the reset to end (halted mid-reset,
// airusb's pending reset reopened the bus its halt had just closed and leaked a transfer).
TEST_F(HostTest, AHaltDuringAResetWaitsForTheResetToEnd) {
    ndis::Adapter* adapter = Start();
    ASSERT_EQ(host.Reset(adapter), NDIS_STATUS_PENDING);
    const vm::Nanoseconds before = machine.Now();
    // Nothing else runs the machine here: Halt does so itself until the reset completes, which is
    // why the clock has moved by exactly the reset's 10 ms.
    host.Halt(adapter);
    EXPECT_EQ(host.CountOf(RecordKind::ResetComplete), 1u);
    EXPECT_EQ(host.CountOf(RecordKind::Halted), 1u);
    EXPECT_EQ(machine.Now() - before, 10 * vm::kMillisecond);
}

TEST_F(HostTest, AResetThatNeverEndsIsAFaultWhenTheHaltStopsWaiting) {
    host.ExpectFault(vm::FaultKind::kCompletion);
    testmini::knobs().misstep = testmini::Knobs::Misstep::kResetNeverEnds;
    ndis::Adapter* adapter = Start();
    ASSERT_EQ(host.Reset(adapter), NDIS_STATUS_PENDING);
    const vm::Nanoseconds before = machine.Now();
    host.Halt(adapter);
    // With no completion to wait for, Halt gives up after 10 virtual seconds, records the fault
    // and still halts the adapter.
    EXPECT_EQ(machine.Now() - before, 10 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::Halted), 1u);
}

TEST_F(HostTest, HaltLeavesNothingAllocatedOrRegistered) {
    ndis::Adapter* adapter = Start();
    // No send-done event is raised, so the miniport still holds this packet when the halt comes.
    host.Send(adapter, {{1, 2, 3}});
    machine.RunFor(3 * vm::kSecond);
    // A 1 s period over 3 s gives runs at 1, 2 and 3 s; the one due exactly at the end of the run
    // counts.
    EXPECT_EQ(testmini::last_context()->ticks, 3u);
    host.Halt(adapter);
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
    EXPECT_EQ(host.FaultCount(), 0u);
    EXPECT_EQ(host.CountOf(RecordKind::Halted), 1u);
    // The periodic timer is gone: time passes without a callback into freed memory.
    machine.RunFor(5 * vm::kSecond);
}

// What a real framework would call into freed memory or read from nowhere is a fault here.
TEST_F(HostTest, AShutdownHandlerLeftAtHaltAndAStatusSizeWithoutBufferAreFaults) {
    host.ExpectFault(vm::FaultKind::kIndication);
    host.ExpectFault(vm::FaultKind::kLeak);
    ndis::Adapter* adapter = Start();
    host.AtDispatch([&] {
        // Claims 4 bytes of status data with no buffer behind them. The completion that follows is
        // in order, so the count after both calls is 1.
        NdisMIndicateStatus(adapter->handle(), NDIS_STATUS_MEDIA_DISCONNECT, nullptr, 4);
        NdisMIndicateStatusComplete(adapter->handle());
    });
    EXPECT_EQ(host.FaultCount(), 1u);
    // Registered after the start, so the miniport knows nothing of it and does not remove it in
    // its halt handler.
    NdisMRegisterAdapterShutdownHandler(adapter->handle(), nullptr, [](PVOID) {});
    host.Halt(adapter);
    ASSERT_EQ(host.FaultCount(), 2u);
    EXPECT_EQ(host.RecordsOf(RecordKind::Fault).back().text,
              "halt left its shutdown handler registered");
}

TEST_F(HostTest, TimelineNamesStatusesAndErrorCodes) {
    // A refused registration is the shortest way to an error log entry with known contents: the
    // code and the values 7 and 0x1700.
    host.RefuseNextRegistration(NDIS_STATUS_FAILURE);
    host.LoadDriver("testmini", testmini::DriverEntry);
    std::string all;
    for (const auto& e : machine.timeline().Entries()) all += vm::Timeline::Format(e) + "\n";
    EXPECT_NE(all.find("NDIS_ERROR_CODE_DRIVER_FAILURE 7 0x1700"), std::string::npos) << all;
    // The load happens before the clock moves, so its entries carry time zero. On a failure the
    // whole timeline is printed, since a missing substring alone says little.
    EXPECT_NE(all.find("    0.000000  testmini"), std::string::npos) << all;
}

}  // namespace
