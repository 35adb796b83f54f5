// The link and radio requests: reconnect, and the radio switched off and on.
#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/datapath/send_queue.h"
#include "core/private/private_requests.h"
#include "core/reconfigure/reconfigure.h"

namespace core {

namespace {

// Radio off: the initialise command, then, once it has been answered, the MAC port stop. Started
// with the proceed code and re-entered with the status of the operation that pended; a failed
// initialise command is the answer even when the stop goes well.
NDIS_STATUS StopRadio(AdapterContext* adapter, NDIS_STATUS status) {
    PendingRequest& r = adapter->request;
    const UCHAR wait = WaitFlag(adapter);
    if (status == kProceed) {
        r.held_status = NDIS_STATUS_SUCCESS;
        adapter->link_state = kLinkNotStarted;
        adapter->access_gate |= kGateDataPath;
        CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
        adapter->StepMarker = kMarkStopMac;
        CommandBlock& command = adapter->connection.command;
        command = CommandBlock{{kCmdInitialize, 0, 0, 0}};
        status = Chip(adapter).IssueCommand(adapter, command, 1000, wait);
        if (status == NDIS_STATUS_PENDING) return status;
    }
    if (adapter->StepMarker == kMarkStopMac) {
        r.held_status = status;
        status = Chip(adapter).StopMacPort(adapter, kProceed, wait);
    } else {
        status = Chip(adapter).StopMacPort(adapter, status, wait);
    }
    if (status == NDIS_STATUS_PENDING) return status;
    return r.held_status != NDIS_STATUS_SUCCESS ? r.held_status : status;
}

}  // namespace

NDIS_STATUS Reconnect(AdapterContext* adapter) {
    adapter->link_state = kLinkNotStarted;
    adapter->access_gate |= kGateDataPath;
    CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
    if (adapter->media_disconnected == 0) {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    }
    if (adapter->params.EnableRadio == 0) return NDIS_STATUS_SUCCESS;
    return BringUpAdapter(adapter, kProceed, WaitFlag(adapter));
}

NDIS_STATUS SetRadio(AdapterContext* adapter, ULONG enable_radio) {
    AdapterParameters& p = adapter->params;
    // Only a switch between off and on does anything.
    if ((p.EnableRadio == 0) == (enable_radio == 0)) return NDIS_STATUS_SUCCESS;
    if (adapter->media_disconnected == 0) {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    }
    p.EnableRadio = enable_radio;
    if (enable_radio == 0) return StopRadio(adapter, kProceed);
    // The bring-up needs the bus the radio-off closed: without it nothing reaches the chip.
    const UCHAR wait = WaitFlag(adapter);
    const NDIS_STATUS reopened = Chip(adapter).ReopenBus(adapter, kProceed, wait);
    if (reopened != NDIS_STATUS_SUCCESS || adapter->StepMarker != kMarkBusReopened) return reopened;
    return BringUpAdapter(adapter, kProceed, wait);
}

NDIS_STATUS ResumeRadio(AdapterContext* adapter, NDIS_STATUS status) {
    // Radio on reopens the bus at once and pends only in its bring-up.
    if (adapter->params.EnableRadio != 0) return BringUpAdapter(adapter, status, FALSE);
    return StopRadio(adapter, status);
}

}  // namespace core
