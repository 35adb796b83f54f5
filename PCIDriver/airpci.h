// airpci: the network driver for adapters on the PCI bus or in a PC Card slot.
#pragma once

#include "core/adapter_context.h"
#include "core/bus_operations.h"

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

// What airpci provides to the core (bus_operations.cpp).
extern const core::BusOperations kBusOperations;

NDIS_STATUS DriverEntry(DRIVER_OBJECT* DriverObject, UNICODE_STRING* RegistryPath);

// Framework entry points.
NDIS_STATUS NTAPI InitializeHandler(PNDIS_STATUS OpenErrorStatus, PUINT SelectedMediumIndex,
                                    PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                                    NDIS_HANDLE MiniportAdapterHandle,
                                    NDIS_HANDLE WrapperConfigurationContext);
VOID NTAPI HaltHandler(NDIS_HANDLE MiniportAdapterContext);
NDIS_STATUS NTAPI ResetHandler(BOOLEAN* AddressingReset, NDIS_HANDLE MiniportAdapterContext);
BOOLEAN NTAPI CheckForHangHandler(NDIS_HANDLE MiniportAdapterContext);
VOID NTAPI ISRHandler(BOOLEAN* InterruptRecognized, BOOLEAN* QueueMiniportHandleInterrupt,
                      NDIS_HANDLE MiniportAdapterContext);
VOID NTAPI HandleInterruptHandler(NDIS_HANDLE MiniportAdapterContext);
VOID NTAPI EnableInterruptHandler(NDIS_HANDLE MiniportAdapterContext);
VOID NTAPI DisableInterruptHandler(NDIS_HANDLE MiniportAdapterContext);
NDIS_STATUS NTAPI QueryInformationHandler(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                          PVOID InformationBuffer, ULONG InformationBufferLength,
                                          PULONG BytesWritten, PULONG BytesNeeded);
NDIS_STATUS NTAPI SetInformationHandler(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                        PVOID InformationBuffer, ULONG InformationBufferLength,
                                        PULONG BytesRead, PULONG BytesNeeded);
NDIS_STATUS NTAPI SendHandler(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet, UINT Flags);
NDIS_STATUS NTAPI TransferDataHandler(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                      NDIS_HANDLE MiniportAdapterContext,
                                      NDIS_HANDLE MiniportReceiveContext, UINT ByteOffset,
                                      UINT BytesToTransfer);
VOID NTAPI ShutdownHandler(PVOID ShutdownContext);
VOID NTAPI PeriodicTimerCallback(PVOID, PVOID FunctionContext, PVOID, PVOID);

// Internal operations.
NDIS_STATUS StartAdapter(core::AdapterContext* adapter, NDIS_HANDLE configuration);
void FreeAdapterContext(core::AdapterContext* adapter);

}  // namespace airpci
