// Halt, reset, hang check and shutdown.
#include "PCIDriver/airpci.h"
#include "PCIDriver/bus_resources.h"
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "core/connection/connection.h"
#include "core/connection/media_status.h"
#include "core/datapath/send_queue.h"
#include "core/firmware/firmware_steps.h"
#include "core/private/bridge_registration.h"

namespace airpci {

using namespace core;

namespace {

// Sends still queued were never transmitted; on a card that is gone that is a failure.
void CompleteSends(AdapterContext* adapter) {
    const NDIS_STATUS status =
        IsChipUnavailable(adapter) ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS;
    CompleteAllSends(adapter, status);
}

void DisableMacPort(AdapterContext* adapter) {
    DisablePort(adapter, kProceed, TRUE);
}

// A card marked lost that still answers is in its slot: what marked it was a glitch. A second read
// keeps one more glitch from passing for a card that is gone.
void ForgetLossOfAnsweringCard(BusContext* bus) {
    if (!bus->chip_lost) return;
    if (ReadRegister(bus, kRegEventStatus) != kCardGone ||
        ReadRegister(bus, kRegEventStatus) != kCardGone) {
        bus->chip_lost = 0;
    }
}

}  // namespace

VOID NTAPI HaltHandler(NDIS_HANDLE context) {
    auto* adapter = static_cast<AdapterContext*>(context);
    BusContext* bus = BusOf(adapter);
    if (bus->bus_type != kPciBusType) ReadRegister(bus, kRegInterruptEnable);
    WriteRegister(bus, kRegInterruptEnable, 0);
    adapter->access_gate |= kGateDataPath;
    adapter->link_state = kLinkStartedNotAssociated;
    adapter->media_disconnected = 1;

    BOOLEAN cancelled = FALSE;
    NdisMCancelTimer(&adapter->countermeasure_timer, &cancelled);
    NdisMDeregisterAdapterShutdownHandler(adapter->adapter_handle);
    DeregisterFromBridge(adapter);
    DisableMacPort(adapter);
    StopMacPort(adapter, kProceed);
    CompleteSends(adapter);

    if (adapter->periodic_timer_running) {
        adapter->periodic_timer_running = 0;
        BOOLEAN periodic_found = FALSE;
        NdisMCancelTimer(&adapter->periodic_timer, &periodic_found);
        const BOOLEAN sleep_found = StopSleepTimer(adapter);
        // A callback that was no longer queued may be running: give it time to finish.
        if (!periodic_found || !sleep_found) NdisMSleep(1000);
    }
    if (adapter->params.LoadFirmware) FreeFirmwareSegments(adapter);
    ReleaseBusResources(bus);
    FreeAdapterContext(adapter);
    --g_driver.adapter_count;
}

NDIS_STATUS NTAPI ResetHandler(BOOLEAN* AddressingReset, NDIS_HANDLE context) {
    auto* adapter = static_cast<AdapterContext*>(context);
    adapter->access_gate |= kGateDataPath;
    adapter->link_state = kLinkStartedNotAssociated;
    StopMacPort(adapter, kProceed);
    CompleteSends(adapter);
    if (adapter->media_disconnected == 0) {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    }
    adapter->query_pending = adapter->set_pending = adapter->private_pending = 0;
    // Cleared before the bring-up: a loss the bring-up itself meets must bring another reset. A
    // card that is gone stays marked lost, so its failing bring-up is no new loss.
    adapter->hang_flag = 0;
    ForgetLossOfAnsweringCard(BusOf(adapter));
    NDIS_STATUS status = BringUpAdapter(adapter, kProceed, TRUE);
    if (status != NDIS_STATUS_SUCCESS || adapter->StepMarker != kMarkBringUpDone) {
        NdisWriteErrorLogEntry(adapter->adapter_handle, NDIS_ERROR_CODE_HARDWARE_FAILURE, 2, 0u,
                               2u);
        return status == NDIS_STATUS_SUCCESS ? NDIS_STATUS_DEVICE_FAILED : status;
    }
    adapter->StepMarker = 0;
    adapter->SubStep = 0;
    *AddressingReset = TRUE;
    if (adapter->params.EnableRadio != 0) {
        adapter->reset_complete_countdown = 3;
        return NDIS_STATUS_PENDING;
    }
    return NDIS_STATUS_SUCCESS;
}

BOOLEAN NTAPI CheckForHangHandler(NDIS_HANDLE context) {
    return static_cast<AdapterContext*>(context)->hang_flag;
}

VOID NTAPI ShutdownHandler(PVOID context) {
    auto* adapter = static_cast<AdapterContext*>(context);
    adapter->access_gate |= kGateDataPath;
    adapter->link_state = kLinkStartedNotAssociated;
    adapter->media_disconnected = 1;
    DisableMacPort(adapter);
    adapter->access_gate = kGateAll;
}

}  // namespace airpci
