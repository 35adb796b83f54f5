// Processor stall and sleep, spin locks and events on the one virtual processor.
#include "platform/machine/explorer.h"
#include "platform/ndis/service_support.h"

using namespace ndis;

namespace {
// A lock word holds one of two non-zero marks, so KfAcquireSpinLock can tell a free lock from
// memory that was never initialised. Zeroed memory matches neither mark and is reported.
constexpr KSPIN_LOCK kLockFree = 0x0F5EED;
constexpr KSPIN_LOCK kLockHeld = 0x4E1D;
vm::Machine& M() {
    return vm::Machine::Current();
}
}  // namespace

// Moves virtual time on with no check of the interrupt level, unlike NdisMSleep: a stall is
// allowed at dispatch level, a sleep is not.
VOID NdisStallExecution(UINT MicrosecondsToStall) {
    M().scheduler().Advance(static_cast<vm::Nanoseconds>(MicrosecondsToStall) * vm::kMicrosecond);
}

VOID NdisMSleep(ULONG MicrosecondsToSleep) {
    if (M().cpu().Level() >= vm::kDispatchLevel)
        Host().Fault(nullptr, "NdisMSleep at dispatch level", vm::FaultKind::kLevel);
    M().scheduler().Advance(static_cast<vm::Nanoseconds>(MicrosecondsToSleep) * vm::kMicrosecond);
}

// On one processor a lock that is already held can never be acquired: a deadlock. Under the
// explorer the holder may be another context: this one spins until it lets go.
VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) {
    *SpinLock = kLockFree;
}

KIRQL KfAcquireSpinLock(PKSPIN_LOCK SpinLock) {
    vm::Explorer::Point("acquire a spin lock");
    const KIRQL old = M().cpu().Raise(vm::kDispatchLevel);
    if (*SpinLock == kLockHeld)
        vm::Explorer::SpinUntil([SpinLock] { return *SpinLock != kLockHeld; }, "a held spin lock");
    if (*SpinLock == kLockHeld) {
        Host().Fault(nullptr, "spin lock acquired while already held (deadlock)",
                     vm::FaultKind::kSpinLock);
    } else if (*SpinLock != kLockFree) {
        Host().Fault(nullptr, "spin lock used before it was initialised", vm::FaultKind::kSpinLock);
    }
    if (*SpinLock != kLockHeld) ++Host().SpinLocksHeld();
    *SpinLock = kLockHeld;
    return old;
}

VOID KfReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    if (*SpinLock != kLockHeld)
        Host().Fault(nullptr, "spin lock released while not held", vm::FaultKind::kSpinLock);
    else
        --Host().SpinLocksHeld();
    *SpinLock = kLockFree;
    M().cpu().Lower(static_cast<vm::Irql>(NewIrql));
    vm::Explorer::Point("release a spin lock");
}

KIRQL KeGetCurrentIrql() {
    return M().cpu().Level();
}

VOID NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock, vm::SourceSite Site) {
    KeInitializeSpinLock(&SpinLock->SpinLock);
    SpinLock->OldIrql = 0;
    Host().TrackSpinLock(SpinLock, Site);
}
VOID NdisFreeSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    if (SpinLock->SpinLock == kLockHeld)
        Host().Fault(nullptr, "spin lock freed while held", vm::FaultKind::kSpinLock);
    Host().ForgetSpinLock(SpinLock);
}
VOID NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    SpinLock->OldIrql = KfAcquireSpinLock(&SpinLock->SpinLock);
}
VOID NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    KfReleaseSpinLock(&SpinLock->SpinLock, SpinLock->OldIrql);
}
VOID NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    if (M().cpu().Level() < vm::kDispatchLevel)
        Host().Fault(nullptr, "NdisDprAcquireSpinLock below dispatch level", vm::FaultKind::kLevel);
    SpinLock->OldIrql = KfAcquireSpinLock(&SpinLock->SpinLock);
}
VOID NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    NdisReleaseSpinLock(SpinLock);
}

VOID NdisInitializeEvent(PNDIS_EVENT Event) {
    Event->Event.Signaled = FALSE;
}
VOID NdisSetEvent(PNDIS_EVENT Event) {
    Event->Event.Signaled = TRUE;
}
VOID NdisResetEvent(PNDIS_EVENT Event) {
    Event->Event.Signaled = FALSE;
}

BOOLEAN NdisWaitEvent(PNDIS_EVENT Event, UINT MsToWait) {
    if (M().cpu().Level() >= vm::kDispatchLevel)
        Host().Fault(nullptr, "NdisWaitEvent at dispatch level", vm::FaultKind::kLevel);
    // No time-out still has to end somewhere in a simulation: an hour of virtual time.
    const vm::Nanoseconds limit = MsToWait == 0 ? 3600 * vm::kSecond : MsToWait * vm::kMillisecond;
    const auto signalled = [Event] { return Event->Event.Signaled != 0; };
    if (vm::Explorer::Active() == nullptr) return M().RunUntil(signalled, limit) ? TRUE : FALSE;
    // Another processor may set the event, or the waiter's own processor may run what sets it:
    // the schedule picks, each time round, whether the waiter lets another context run or runs
    // the machine itself until the event comes.
    const vm::Nanoseconds deadline = M().Now() + limit;
    for (;;) {
        vm::Explorer::Point("wait for an event");
        if (signalled()) return TRUE;
        if (M().Now() >= deadline) return FALSE;
        if (vm::Explorer::OthersRunnable() && vm::Explorer::Coin()) {
            M().scheduler().RunDue();
            vm::Explorer::Pass("wait for an event");
        } else if (M().RunUntil(signalled, deadline - M().Now())) {
            return TRUE;
        }
    }
}
