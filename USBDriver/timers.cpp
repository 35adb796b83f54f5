// The periodic and completion timers of airusb, and the hand-over of finished requests to the
// completion timer. Indications and completions reach the framework only from these timers,
// never from inside a USB completion.
#include "USBDriver/airusb.h"
#include "USBDriver/receive.h"
#include "USBDriver/transmit.h"
#include "core/connection/background_work.h"
#include "core/connection/link_status.h"
#include "core/connection/media_countdowns.h"
#include "core/datapath/send_queue.h"
#include "core/requests/requests.h"

namespace airusb {

using namespace core;

namespace {

constexpr LONG kTickMs = 1000;

// The outstanding request's countdown: at 0 the request is abandoned, or a pending stop is
// carried on with a failure.
void CountDownRequest(UsbAdapter* adapter) {
    if (adapter->request_countdown == 0) {
        adapter->request_countdown = -1;
        if (adapter->stop_pending) {
            ResumePendingSequence(adapter, kAbortType, FALSE, adapter->core.connection.record);
        } else if (BusOf(adapter) != nullptr && !UsbAbortRequest(BusOf(adapter))) {
            adapter->request_countdown = 1;  // a stopped transfer is still in flight
        }
    } else if (adapter->request_countdown > 0) {
        adapter->request_countdown =
            adapter->request_countdown > kTickMs ? adapter->request_countdown - kTickMs : 0;
    }
}

void CompleteFinishedRequest(UsbAdapter* adapter) {
    if (!adapter->request_done) return;
    adapter->request_countdown = -1;
    adapter->request_done = 0;
    if (adapter->core.query_pending || adapter->core.set_pending)
        ReportRequestComplete(&adapter->core, adapter->final_status);
}

}  // namespace

void CompleteRequestLater(AdapterContext* core) {
    UsbAdapter* adapter = UsbAdapterOf(core);
    adapter->final_status = core->pending_status;
    adapter->request_done = 1;
    NdisMSetTimer(&adapter->completion_timer, 0);
}

void EnterTimerCallback(UsbAdapter* adapter) {
    NdisAcquireSpinLock(&adapter->core.adapter_lock);
    ++adapter->callbacks_running;
    NdisReleaseSpinLock(&adapter->core.adapter_lock);
}

void LeaveTimerCallback(UsbAdapter* adapter) {
    NdisAcquireSpinLock(&adapter->core.adapter_lock);
    --adapter->callbacks_running;
    NdisReleaseSpinLock(&adapter->core.adapter_lock);
}

namespace {

bool CallbacksRunning(UsbAdapter* adapter) {
    NdisAcquireSpinLock(&adapter->core.adapter_lock);
    const bool running = adapter->callbacks_running != 0;
    NdisReleaseSpinLock(&adapter->core.adapter_lock);
    return running;
}

void CancelTimers(UsbAdapter* adapter, BOOLEAN* periodic) {
    BOOLEAN send = FALSE, completion = FALSE;
    NdisMCancelTimer(&adapter->core.periodic_timer, periodic);
    NdisMCancelTimer(&adapter->send_timer, &send);
    NdisMCancelTimer(&adapter->completion_timer, &completion);
}

constexpr ULONG kCallbackWaitUs = 100;

}  // namespace

void StopTimers(UsbAdapter* adapter) {
    adapter->core.periodic_timer_running = 0;
    BOOLEAN periodic = FALSE;
    CancelTimers(adapter, &periodic);
    if (!periodic) NdisMSleep(1000);
    // A cancel does not stop a callback already running on another processor, and that one may
    // set its timer again: wait for it to return, then cancel what it set.
    while (CallbacksRunning(adapter)) {
        NdisMSleep(kCallbackWaitUs);
        BOOLEAN ignored = FALSE;
        CancelTimers(adapter, &ignored);
    }
}

void RunPumpFromTimer(UsbAdapter* adapter) {
    RunTransmitPump(adapter, TRUE);
}

void HandleInformationFrame(UsbAdapter* adapter, std::span<const UCHAR> record) {
    RouteInformationRecord(&adapter->core, record);
    RunTransmitPump(adapter, TRUE);
}

VOID NTAPI PeriodicTimerCallback(PVOID, PVOID context, PVOID, PVOID) {
    auto* adapter = static_cast<UsbAdapter*>(context);
    AdapterContext* core = &adapter->core;
    EnterTimerCallback(adapter);
    CountDownRequest(adapter);
    RunBackgroundWork(core);
    if (core->scan_pending != 0 && ++core->scan_pending > 4) {
        core->scan_pending = 0;
        RunTransmitPump(adapter, TRUE);
    }
    CountDownLinkLoss(core);
    CountDownConnect(core);
    ReportInitialMedia(core);
    LeaveTimerCallback(adapter);
}

VOID NTAPI CompletionTimerCallback(PVOID, PVOID context, PVOID, PVOID) {
    auto* adapter = static_cast<UsbAdapter*>(context);
    EnterTimerCallback(adapter);
    FinishPendingReset(adapter);
    CompleteFinishedRequest(adapter);
    RunBackgroundWork(&adapter->core);
    if (CompleteFinishedSends(adapter)) RunTransmitPump(adapter, TRUE);
    IndicateDeferredReceives(adapter);
    LeaveTimerCallback(adapter);
}

}  // namespace airusb
