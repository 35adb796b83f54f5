// The interrupt service routine and interrupt enable and disable. The service routine runs at
// device level and touches only registers, the chip-lost flag, the access gate, the hang flag and
// the counter.
#include "PCIDriver/airpci.h"
#include "PCIDriver/chip_access.h"
#include "PCIDriver/event_dispatch.h"
#include "PCIDriver/registers.h"

namespace airpci {

using namespace core;

VOID NTAPI ISRHandler(BOOLEAN* InterruptRecognized, BOOLEAN* QueueMiniportHandleInterrupt,
                      NDIS_HANDLE context) {
    auto* adapter = static_cast<AdapterContext*>(context);
    BusContext* bus = BusOf(adapter);
    const USHORT events = ReadRegister(bus, kRegEventStatus);
    const USHORT enabled = ReadRegister(bus, kRegInterruptEnable);
    if (events == kCardGone) {
        // The card is gone: close every path to it.
        WriteRegister(bus, kRegInterruptEnable, 0);
        MarkCardLost(bus);
        *InterruptRecognized = FALSE;
        *QueueMiniportHandleInterrupt = FALSE;
        return;
    }
    const bool ours = (events & enabled) != 0;
    *InterruptRecognized = *QueueMiniportHandleInterrupt = ours ? TRUE : FALSE;
    if (ours) {
        WriteRegister(bus, kRegInterruptEnable, 0);
        ++adapter->interrupt_counter;
    }
}

VOID NTAPI HandleInterruptHandler(NDIS_HANDLE context) {
    auto* adapter = static_cast<AdapterContext*>(context);
    DispatchEvents(adapter);
}

VOID NTAPI EnableInterruptHandler(NDIS_HANDLE context) {
    auto* adapter = static_cast<AdapterContext*>(context);
    BusContext* bus = BusOf(adapter);
    if ((adapter->chip_state & kChipAwake) && !bus->chip_lost)
        WriteRegister(bus, kRegInterruptEnable, bus->interrupt_mask);
}

VOID NTAPI DisableInterruptHandler(NDIS_HANDLE context) {
    auto* adapter = static_cast<AdapterContext*>(context);
    if (adapter->chip_state & kChipAwake) WriteRegister(BusOf(adapter), kRegInterruptEnable, 0);
}

}  // namespace airpci
