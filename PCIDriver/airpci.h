// airpci: the network driver for adapters on the PCI bus or in a PC Card slot.
#pragma once

#include "core/adapter_context.h"

namespace airpci {

// The driver-wide record: one per loaded driver.
struct DriverRecord {
    NDIS_HANDLE wrapper;
    ULONG adapter_count;
    UCHAR version_major;
    UCHAR version_minor;
};
// Shared by all adapters of the driver; state of a single adapter belongs in AdapterContext or its
// BusContext.
extern DriverRecord g_driver;

NDIS_STATUS DriverEntry(DRIVER_OBJECT* DriverObject, UNICODE_STRING* RegistryPath);

// Framework entry points.
NDIS_STATUS InitializeHandler(PNDIS_STATUS OpenErrorStatus, PUINT SelectedMediumIndex,
                              PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                              NDIS_HANDLE MiniportAdapterHandle,
                              NDIS_HANDLE WrapperConfigurationContext);
// NDIS calls this only for adapters whose initialization succeeded, so a failing InitializeHandler
// has to release its own resources.
VOID HaltHandler(NDIS_HANDLE MiniportAdapterContext);
NDIS_STATUS ResetHandler(BOOLEAN* AddressingReset, NDIS_HANDLE MiniportAdapterContext);
// Returning TRUE makes NDIS call ResetHandler.
BOOLEAN CheckForHangHandler(NDIS_HANDLE MiniportAdapterContext);
// Runs at device interrupt level, so longer work is left to HandleInterruptHandler, which runs
// later if the queue flag is set. On a shared line, an interrupt from another device must be
// reported as not recognized.
VOID ISRHandler(BOOLEAN* InterruptRecognized, BOOLEAN* QueueMiniportHandleInterrupt,
                NDIS_HANDLE MiniportAdapterContext);
VOID HandleInterruptHandler(NDIS_HANDLE MiniportAdapterContext);
VOID EnableInterruptHandler(NDIS_HANDLE MiniportAdapterContext);
VOID DisableInterruptHandler(NDIS_HANDLE MiniportAdapterContext);
NDIS_STATUS QueryInformationHandler(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                    PVOID InformationBuffer, ULONG InformationBufferLength,
                                    PULONG BytesWritten, PULONG BytesNeeded);
NDIS_STATUS SetInformationHandler(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                  PVOID InformationBuffer, ULONG InformationBufferLength,
                                  PULONG BytesRead, PULONG BytesNeeded);
// After a pending status the packet belongs to the driver until it reports the send complete.
NDIS_STATUS SendHandler(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet, UINT Flags);
NDIS_STATUS TransferDataHandler(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                NDIS_HANDLE MiniportAdapterContext,
                                NDIS_HANDLE MiniportReceiveContext, UINT ByteOffset,
                                UINT BytesToTransfer);
// Can be called at raised interrupt level, so it must not wait or touch pageable memory.
VOID ShutdownHandler(PVOID ShutdownContext);
// Only the second argument carries anything for the driver: the context given when the timer was
// set up.
VOID PeriodicTimerCallback(PVOID, PVOID FunctionContext, PVOID, PVOID);

// Internal operations.
NDIS_STATUS StartAdapter(core::AdapterContext* adapter, NDIS_HANDLE configuration);
void FreeAdapterContext(core::AdapterContext* adapter);
void IndicateMedia(core::AdapterContext* adapter, NDIS_STATUS status);

}  // namespace airpci
