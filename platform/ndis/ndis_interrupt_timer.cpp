// Interrupt registration and timers.
#include <algorithm>

#include "platform/machine/explorer.h"
#include "platform/ndis/service_support.h"

using namespace ndis;

namespace {
// Connects miniport interrupts and runs miniport timers on the machine's scheduler. A timer goes
// from QueueTimer to FireTimer when due, then to RunTimer, at once or after being held while the
// miniport is busy; RunTimer queues a periodic timer again and calls the driver. EventId carries
// the state through all of this: 0 for not queued, kTimerHeld for waiting on the miniport,
// otherwise the scheduler's event. NdisMInitializeTimer must come before a timer is set or
// cancelled.
constexpr ULONG kTimerMagic = 0x54494D52;  // marks a timer NdisMInitializeTimer has seen
// The event id of a timer held for a busy miniport; the scheduler never hands it out.
constexpr ULONGLONG kTimerHeld = ~ULONGLONG{0};

// Declared ahead because the calls form a circle: FireTimer leads to RunTimer, which may call
// QueueTimer, which schedules FireTimer.
void FireTimer(NDIS_MINIPORT_TIMER* timer);

void QueueTimer(NDIS_MINIPORT_TIMER* timer, UINT ms) {
    // The event captures the timer's address, so the driver must keep the structure in place while
    // it is queued. The delay is converted to nanoseconds before multiplying, so the product is
    // not computed in UINT.
    timer->EventId =
        Host().machine().scheduler().After(static_cast<vm::Nanoseconds>(ms) * vm::kMillisecond,
                                           vm::EventKind::Dispatch, [timer] { FireTimer(timer); });
}

void RunTimer(NDIS_MINIPORT_TIMER* timer) {
    timer->EventId = 0;
    // A periodic timer is queued again before its callback runs, so the callback can cancel the
    // next round through the new EventId.
    if (timer->PeriodMs != 0) QueueTimer(timer, timer->PeriodMs);
    const auto call = [timer] {
        vm::Explorer::Point("timer callback");
        timer->TimerFunction(nullptr, timer->FunctionContext, nullptr, nullptr);
    };
    Adapter* adapter = Host().FindAdapter(timer->MiniportAdapterHandle);
    if (adapter != nullptr) {
        Host().CallMiniport(adapter, vm::kDispatchLevel, call);
    } else {
        // With no adapter found for the handle, the callback still runs, through AtDispatch
        // instead of CallMiniport.
        Host().AtDispatch(call);
    }
}

// A serialized miniport's timer that falls due while one of its handlers runs waits for it; it
// still counts as queued, so a cancel meanwhile takes it back.
void FireTimer(NDIS_MINIPORT_TIMER* timer) {
    Adapter* adapter = Host().FindAdapter(timer->MiniportAdapterHandle);
    if (adapter == nullptr || !Host().Busy(adapter)) {
        RunTimer(timer);
        return;
    }
    timer->EventId = kTimerHeld;
    Host().Hold(
        adapter,
        [timer] {
            // While the timer was held, a cancel may have set EventId to 0 or a new setting may
            // have replaced it; in both cases this old expiry must not run.
            if (timer->EventId == kTimerHeld) RunTimer(timer);
        },
        timer);
}

bool CheckTimer(NDIS_MINIPORT_TIMER* timer, const char* service) {
    if (timer->Initialized == kTimerMagic) return true;
    Host().Fault(nullptr, std::string(service) + " on a timer that was never initialised",
                 vm::FaultKind::kTimer);
    return false;
}

}  // namespace

NDIS_STATUS NdisMRegisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt,
                                   NDIS_HANDLE MiniportAdapterHandle, UINT InterruptVector,
                                   UINT InterruptLevel, BOOLEAN RequestIsr, BOOLEAN SharedInterrupt,
                                   NDIS_INTERRUPT_MODE InterruptMode) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMRegisterInterrupt");
    if (adapter == nullptr) return NDIS_STATUS_RESOURCE_CONFLICT;
    if (adapter->config.fail_register_interrupt) {
        Host().Timeline(adapter,
                        vm::Printf("NdisMRegisterInterrupt vector %u: failed", InterruptVector));
        return NDIS_STATUS_RESOURCE_CONFLICT;
    }
    Host().Timeline(adapter,
                    vm::Printf("NdisMRegisterInterrupt vector %u level %u%s%s", InterruptVector,
                               InterruptLevel, SharedInterrupt ? ", shared" : "",
                               InterruptMode == NdisInterruptLatched ? ", latched" : ""));
    // An adapter holds one interrupt at a time; the first must be deregistered before another is
    // accepted.
    if (adapter->interrupt != nullptr) {
        Host().Fault(adapter, "a second interrupt registered");
        return NDIS_STATUS_FAILURE;
    }
    *Interrupt = NDIS_MINIPORT_INTERRUPT{MiniportAdapterHandle,
                                         InterruptVector,
                                         InterruptLevel,
                                         RequestIsr,
                                         SharedInterrupt,
                                         InterruptMode,
                                         1};
    // The driver's own structure is kept by address, so it must stay in place until deregistered.
    // It is stored before the interrupt is connected, so the adapter already knows it by then.
    adapter->interrupt = Interrupt;
    Host().ConnectInterrupt(adapter, InterruptVector);
    return NDIS_STATUS_SUCCESS;
}

VOID NdisMDeregisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt) {
    Adapter* adapter = AdapterOf(Interrupt->MiniportAdapterHandle, "NdisMDeregisterInterrupt");
    if (adapter == nullptr) return;
    if (adapter->interrupt != Interrupt) {
        Host().Fault(adapter, "NdisMDeregisterInterrupt of an interrupt that is not registered",
                     vm::FaultKind::kHandle);
        return;
    }
    // Disconnecting comes first, while the adapter still refers to the interrupt.
    Host().DisconnectInterrupt(adapter);
    adapter->interrupt = nullptr;
    Interrupt->Registered = 0;
}

VOID NdisMInitializeTimer(PNDIS_MINIPORT_TIMER Timer, NDIS_HANDLE MiniportAdapterHandle,
                          PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMInitializeTimer");
    *Timer = NDIS_MINIPORT_TIMER{TimerFunction, FunctionContext, MiniportAdapterHandle, 0, 0,
                                 kTimerMagic};
    // Initialising the same timer again does not list it twice. With no adapter the timer is still
    // filled in, just not listed.
    if (adapter != nullptr &&
        std::find(adapter->timers.begin(), adapter->timers.end(), Timer) == adapter->timers.end()) {
        adapter->timers.push_back(Timer);
    }
}

VOID NdisMSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay) {
    vm::Explorer::Point("set a timer");
    if (!CheckTimer(Timer, "NdisMSetTimer")) return;
    // Setting a queued timer replaces its earlier expiry. If it was held instead, QueueTimer
    // overwrites kTimerHeld and the held callback then does nothing.
    if (Timer->EventId != 0) Host().machine().scheduler().Cancel(Timer->EventId);
    // A period of 0 makes it one-shot, even if it was periodic before.
    Timer->PeriodMs = 0;
    QueueTimer(Timer, MillisecondsToDelay);
}

VOID NdisMSetPeriodicTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondPeriod) {
    vm::Explorer::Point("set a timer");
    if (!CheckTimer(Timer, "NdisMSetPeriodicTimer")) return;
    if (Timer->EventId != 0) Host().machine().scheduler().Cancel(Timer->EventId);
    Timer->PeriodMs = MillisecondPeriod;
    QueueTimer(Timer, MillisecondPeriod);
}

VOID NdisMCancelTimer(PNDIS_MINIPORT_TIMER Timer, BOOLEAN* TimerCancelled) {
    vm::Explorer::Point("cancel a timer");
    if (!CheckTimer(Timer, "NdisMCancelTimer")) {
        *TimerCancelled = FALSE;
        return;
    }
    // A held timer has already left the scheduler, so it counts as cancelled without asking there.
    // For a periodic timer cancelled from its own callback, the event found here is the next
    // round.
    const bool was_queued =
        Timer->EventId == kTimerHeld ||
        (Timer->EventId != 0 && Host().machine().scheduler().Cancel(Timer->EventId));
    Timer->EventId = 0;
    Timer->PeriodMs = 0;
    *TimerCancelled = was_queued ? TRUE : FALSE;
}
