// BusOperations: everything a bus layer provides to the driver core, in one table. Each driver
// fills its table in one file (airpci and airusb: bus_operations.cpp) and points the
// AdapterContext at it; the core reaches the bus only through this table and AdapterContext::bus.
#pragma once

#include "core/adapter_context.h"
#include "core/chip_operations.h"
#include "core/datapath/receive_descriptor.h"
#include "core/firmware/firmware_bus.h"

namespace core {

enum class TransmitBuilder { kPlain, kWep, kWpa, kRefuse };

// What a bus gives the shared transmit pump: whether a frame may go now, its builder for each
// kind of frame (a builder's status shows in the counters only), and what becomes of a packet
// that is done.
struct PumpBus {
    bool (*ready)(AdapterContext* adapter);
    NDIS_STATUS (*transmit_plain)(AdapterContext* adapter, PNDIS_PACKET packet);
    NDIS_STATUS (*transmit_wep)(AdapterContext* adapter, PNDIS_PACKET packet);
    NDIS_STATUS (*transmit_wpa)(AdapterContext* adapter, PNDIS_PACKET packet);
    void (*finish)(AdapterContext* adapter, PNDIS_PACKET packet, NDIS_STATUS status);
};

// Unset members are what a bus that lacks them has: null hooks, false flags.
struct BusOperations {
    ChipOperations chip;
    // The firmware steps that depend on the bus; null: it offers none of them.
    const FirmwareBusSteps* firmware = nullptr;
    PumpBus pump = {};
    // A bus whose answers arrive in completion handlers reports a finished request to the
    // framework later, from a timer; null: at once.
    void (*complete_later)(AdapterContext* adapter) = nullptr;
    // A bus that indicates from a timer takes an accepted frame (`frame` = its rebuilt Ethernet
    // header, followed by the payload, inside `buffer`): kKept when it keeps the buffer until
    // then, kReturnNow when it dropped the frame. Null: frames are indicated at once.
    using DeferIndication = ReceiveBufferFate (*)(AdapterContext* adapter, UCHAR* buffer,
                                                  UCHAR* frame, ULONG length);
    DeferIndication defer_indication = nullptr;
    // The chip operations return pending and their answers come later, in completion handlers:
    // nothing the core starts may wait for the chip.
    bool answers_later = false;
    // The host puts the chip to sleep between operations: chip-state bit 0x02 keeps it awake
    // while the port is being switched, and the sleep timer sends it back to sleep.
    bool host_sleep = false;
    // Built for NDIS 5.1 (also under a 5.0 registration): frame counters are answered in 64 bits
    // when the buffer takes them, and the machine name is accepted.
    bool ndis51 = false;
};

inline const ChipOperations& Chip(const AdapterContext* adapter) {
    return adapter->bus_ops->chip;
}

// The wait flag a chip operation the core starts takes: synchronous unless answers come later.
inline UCHAR WaitFlag(const AdapterContext* adapter) {
    return adapter->bus_ops->answers_later ? FALSE : TRUE;
}

}  // namespace core
