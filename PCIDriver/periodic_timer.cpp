// The one-second periodic timer: its five duties, in this order.
#include "PCIDriver/airpci.h"
#include "PCIDriver/transmit.h"
#include "core/crypto/mic_failure.h"

namespace airpci {

using namespace core;

VOID PeriodicTimerCallback(PVOID, PVOID context, PVOID, PVOID) {
    auto* adapter = static_cast<AdapterContext*>(context);
    // 1. Scan results overdue: stop waiting and let the transmit pump complete what it holds.
    if (adapter->scan_pending != 0) {
        ++adapter->scan_pending;
        if (adapter->scan_pending > 4) {
            adapter->scan_pending = 0;
            RunTransmitPump(adapter, TRUE);
        }
    }
    // 2. Delayed media disconnect.
    if (adapter->link_loss_countdown > 0) {
        --adapter->link_loss_countdown;
    } else if (adapter->link_loss_countdown == 0) {
        adapter->link_loss_countdown = -1;
        if (adapter->media_disconnected != 1 && !adapter->monitor_mode) {
            adapter->media_disconnected = 1;
            if (adapter->params.port_type == 1) InvalidateKeySlots(adapter);
            IndicateMedia(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
        }
    }
    // 3. Delayed media connect.
    if (adapter->connect_countdown > 0) {
        --adapter->connect_countdown;
    } else if (adapter->connect_countdown == 0) {
        adapter->connect_countdown = -1;
        if (adapter->media_disconnected) {
            adapter->media_disconnected = 0;
            IndicateMedia(adapter, NDIS_STATUS_MEDIA_CONNECT);
        }
    }
    // 4. A pended reset is reported complete.
    if (adapter->reset_complete_countdown > 0) {
        --adapter->reset_complete_countdown;
    } else if (adapter->reset_complete_countdown == 0) {
        adapter->reset_complete_countdown = -1;
        if (adapter->params.NetworkType != 1 && adapter->media_disconnected == 0) {
            IndicateMedia(adapter, NDIS_STATUS_MEDIA_CONNECT);
        }
        NdisMResetComplete(adapter->adapter_handle, NDIS_STATUS_SUCCESS, TRUE);
    }
    // 5. The first tick reports a disconnected medium.
    if (adapter->initial_report) {
        adapter->initial_report = 0;
        if (adapter->media_disconnected == 1) IndicateMedia(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    }
}

}  // namespace airpci
