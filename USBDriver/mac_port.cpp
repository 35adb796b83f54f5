// StartMacPort, StopMacPort and ReopenBus on USB.
#include "USBDriver/mac_port.h"

#include "USBDriver/airusb.h"
#include "core/connection/connection.h"

namespace airusb {

using namespace core;

namespace {

// Less than one tick of the periodic timer: the next tick lowers 100 to 0 and the one after that
// acts on the 0, so a step gets between one and two seconds.
constexpr LONG kBusStepCountdownMs = 100;
constexpr ULONG kInitialiseTimeoutMs = 3000;
constexpr UCHAR kWait = 1;

bool Starts(NDIS_STATUS code) {
    return code == kProceed || code == NDIS_STATUS_SUCCESS;
}

}  // namespace

NDIS_STATUS StartMacPort(AdapterContext* adapter, NDIS_STATUS code, UCHAR wait) {
    if (code == NDIS_STATUS_PENDING) return code;
    UsbAdapter* usb = UsbAdapterOf(adapter);
    if (code == kProceed) {
        adapter->StepMarker = kMarkOutstanding;
        adapter->SubStep = kSubOpenBus;
    }
    if (Starts(code) && adapter->SubStep == kSubOpenBus) {
        adapter->SubStep = kSubInitialise;
        usb->request_countdown = kBusStepCountdownMs;
        UsbOpen(BusOf(usb));
        usb->stop_pending = 0;
        usb->request_countdown = -1;
    }
    if (adapter->SubStep != kSubInitialise) return code;
    adapter->SubStep = 0;
    adapter->StepMarker = kMarkStartMacDone;
    adapter->access_gate = kGateDataPath;
    CommandBlock& block = adapter->connection.command;
    block = CommandBlock{{kCmdInitialize, 0, 0, 0}};
    return Chip(adapter).IssueCommand(adapter, block, kInitialiseTimeoutMs, wait);
}

NDIS_STATUS StopMacPort(AdapterContext* adapter, NDIS_STATUS code, UCHAR wait) {
    if (code == NDIS_STATUS_PENDING) return code;
    UsbAdapter* usb = UsbAdapterOf(adapter);
    if (code == kProceed) {
        adapter->access_gate = kGateAll;
        adapter->StepMarker = kMarkOutstanding;
        adapter->SubStep = kSubStopWrites;
    }
    if (Starts(code) && adapter->SubStep == kSubStopWrites) {
        adapter->SubStep = kSubCloseBus;
        const BOOLEAN block = wait == kWait ? TRUE : FALSE;
        usb->request_countdown = kBusStepCountdownMs;
        const BOOLEAN writes_ended = UsbStopWrites(BusOf(usb), block);
        usb->request_countdown = kBusStepCountdownMs;
        const BOOLEAN reads_ended = UsbStopReads(BusOf(usb), block);
        if (!writes_ended || !reads_ended) {
            // A transfer is still in flight: the periodic timer carries the stop on.
            usb->stop_pending = 1;
            return NDIS_STATUS_PENDING;
        }
        usb->stop_pending = 0;
        usb->request_countdown = -1;
    }
    // Whatever the code: a failure resumed into a pending stop still closes the bus.
    if (adapter->SubStep == kSubCloseBus) {
        adapter->SubStep = 0;
        adapter->StepMarker = kMarkStopMacDone;
        UsbClose(BusOf(usb));
        usb->stop_pending = 0;
        return NDIS_STATUS_SUCCESS;
    }
    if (adapter->StepMarker == kMarkStopMacDone) {
        usb->stop_pending = 0;
        return NDIS_STATUS_SUCCESS;
    }
    return code;
}

NDIS_STATUS ReopenBus(AdapterContext* adapter, NDIS_STATUS code, UCHAR) {
    if (code == kProceed) {
        adapter->StepMarker = kMarkOutstanding;
        adapter->SubStep = kSubOpenBus;
    }
    if (!Starts(code) || adapter->SubStep != kSubOpenBus) return code;
    adapter->SubStep = 0;
    adapter->StepMarker = kMarkBusReopened;
    UsbOpen(BusOf(adapter));
    adapter->link_state = kLinkStartedNotAssociated;
    adapter->access_gate = kGateDataPath;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace airusb
