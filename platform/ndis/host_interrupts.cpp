// Interrupt delivery as the framework does it for a serialized miniport: the service routine at
// device level, then, when it asked for it, the deferred handler and the enable handler at
// dispatch level. Delivery is a dispatch event, so it never lands inside a dispatch-level routine.
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"

namespace ndis {

namespace {
// A line that stays high through this many recognised deliveries at one instant is a storm.
constexpr std::uint64_t kStormLimit = 1000;
}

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
    machine_.scheduler().After(0, vm::EventKind::Dispatch, [this, adapter] { DeliverInterrupt(adapter); });
}

void FrameworkHost::DeliverInterrupt(Adapter* adapter) {
    adapter->interrupt_scheduled = false;
    NDIS_MINIPORT_INTERRUPT* interrupt = adapter->interrupt;
    if (interrupt == nullptr || adapter->miniport_context == nullptr) return;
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
    machine_.cpu().Lower(vm::kDispatchLevel);
    if (queue_handler && ch.HandleInterruptHandler != nullptr) {
        ch.HandleInterruptHandler(context);
        if (ch.EnableInterruptHandler != nullptr && adapter->interrupt != nullptr) ch.EnableInterruptHandler(context);
    }
    machine_.cpu().Lower(old);

    // Level sensitive: a line still high after a recognised interrupt raises it again.
    if (!recognised || adapter->interrupt == nullptr) return;
    if (!machine_.bus().Line(adapter->interrupt->Vector).Asserted()) return;
    if (machine_.Now() == storm_time_) {
        if (++storm_count_ > kStormLimit) {
            Fault(adapter, "interrupt storm: the line stays high after every recognised interrupt");
            return;
        }
    } else {
        storm_time_ = machine_.Now();
        storm_count_ = 0;
    }
    ScheduleInterrupt(adapter);
}

}  // namespace ndis
