#include "core/connection/media_countdowns.h"

#include "core/connection/connection.h"
#include "core/crypto/mic_failure.h"

namespace core {

void CountDownLinkLoss(AdapterContext* adapter) {
    if (adapter->link_loss_countdown > 0) {
        --adapter->link_loss_countdown;
    } else if (adapter->link_loss_countdown == 0) {
        adapter->link_loss_countdown = -1;
        if (adapter->media_disconnected != 1 && !adapter->monitor_mode) {
            adapter->media_disconnected = 1;
            if (adapter->params.port_type == kPortInfrastructure) InvalidateKeySlots(adapter);
            IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
        }
    }
}

void CountDownConnect(AdapterContext* adapter) {
    if (adapter->connect_countdown > 0) {
        --adapter->connect_countdown;
    } else if (adapter->connect_countdown == 0) {
        adapter->connect_countdown = -1;
        // HandleLinkStatus may have reported the connect meanwhile; the flag prevents a second
        // report.
        if (adapter->media_disconnected) {
            adapter->media_disconnected = 0;
            IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_CONNECT);
        }
    }
}

void ReportInitialMedia(AdapterContext* adapter) {
    if (!adapter->initial_report) return;
    // Cleared whether or not a report follows, so later ticks return at once.
    adapter->initial_report = 0;
    if (adapter->media_disconnected == 1)
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
}

}  // namespace core
