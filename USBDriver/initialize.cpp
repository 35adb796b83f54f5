// Initialize and the start of a USB adapter: context, parameters, the USB bus, then the MAC port,
// the firmware and the bring-up; every failure undoes what came before it.
#include "USBDriver/airusb.h"
#include "USBDriver/mac_port.h"
#include "USBDriver/receive.h"
#include "core/connection/adapter_lifetime.h"
#include "core/connection/adapter_start.h"
#include "core/connection/connection.h"
#include "core/firmware/firmware_steps.h"
#include "core/parameters/adapter_keywords.h"
#include "core/private/bridge_registration.h"

namespace airusb {

using namespace core;

namespace {

constexpr ULONG kMemoryTag = 0x42535541;  // "AUSB"
constexpr UINT kHangCheckSeconds = 10;
constexpr ULONG kAttributes =
    NDIS_ATTRIBUTE_DESERIALIZE | NDIS_ATTRIBUTE_SURPRISE_REMOVE_OK | NDIS_ATTRIBUTE_NOT_CO_NDIS;
constexpr UINT kSettleUs = 100 * 1000;
constexpr UCHAR kWait = 1;

NDIS_STATUS AllocateZeroed(PVOID* block, UINT length) {
    const NDIS_STATUS status = NdisAllocateMemoryWithTag(block, length, kMemoryTag);
    if (status == NDIS_STATUS_SUCCESS) NdisZeroMemory(*block, length);
    return status;
}

// Depends on params, so it has to run before FreeUsbAdapter releases the parameters and clears the
// adapter.
void FreeFirmware(AdapterContext* adapter) {
    if (adapter->params.LoadFirmware) FreeFirmwareSegments(adapter);
}

// Ends a start whose timers are already running. The port is stopped first, because a stop left
// pending is carried on by the periodic timer; stop_port is false when the caller has stopped the
// port already. The code returned is fixed, so a caller with a more exact status returns its own.
NDIS_STATUS StopAfterFailedStart(AdapterContext* adapter, bool stop_port) {
    if (stop_port) StopMacPort(adapter, kProceed, kWait);
    StopTimers(UsbAdapterOf(adapter));
    return NDIS_STATUS_ADAPTER_NOT_FOUND;
}

NDIS_STATUS StartAdapter(UsbAdapter* usb, NDIS_HANDLE configuration) {
    AdapterContext* adapter = &usb->core;
    NdisMSetAttributesEx(adapter->adapter_handle, usb, kHangCheckSeconds, kAttributes,
                         NdisInterfaceInternal);
    PrepareCrypto(adapter, configuration);
    NdisAllocateSpinLock(&adapter->crypto_lock);
    usb->request_countdown = adapter->link_loss_countdown = adapter->connect_countdown = -1;
    adapter->query_pending = adapter->set_pending = adapter->association_pending = 0;
    adapter->media_disconnected = 1;
    adapter->initial_report = 1;

    // Before any chip operation: the request countdown runs on it.
    NdisMInitializeTimer(&adapter->periodic_timer, adapter->adapter_handle, PeriodicTimerCallback,
                         usb);
    adapter->periodic_timer_running = 1;
    NdisMSetPeriodicTimer(&adapter->periodic_timer, 1000);
    NdisAllocateSpinLock(&adapter->queue_lock);
    NdisAllocateSpinLock(&adapter->pump_lock);
    NdisMInitializeTimer(&usb->send_timer, adapter->adapter_handle, SendTimerFunction, usb);
    // Completions may be handed over from the first request on.
    NdisMInitializeTimer(&usb->completion_timer, adapter->adapter_handle, CompletionTimerCallback,
                         usb);

    NDIS_STATUS status = StartMacPort(adapter, kProceed, kWait);
    NdisMSleep(kSettleUs);
    if (status == NDIS_STATUS_PENDING || adapter->StepMarker != kMarkStartMacDone ||
        status != NDIS_STATUS_SUCCESS) {
        StopMacPort(adapter, kProceed, kWait);
        NdisMSleep(kSettleUs);
        return StopAfterFailedStart(adapter, false);
    }
    adapter->StepMarker = adapter->SubStep = 0;

    // One load: a USB adapter runs its own primary firmware, so there is nothing to retry.
    if (LoadAdapterFirmware(adapter) != NDIS_STATUS_SUCCESS)
        return StopAfterFailedStart(adapter, true);

    status = BringUpAdapter(adapter, kProceed, kWait);
    // With the radio off the bring-up ends by stopping the MAC port, which closes the bus on
    // purpose; the read that stop cancelled is no pipe fault. Radio on opens the bus again.
    if (adapter->params.EnableRadio == 0) BusOf(usb)->pipe_failed = 0;
    if (status == NDIS_STATUS_PENDING || adapter->StepMarker != kMarkBringUpDone ||
        status == NDIS_STATUS_DEVICE_FAILED || Chip(adapter).IsChipUnavailable(adapter) ||
        BusOf(usb)->pipe_failed) {
        return StopAfterFailedStart(adapter, true);
    }
    adapter->StepMarker = adapter->SubStep = 0;

    InitializeReceiveRecords(usb);
    status = PrepareConnection(adapter);
    if (status != NDIS_STATUS_SUCCESS) {
        StopAfterFailedStart(adapter, true);
        return status;
    }
    ++g_driver.adapter_count;
    if (adapter->params.RunningWin9X) RegisterWithBridge(adapter, QueryInformationHandler);
    if (g_driver.version_minor == 0)
        NdisMRegisterAdapterShutdownHandler(adapter->adapter_handle, usb, AdapterShutdownHandler);
    return NDIS_STATUS_SUCCESS;
}

}  // namespace

void FreeUsbAdapter(UsbAdapter* usb) {
    AdapterContext* adapter = &usb->core;
    UsbDestroyBus(BusOf(usb));
    adapter->bus = nullptr;
    FreeCoreState(adapter);
    NdisZeroMemory(usb, sizeof(UsbAdapter));
    NdisFreeMemory(usb, sizeof(UsbAdapter), 0);
}

NDIS_STATUS NTAPI InitializeHandler(PNDIS_STATUS, PUINT SelectedMediumIndex,
                                    PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                                    NDIS_HANDLE MiniportAdapterHandle,
                                    NDIS_HANDLE WrapperConfigurationContext) {
    const NDIS_STATUS medium =
        SelectEthernetMedium(MediumArray, MediumArraySize, SelectedMediumIndex);
    if (medium != NDIS_STATUS_SUCCESS) return medium;

    UsbAdapter* usb = nullptr;
    NDIS_STATUS status = AllocateZeroed(reinterpret_cast<PVOID*>(&usb), sizeof(UsbAdapter));
    if (status != NDIS_STATUS_SUCCESS) {
        LogOutOfResources(MiniportAdapterHandle);
        return status;
    }
    AdapterContext* adapter = &usb->core;
    adapter->adapter_handle = MiniportAdapterHandle;
    adapter->configuration_handle = WrapperConfigurationContext;
    adapter->bus_ops = &kBusOperations;
    // The core marks requests in progress under it.
    NdisAllocateSpinLock(&adapter->adapter_lock);
    usb->paths =
        UsbPaths{ReceiveMessage, HandleInformationFrame, ResumePendingSequence, RunPumpFromTimer};

    status =
        AllocateZeroed(reinterpret_cast<PVOID*>(&adapter->crypto_workspace), kCryptoWorkspaceSize);
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->crypto_workspace = nullptr;
        FreeUsbAdapter(usb);
        LogOutOfResources(MiniportAdapterHandle);
        return status;
    }
    usb->power_profile = 0;

    status =
        LoadAdapterParameters(MiniportAdapterHandle, WrapperConfigurationContext, adapter->params);
    if (status != NDIS_STATUS_SUCCESS) {
        FreeUsbAdapter(usb);
        LogMissingConfiguration(MiniportAdapterHandle, 0);
        return status;
    }

    PDEVICE_OBJECT physical = nullptr;
    NdisMGetDeviceProperty(MiniportAdapterHandle, &physical, nullptr, nullptr, nullptr, nullptr);
    if (physical == nullptr) {
        FreeUsbAdapter(usb);
        LogMissingConfiguration(MiniportAdapterHandle, 1);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }

    UsbBusContext* bus = nullptr;
    if (!UsbCreateBus(usb, physical, kUsbBufferSize, adapter->params.NumAllocRxBufs,
                      adapter->params.NumAllocTxBufs, &bus)) {
        FreeUsbAdapter(usb);
        NdisWriteErrorLogEntry(MiniportAdapterHandle, NDIS_ERROR_CODE_ADAPTER_NOT_FOUND, 0);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    adapter->bus = bus;

    status = StartAdapter(usb, WrapperConfigurationContext);
    if (status != NDIS_STATUS_SUCCESS) {
        FreeFirmware(adapter);
        FreeUsbAdapter(usb);
    }
    return status;
}

}  // namespace airusb
