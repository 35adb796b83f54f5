// The one-second periodic timer: its five duties, in this order.
#include "PCIDriver/airpci.h"
#include "PCIDriver/transmit.h"
#include "core/connection/media_countdowns.h"
#include "core/connection/media_status.h"

namespace airpci {

using namespace core;

VOID NTAPI PeriodicTimerCallback(PVOID, PVOID context, PVOID, PVOID) {
    auto* adapter = static_cast<AdapterContext*>(context);
    // 1. Scan results overdue: stop waiting and let the transmit pump complete what it holds.
    if (adapter->scan_pending != 0) {
        ++adapter->scan_pending;
        if (adapter->scan_pending > 4) {
            adapter->scan_pending = 0;
            RunTransmitPump(adapter, TRUE);
        }
    }
    // 2. and 3. Delayed media disconnect and connect.
    CountDownLinkLoss(adapter);
    CountDownConnect(adapter);
    // 4. A pended reset is reported complete.
    if (adapter->reset_complete_countdown > 0) {
        --adapter->reset_complete_countdown;
    } else if (adapter->reset_complete_countdown == 0) {
        adapter->reset_complete_countdown = -1;
        if (adapter->params.NetworkType != 1 && adapter->media_disconnected == 0) {
            IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_CONNECT);
        }
        NdisMResetComplete(adapter->adapter_handle, NDIS_STATUS_SUCCESS, TRUE);
    }
    // 5. The first tick reports a disconnected medium.
    ReportInitialMedia(adapter);
}

}  // namespace airpci
