#include "core/requests/request_state.h"

#include "core/bus_operations.h"
#include "platform/kernel/le_bytes.h"

namespace core {

bool AdapterGone(AdapterContext* adapter) {
    return adapter->bus == nullptr || adapter->bus_ops == nullptr ||
           Chip(adapter).IsChipUnavailable(adapter);
}

void RecordRequest(AdapterContext* adapter, NDIS_OID oid, PVOID buffer, ULONG length,
                   PULONG bytes_done, PULONG bytes_needed) {
    PendingRequest& r = adapter->request;
    r.buffer = static_cast<UCHAR*>(buffer);
    r.length = length;
    r.bytes_done = bytes_done;
    r.bytes_needed = bytes_needed;
    r.oid = oid;
    r.completed_early = 0;
    r.set_size = 0;
    r.in8 = 0;
    r.in16 = 0;
    r.in32 = 0;
    // A request never waits for the chip: on USB every operation it starts is answered later, and
    // the sequence it starts runs in that mode however the last sequence ran.
    adapter->connection.wait = WaitFlag(adapter);
}

void ReadRequestInputs(AdapterContext* adapter) {
    PendingRequest& r = adapter->request;
    if (r.buffer == nullptr) return;
    const std::span<const UCHAR> in(r.buffer, r.length);
    le::Read8(in, 0, r.in8);
    le::Read16(in, 0, r.in16);
    le::Read32(in, 0, r.in32);
}

void BeginHandler(AdapterContext* adapter) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    adapter->request.handler_running = 1;
    adapter->request.completed_early = 0;
    NdisReleaseSpinLock(&adapter->adapter_lock);
}

bool EndHandler(AdapterContext* adapter) {
    PendingRequest& r = adapter->request;
    NdisAcquireSpinLock(&adapter->adapter_lock);
    r.handler_running = 0;
    const bool early = r.completed_early != 0;
    r.completed_early = 0;
    NdisReleaseSpinLock(&adapter->adapter_lock);
    return early;
}

bool CompletesInHandler(AdapterContext* adapter) {
    PendingRequest& r = adapter->request;
    NdisAcquireSpinLock(&adapter->adapter_lock);
    const bool running = r.handler_running != 0;
    if (running) r.completed_early = 1;
    NdisReleaseSpinLock(&adapter->adapter_lock);
    return running;
}

void MarkInProgress(AdapterContext* adapter, UCHAR bit) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state | bit);
    NdisReleaseSpinLock(&adapter->adapter_lock);
}

void ClearInProgress(AdapterContext* adapter, UCHAR bit) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state & ~bit);
    // Tested after the bit is cleared and under the same lock, so no other in-progress change
    // falls between the test and the timer.
    if ((adapter->chip_state & kChipSleepCapable) && (adapter->chip_state & kChipAwake))
        NdisMSetTimer(&adapter->sleep_timer, 5);
    NdisReleaseSpinLock(&adapter->adapter_lock);
}

}  // namespace core
