// Halt, reset, the PnP events and the shutdown handler of airusb.
#include "USBDriver/airusb.h"
#include "USBDriver/mac_port.h"
#include "USBDriver/receive.h"
#include "core/connection/background_work.h"
#include "core/connection/connection.h"
#include "core/datapath/receive_decrypt.h"
#include "core/firmware/firmware_steps.h"
#include "core/private/bridge_registration.h"
#include "platform/kernel/le_bytes.h"

namespace airusb {

using namespace core;

namespace {

constexpr UCHAR kWait = 1;
constexpr ULONG kBatteryInformation = 0;

// Abandons the outstanding request and lets a waiter that was woken run off.
void AbandonRequest(UsbAdapter* adapter) {
    if (BusOf(adapter) != nullptr) UsbAbortRequest(BusOf(adapter));
    adapter->request_countdown = -1;
}

constexpr UINT kResetRetryMs = 1;

// A bus whose pipe failed while it was open and that no stop is closing.
bool PipeFaulted(const UsbAdapter* adapter) {
    const UsbBusContext* bus = BusOf(adapter);
    return bus != nullptr && bus->open && bus->pipe_failed && !bus->device_gone &&
           !adapter->stop_pending;
}

// Reopens a faulted bus once no transfer is in flight any more; false while one still is. No
// write may come for a while, so reading starts at once.
bool ReopenFaultedBus(UsbAdapter* adapter) {
    UsbBusContext* bus = BusOf(adapter);
    const BOOLEAN writes_ended = UsbStopWrites(bus, FALSE);
    const BOOLEAN reads_ended = UsbStopReads(bus, FALSE);
    if (!writes_ended || !reads_ended) return false;
    UsbClose(bus);
    UsbOpen(bus);
    UsbSubmitRead(bus);
    return true;
}

}  // namespace

VOID NTAPI HaltHandler(NDIS_HANDLE context) {
    auto* usb = static_cast<UsbAdapter*>(context);
    AdapterContext* adapter = &usb->core;
    BOOLEAN cancelled = FALSE;
    NdisMCancelTimer(&adapter->countermeasure_timer, &cancelled);
    const bool port_open = (adapter->access_gate & kGateDataPath) == 0;
    adapter->access_gate |= kGateDataPath;
    adapter->link_state = kLinkStartedNotAssociated;
    adapter->media_disconnected = 1;
    if (g_driver.version_minor == 0) NdisMDeregisterAdapterShutdownHandler(adapter->adapter_handle);
    DeregisterFromBridge(adapter);
    if (port_open) DisablePort(adapter, kProceed, kWait);
    StopMacPort(adapter, kProceed, kWait);
    AbandonRequest(usb);
    NdisMSleep(1000);
    CompleteAllSends(usb);
    StopTimers(usb);
    DropDeferredReceives(usb);
    if (adapter->params.LoadFirmware) FreeFirmwareSegments(adapter);
    DropReassembly(adapter);
    FreeUsbAdapter(usb);
    --g_driver.adapter_count;
}

NDIS_STATUS NTAPI ResetHandler(BOOLEAN* AddressingReset, NDIS_HANDLE context) {
    auto* usb = static_cast<UsbAdapter*>(context);
    *AddressingReset = FALSE;
    AbandonRequest(usb);
    CompleteAllSends(usb);
    if (!PipeFaulted(usb) || ReopenFaultedBus(usb)) return NDIS_STATUS_SUCCESS;
    usb->reset_pending = 1;
    NdisMSetTimer(&usb->completion_timer, kResetRetryMs);
    return NDIS_STATUS_PENDING;
}

void FinishPendingReset(UsbAdapter* usb) {
    if (!usb->reset_pending) return;
    if (!ReopenFaultedBus(usb)) {
        NdisMSetTimer(&usb->completion_timer, kResetRetryMs);
        return;
    }
    usb->reset_pending = 0;
    NdisMResetComplete(usb->core.adapter_handle, NDIS_STATUS_SUCCESS, FALSE);
}

BOOLEAN NTAPI CheckForHangHandler(NDIS_HANDLE context) {
    return PipeFaulted(static_cast<UsbAdapter*>(context)) ? TRUE : FALSE;
}

VOID NTAPI PnPEventNotifyHandler(NDIS_HANDLE context, NDIS_DEVICE_PNP_EVENT event,
                                 PVOID information, ULONG length) {
    auto* usb = static_cast<UsbAdapter*>(context);
    AdapterContext* adapter = &usb->core;
    switch (event) {
        case NdisDevicePnPEventSurpriseRemoved:
            if (BusOf(usb) != nullptr) BusOf(usb)->device_gone = 1;
            AbandonRequest(usb);
            NdisMSleep(1000);
            break;
        case NdisDevicePnPEventPowerProfileChanged: {
            // A missing or short information word reads as mains power.
            ULONG word = 1;
            if (information != nullptr && length >= 4)
                word =
                    le::Get32(std::span<const UCHAR>(static_cast<const UCHAR*>(information), 4), 0);
            usb->power_profile = word == kBatteryInformation ? 2 : 1;
            adapter->reconfigure.power_source = usb->power_profile;
            ConnectionFields& c = adapter->connection;
            c.background_due = static_cast<UCHAR>(c.background_due & ~kBackgroundPowerRecord);
            if (!BackgroundIdle(adapter) || (adapter->access_gate & kGateRecordWrites) != 0) {
                // The one request slot is taken or the MAC is stopped: written once it is free.
                MakeBackgroundWorkDue(adapter, kBackgroundPowerRecord);
                break;
            }
            UCHAR record[6];
            BuildPowerRecord(adapter, record);
            Chip(adapter).WriteConfigRecord(adapter, std::span<const UCHAR>(record), kWait);
            break;
        }
        default:
            break;
    }
}

VOID NTAPI AdapterShutdownHandler(NDIS_HANDLE context) {
    AdapterContext* adapter = &static_cast<UsbAdapter*>(context)->core;
    adapter->access_gate |= kGateDataPath;
    adapter->link_state = kLinkStartedNotAssociated;
    adapter->media_disconnected = 1;
    DisablePort(adapter, kProceed, 0);
    adapter->link_state = kLinkNotStarted;
    adapter->access_gate = kGateAll;
}

}  // namespace airusb
