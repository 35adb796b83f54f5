// airusb: the network driver for the USB form of the adapter. Its adapter state is the shared
// core's AdapterContext followed by the fields only the USB driver has.
#pragma once

#include <span>

#include "USBDriver/usb_bus.h"
#include "core/adapter_context.h"
#include "core/bus_operations.h"
#include "core/intrusive_list.h"

namespace airusb {

// The driver-wide record: one per loaded driver.
struct DriverRecord {
    NDIS_HANDLE wrapper;
    ULONG adapter_count;
    UCHAR version_major;
    UCHAR version_minor;  // 1 when the NDIS 5.1 registration was accepted, 0 after the fallback
};
extern DriverRecord g_driver;

// Where the transport hands what arrives on the bulk IN pipe. The control and data paths fill
// them in; a path left empty drops what it would be given.
struct UsbPaths {
    // A received frame (descriptor and body). A buffer the path keeps goes back through
    // UsbReturnReadBuffer when the path is done with it.
    core::ReceiveBufferFate (*receive)(UsbAdapter* adapter, UCHAR* message, ULONG length);
    // An information record: length word, info type, data.
    void (*information)(UsbAdapter* adapter, std::span<const UCHAR> record);
    // An answer to an asynchronous request, or its abandonment (type 0xFFFF, failure, no data).
    void (*resume)(UsbAdapter* adapter, USHORT type, BOOLEAN success, std::span<const UCHAR> data);
    // The send timer's work: write the queued request, then frames.
    void (*pump)(UsbAdapter* adapter);
};

// The most read buffers the parameters allow.
constexpr USHORT kMaxReadBuffers = 10;

// A received frame waiting in its read buffer for the completion timer to indicate it.
struct ReceiveRecord {
    core::ListEntry link;
    UCHAR* read_buffer;  // the message as the transport delivered it
    UCHAR* frame;        // the rebuilt Ethernet header, followed by the payload
    USHORT length;       // header and payload
};

// The core's functions are handed &core; core.bus points to the adapter's UsbBusContext, whose
// `adapter` points back here.
struct UsbAdapter {
    core::AdapterContext core;
    LONG request_countdown;  // ms left before the outstanding request is aborted; -1 idle
    UCHAR stop_pending;
    UCHAR reset_pending;  // a reset waits for the transfers of a faulted bus to end
    UCHAR request_done;
    NDIS_STATUS final_status;
    ULONG power_profile;  // 0 not reported, 1 mains, 2 battery
    NDIS_MINIPORT_TIMER send_timer;
    NDIS_MINIPORT_TIMER completion_timer;
    UCHAR completion_timer_ready;
    // Timer callbacks under way, on any processor: Halt waits for them before it frees anything.
    LONG callbacks_running;
    UsbPaths paths;

    // Packets whose transmission is finished, with their status set, for the completion timer.
    PNDIS_PACKET completed_tail;
    ULONG completed_count;
    // Received frames for the completion timer, and the records not in use; one per read buffer.
    core::ListEntry deferred_receives;
    core::ListEntry free_receive_records;
    ReceiveRecord receive_records[kMaxReadBuffers];
};

inline UsbBusContext* BusOf(const core::AdapterContext* adapter) {
    return static_cast<UsbBusContext*>(adapter->bus);
}
inline UsbBusContext* BusOf(const UsbAdapter* adapter) {
    return BusOf(&adapter->core);
}
// The airusb adapter a core context belongs to, reached through its bus (there from Initialize's
// bus creation until the adapter is freed).
inline UsbAdapter* UsbAdapterOf(const core::AdapterContext* adapter) {
    return BusOf(adapter)->adapter;
}

NDIS_STATUS DriverEntry(DRIVER_OBJECT* DriverObject, UNICODE_STRING* RegistryPath);

// Framework entry points.
NDIS_STATUS NTAPI InitializeHandler(PNDIS_STATUS OpenErrorStatus, PUINT SelectedMediumIndex,
                                    PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                                    NDIS_HANDLE MiniportAdapterHandle,
                                    NDIS_HANDLE WrapperConfigurationContext);
VOID NTAPI HaltHandler(NDIS_HANDLE MiniportAdapterContext);
NDIS_STATUS NTAPI ResetHandler(BOOLEAN* AddressingReset, NDIS_HANDLE MiniportAdapterContext);
// A pipe fault, unlike a removed device, is a hang: the reset that follows reopens the bus.
BOOLEAN NTAPI CheckForHangHandler(NDIS_HANDLE MiniportAdapterContext);
NDIS_STATUS NTAPI QueryInformationHandler(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                          PVOID InformationBuffer, ULONG InformationBufferLength,
                                          PULONG BytesWritten, PULONG BytesNeeded);
NDIS_STATUS NTAPI SetInformationHandler(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                        PVOID InformationBuffer, ULONG InformationBufferLength,
                                        PULONG BytesRead, PULONG BytesNeeded);
NDIS_STATUS NTAPI SendHandler(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet, UINT Flags);
VOID NTAPI SendPacketsHandler(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET* PacketArray,
                              UINT NumberOfPackets);
NDIS_STATUS NTAPI TransferDataHandler(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                      NDIS_HANDLE MiniportAdapterContext,
                                      NDIS_HANDLE MiniportReceiveContext, UINT ByteOffset,
                                      UINT BytesToTransfer);
VOID NTAPI PnPEventNotifyHandler(NDIS_HANDLE MiniportAdapterContext, NDIS_DEVICE_PNP_EVENT PnPEvent,
                                 PVOID InformationBuffer, ULONG InformationBufferLength);
VOID NTAPI AdapterShutdownHandler(NDIS_HANDLE MiniportAdapterContext);

// Timers.
VOID NTAPI PeriodicTimerCallback(PVOID, PVOID FunctionContext, PVOID, PVOID);
VOID NTAPI CompletionTimerCallback(PVOID, PVOID FunctionContext, PVOID, PVOID);
// Runs the transmit pump (or, before any pump is given, writes the queued request).
VOID NTAPI SendTimerFunction(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                             PVOID SystemSpecific3);

// Frees the bus, the BSS list, the parameter strings, the crypto workspace and the context.
void FreeUsbAdapter(UsbAdapter* adapter);
// Stops the periodic timer and cancels the send and completion timers; when a callback may
// still be running, gives it time to finish before the context can go.
void StopTimers(UsbAdapter* adapter);
// Brackets a timer callback, so that StopTimers can wait for one already running.
void EnterTimerCallback(UsbAdapter* adapter);
void LeaveTimerCallback(UsbAdapter* adapter);
// The transport's information path: the record to its handler, then the transmit pump.
void HandleInformationFrame(UsbAdapter* adapter, std::span<const UCHAR> record);
// The send timer's pump, with completion allowed.
void RunPumpFromTimer(UsbAdapter* adapter);

// The core's hand-over of a finished query or set: the completion timer reports it.
void CompleteRequestLater(core::AdapterContext* adapter);

// Continues the step sequence that waits for the outstanding request: with the response's type,
// whether it succeeded and its data, or type 0xFFFF and failure when the request was abandoned.
void ResumePendingSequence(UsbAdapter* adapter, USHORT type, BOOLEAN success,
                           std::span<const UCHAR> data);

// Ends a reset left pending by a faulted bus once both pipes are idle (from the completion
// timer); tries again shortly while a transfer is still in flight.
void FinishPendingReset(UsbAdapter* adapter);

// Every completed send to the framework with its status, then every queued one with success,
// counted as discarded.
void CompleteAllSends(UsbAdapter* adapter);

// What airusb provides to the core (bus_operations.cpp).
extern const core::BusOperations kBusOperations;

}  // namespace airusb
