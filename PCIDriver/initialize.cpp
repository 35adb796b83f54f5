// Initialize: context, parameters, bus resources, then the start of the adapter.
#include "PCIDriver/airpci.h"
#include "PCIDriver/bus_resources.h"
#include "PCIDriver/chip_access.h"
#include "PCIDriver/firmware_download.h"
#include "core/connection/adapter_lifetime.h"
#include "core/connection/adapter_start.h"
#include "core/connection/connection.h"
#include "core/firmware/firmware_steps.h"
#include "core/parameters/adapter_keywords.h"
#include "core/private/bridge_registration.h"

namespace airpci {

using namespace core;

namespace {

constexpr int kFirmwareAttempts = 3;

void FreeFirmware(AdapterContext* adapter) {
    if (adapter->params.LoadFirmware) FreeFirmwareSegments(adapter);
}

// A late failure of the start: StopMacPort may have queued the sleep timer inside the context that
// is about to be freed, so it is cancelled (and a running callback given time) before the bus goes.
void UndoClaim(AdapterContext* adapter) {
    if (!StopSleepTimer(adapter)) NdisMSleep(1000);
    ReleaseBusResources(BusOf(adapter));
}

}  // namespace

void FreeAdapterContext(AdapterContext* adapter) {
    if (adapter == nullptr) return;
    FreeBusContext(BusOf(adapter));
    adapter->bus = nullptr;
    FreeCoreState(adapter);
    NdisFreeMemory(adapter, sizeof(AdapterContext), 0);
}

NDIS_STATUS NTAPI InitializeHandler(PNDIS_STATUS, PUINT SelectedMediumIndex,
                                    PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                                    NDIS_HANDLE MiniportAdapterHandle,
                                    NDIS_HANDLE WrapperConfigurationContext) {
    const NDIS_STATUS medium =
        SelectEthernetMedium(MediumArray, MediumArraySize, SelectedMediumIndex);
    if (medium != NDIS_STATUS_SUCCESS) return medium;

    AdapterContext* adapter = nullptr;
    NDIS_STATUS status = NdisAllocateMemory(reinterpret_cast<PVOID*>(&adapter),
                                            sizeof(AdapterContext), 0, HighestAcceptableMax);
    if (status != NDIS_STATUS_SUCCESS) {
        LogOutOfResources(MiniportAdapterHandle);
        return status;
    }
    NdisZeroMemory(adapter, sizeof(AdapterContext));
    adapter->adapter_handle = MiniportAdapterHandle;
    adapter->configuration_handle = WrapperConfigurationContext;
    adapter->bus_ops = &kBusOperations;
    // Chip operations take the adapter lock from the first register access on.
    NdisAllocateSpinLock(&adapter->adapter_lock);

    status = NdisAllocateMemory(reinterpret_cast<PVOID*>(&adapter->crypto_workspace),
                                kCryptoWorkspaceSize, 0, HighestAcceptableMax);
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->crypto_workspace = nullptr;
        FreeAdapterContext(adapter);
        LogOutOfResources(MiniportAdapterHandle);
        return status;
    }
    NdisZeroMemory(adapter->crypto_workspace, kCryptoWorkspaceSize);

    adapter->chip_state = kChipAwake;
    status =
        LoadAdapterParameters(MiniportAdapterHandle, WrapperConfigurationContext, adapter->params);
    if (status != NDIS_STATUS_SUCCESS) {
        FreeAdapterContext(adapter);
        LogMissingConfiguration(MiniportAdapterHandle, 0);
        return status;
    }

    adapter->bus =
        DiscoverBusResources(WrapperConfigurationContext, adapter, kFrameBufferSize,
                             adapter->params.NumAllocRxBufs, adapter->params.NumAllocTxBufs);
    if (adapter->bus == nullptr) {
        FreeAdapterContext(adapter);
        NdisWriteErrorLogEntry(MiniportAdapterHandle, NDIS_ERROR_CODE_ADAPTER_NOT_FOUND, 0);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }

    status = StartAdapter(adapter, WrapperConfigurationContext);
    if (status != NDIS_STATUS_SUCCESS) {
        FreeFirmware(adapter);
        FreeAdapterContext(adapter);
    }
    return status;
}

// Once the bus is claimed, each failing return goes through UndoClaim; the context stays with the
// caller. If the claim itself fails there is nothing to undo here.
NDIS_STATUS StartAdapter(AdapterContext* adapter, NDIS_HANDLE configuration) {
    if (!ClaimBusResources(adapter)) return NDIS_STATUS_OPEN_FAILED;
    PrepareCrypto(adapter, configuration);

    adapter->query_pending = adapter->set_pending = adapter->private_pending = 0;
    adapter->pending_status = NDIS_STATUS_SUCCESS;
    adapter->media_disconnected = 1;
    adapter->initial_report = 1;
    // A countdown of -1 is idle. The zeroed context would not do: PeriodicTimerCallback takes 0 in
    // reset_complete_countdown as due, and would report a reset complete on its first tick that
    // NDIS never asked for.
    adapter->link_loss_countdown = adapter->connect_countdown = adapter->reset_complete_countdown =
        -1;

    // Locks and timers are set up before the firmware load, since the failure path after it
    // already stops the sleep timer.
    NdisAllocateSpinLock(&adapter->crypto_lock);
    NdisMInitializeTimer(&adapter->periodic_timer, adapter->adapter_handle, PeriodicTimerCallback,
                         adapter);
    NdisAllocateSpinLock(&adapter->pump_lock);
    NdisAllocateSpinLock(&adapter->queue_lock);
    NdisMInitializeTimer(&adapter->sleep_timer, adapter->adapter_handle, SleepTimerCallback,
                         adapter);
    adapter->access_gate = kGateDataPath;

    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    // The first success ends the loop. A retry can read records again because DownloadImage
    // restores the access gate when its download fails.
    for (int attempt = 0; attempt < kFirmwareAttempts && status != NDIS_STATUS_SUCCESS; ++attempt) {
        status = LoadAdapterFirmware(adapter);
    }
    if (status != NDIS_STATUS_SUCCESS) {
        UndoClaim(adapter);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }

    // The step marker is checked as well as the status, because only it shows that the sequence
    // reached its end. A pending status counts as failure here, as this function has to finish the
    // start itself.
    status = BringUpAdapter(adapter, kProceed, TRUE);
    // A card pulled during the start fails it, whatever the sequence made of its lost steps.
    if (status == NDIS_STATUS_PENDING || adapter->StepMarker != kMarkBringUpDone ||
        status == NDIS_STATUS_DEVICE_FAILED || IsChipUnavailable(adapter)) {
        FreeFirmware(adapter);
        // The MAC is stopped while the bus is still claimed, because stopping it writes registers.
        // UndoClaim follows, to catch a sleep timer armed by the stop.
        StopMacPort(adapter, kProceed);
        UndoClaim(adapter);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    adapter->StepMarker = 0;
    adapter->SubStep = 0;

    status = PrepareConnection(adapter);
    if (status != NDIS_STATUS_SUCCESS) {
        // The chip runs and the bus is claimed: undo them before the context goes.
        StopMacPort(adapter, kProceed);
        UndoClaim(adapter);
        return status;
    }
    // Nothing below can fail, so the count covers only adapters that started. NDIS calls
    // HaltHandler, which takes it back, only for those.
    ++g_driver.adapter_count;
    if (adapter->params.RunningWin9X) RegisterWithBridge(adapter, QueryInformationHandler);
    NdisMRegisterAdapterShutdownHandler(adapter->adapter_handle, adapter, ShutdownHandler);
    // HaltHandler cancels the timers only when this flag is set, so it is raised before the first
    // tick can be queued.
    adapter->periodic_timer_running = 1;
    NdisMSetPeriodicTimer(&adapter->periodic_timer, 1000);
    return NDIS_STATUS_SUCCESS;
}

}  // namespace airpci
