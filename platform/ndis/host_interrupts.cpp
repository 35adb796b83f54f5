// Interrupt delivery as the framework does it for a serialized miniport. The service routine runs
// at device level as soon as the line rises, also in the middle of a busy wait at dispatch level,
// as on real hardware; when it asks for it, the deferred handler and then the enable handler run
// at dispatch level, never in the middle of a dispatch-level routine.
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"

namespace ndis {

namespace {
// A line that stays high through this many recognised interrupts at one instant is a storm.
constexpr std::uint64_t kStormLimit = 1000;
}  // namespace

void FrameworkHost::ConnectInterrupt(Adapter* adapter, ULONG vector) {
    auto& listeners = interrupt_vectors_[vector];
    listeners.push_back(adapter);
    vm::InterruptLine& line = machine_.bus().Line(vector);
    line.OnRise([this, vector] {
        for (Adapter* a : interrupt_vectors_[vector]) ScheduleInterrupt(a);
    });
    if (line.Asserted()) ScheduleInterrupt(adapter);
}

void FrameworkHost::DisconnectInterrupt(Adapter* adapter) {
    for (auto& [vector, listeners] : interrupt_vectors_) std::erase(listeners, adapter);
}

void FrameworkHost::ScheduleInterrupt(Adapter* adapter) {
    if (adapter->interrupt_scheduled || adapter->interrupt == nullptr) return;
    adapter->interrupt_scheduled = true;
    machine_.scheduler().After(0, vm::EventKind::Device,
                               [this, adapter] { DeliverInterrupt(adapter); });
}

void FrameworkHost::DeliverInterrupt(Adapter* adapter) {
    adapter->interrupt_scheduled = false;
    NDIS_MINIPORT_INTERRUPT* interrupt = adapter->interrupt;
    if (interrupt == nullptr || adapter->miniport_context == nullptr) return;
    if (machine_.cpu().Level() >= vm::kDeviceLevel) {
        // Already inside a service routine: the line is looked at again when it returns.
        adapter->interrupt_scheduled = true;
        machine_.scheduler().After(0, vm::EventKind::Device,
                                   [this, adapter] { DeliverInterrupt(adapter); });
        return;
    }
    // A line that keeps coming back at one instant is a storm: note it once, then look again a
    // millisecond later instead of spinning forever without time passing.
    if (machine_.Now() == storm_time_) {
        if (++storm_count_ > kStormLimit) {
            if (!adapter->storm_reported) {
                adapter->storm_reported = true;
                Fault(adapter,
                      "interrupt storm: the line stays high after every recognised interrupt");
            }
            adapter->interrupt_scheduled = true;
            machine_.scheduler().After(vm::kMillisecond, vm::EventKind::Device,
                                       [this, adapter] { DeliverInterrupt(adapter); });
            return;
        }
    } else {
        storm_time_ = machine_.Now();
        storm_count_ = 0;
    }
    const auto& ch = adapter->driver->characteristics;
    NDIS_HANDLE context = adapter->miniport_context;
    ++adapter->interrupt_deliveries;

    BOOLEAN recognised = FALSE;
    BOOLEAN queue_handler = FALSE;
    const vm::Irql old = machine_.cpu().Raise(vm::kDeviceLevel);
    if (interrupt->RequestIsr && ch.ISRHandler != nullptr) {
        ch.ISRHandler(&recognised, &queue_handler, context);
    } else {
        if (ch.DisableInterruptHandler != nullptr) ch.DisableInterruptHandler(context);
        recognised = queue_handler = TRUE;
    }
    machine_.cpu().Lower(old);
    if (!recognised) return;  // somebody else's interrupt: wait for the line to rise again
    if (queue_handler) {
        if (!adapter->deferred_queued) {
            adapter->deferred_queued = true;
            machine_.scheduler().After(0, vm::EventKind::Dispatch,
                                       [this, adapter] { RunDeferred(adapter); });
        }
        return;
    }
    RetriggerIfHigh(adapter);
}

void FrameworkHost::RunDeferred(Adapter* adapter) {
    if (adapter->interrupt == nullptr || adapter->miniport_context == nullptr) {
        adapter->deferred_queued = false;
        return;
    }
    if (Busy(adapter)) {
        Hold(adapter, [this, adapter] { RunDeferred(adapter); });
        return;
    }
    adapter->deferred_queued = false;
    const auto& ch = adapter->driver->characteristics;
    CallMiniport(adapter, vm::kDispatchLevel, [&] {
        if (ch.HandleInterruptHandler != nullptr)
            ch.HandleInterruptHandler(adapter->miniport_context);
        if (ch.EnableInterruptHandler != nullptr && adapter->interrupt != nullptr) {
            ch.EnableInterruptHandler(adapter->miniport_context);
        }
    });
    RetriggerIfHigh(adapter);
}

// Level sensitive: a line still high after a recognised interrupt raises it again.
void FrameworkHost::RetriggerIfHigh(Adapter* adapter) {
    if (adapter->interrupt == nullptr) return;
    if (!machine_.bus().Line(adapter->interrupt->Vector).Asserted()) return;
    ScheduleInterrupt(adapter);
}

}  // namespace ndis
