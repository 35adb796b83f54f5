// The send entry points of the deserialized miniport: packets are queued and the pump runs at
// once; completions reach the framework from the completion timer.
#include "USBDriver/airusb.h"
#include "USBDriver/transmit.h"
#include "core/datapath/send_queue.h"

namespace airusb {

using namespace core;

namespace {

bool SendsClosed(const UsbAdapter* adapter) {
    return (adapter->core.access_gate & kGateDataPath) != 0;
}

}  // namespace

// The lock covers just the removal: the framework may send again from inside NdisMSendComplete,
// and FinishPacket takes the same lock. The result tells the completion timer whether to run the
// pump again.
bool CompleteFinishedSends(UsbAdapter* adapter) {
    AdapterContext* core = &adapter->core;
    bool any = false;
    for (;;) {
        NdisAcquireSpinLock(&core->queue_lock);
        PNDIS_PACKET packet = TakePacket(&adapter->completed_tail, &adapter->completed_count);
        NdisReleaseSpinLock(&core->queue_lock);
        if (packet == nullptr) return any;
        any = true;
        NdisMSendComplete(core->adapter_handle, packet, NDIS_GET_PACKET_STATUS(packet));
    }
}

// Finished packets go first and keep the status they were given; the core then ends what is still
// queued with success.
void CompleteAllSends(UsbAdapter* adapter) {
    CompleteFinishedSends(adapter);
    core::CompleteAllSends(&adapter->core, NDIS_STATUS_SUCCESS);
}

VOID NTAPI SendPacketsHandler(NDIS_HANDLE context, PNDIS_PACKET* packets, UINT count) {
    auto* adapter = static_cast<UsbAdapter*>(context);
    AdapterContext* core = &adapter->core;
    if (SendsClosed(adapter) || core->media_disconnected) {
        CompleteAllSends(adapter);
        for (UINT i = 0; i < count; ++i) {
            ++core->datapath.sends_discarded;
            CompletePacket(core, packets[i], NDIS_STATUS_SUCCESS);
        }
        return;
    }
    for (UINT i = 0; i < count; ++i) {
        NDIS_SET_PACKET_STATUS(packets[i], NDIS_STATUS_PENDING);
        EnqueueSend(core, packets[i]);
    }
    RunTransmitPump(adapter, TRUE);
}

NDIS_STATUS NTAPI SendHandler(NDIS_HANDLE context, PNDIS_PACKET packet, UINT) {
    auto* adapter = static_cast<UsbAdapter*>(context);
    AdapterContext* core = &adapter->core;
    if (SendsClosed(adapter) || core->monitor_mode) {
        CompleteAllSends(adapter);
        ++core->datapath.sends_discarded;
        return NDIS_STATUS_SUCCESS;
    }
    if (core->media_disconnected) {
        ++core->datapath.sends_discarded;
        return NDIS_STATUS_SUCCESS;
    }
    EnqueueSend(core, packet);
    BOOLEAN refused = FALSE;
    PNDIS_PACKET taken = RunTransmitPump(adapter, FALSE, &refused);
    const NDIS_STATUS outcome = refused ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS;
    if (taken == packet) return outcome;
    // An older packet was taken in this packet's place: it is done; this one waits its turn.
    if (taken != nullptr) CompletePacket(core, taken, outcome);
    return NDIS_STATUS_PENDING;
}

}  // namespace airusb
