// The USB transport of airusb: configuration of the device, the transfer buffers and their
// request packets, and the request / response message protocol on the two bulk pipes.
//
// Three rules hold throughout: one request message is under way at a time (from its reservation
// to its response or abort), one bulk OUT and one bulk IN transfer are in flight at a time,
// and a queued request message is written before any further transmit frame.
#pragma once

#include <span>

#include "core/datapath/receive_descriptor.h"
#include "platform/ndis/ndis.h"
#include "platform/usb/usb.h"

namespace airusb {

struct UsbAdapter;
struct UsbBusContext;

// Message types: host to adapter, and the adapter's answers (request | 0x8000).
enum UsbMessageType : USHORT {
    MsgTxFrame = 0x0000,
    MsgCommand = 0x0001,
    MsgWriteRecord = 0x0002,
    MsgReadRecord = 0x0003,
    MsgWriteMemory = 0x0004,
    MsgReadMemory = 0x0005,
    MsgInfoFrame = 0x8000,
    MsgCommandResponse = 0x8001,
    MsgWriteRecordResponse = 0x8002,
    MsgReadRecordResponse = 0x8003,
    MsgWriteMemoryResponse = 0x8004,
    MsgReadMemoryResponse = 0x8005,
};

constexpr USHORT kUsbBufferSize = 2496;
constexpr USHORT kStatusFailureBits = 0x7F00;
constexpr ULONG kMaxMemoryWriteBytes = 2362;
constexpr ULONG kMaxMemoryReadBytes = 2364;
constexpr ULONG kMaxRecordWriteBytes = 2494;
constexpr USHORT kExpectStop = 0xFFFF;  // a stop operation waits for a transfer to end
constexpr USHORT kAbortType = 0xFFFF;   // the type handed on when a request is abandoned

// One transfer buffer: header and payload allocated together; the packet is allocated once and
// reused for every transfer of the buffer.
struct UsbBuffer {
    UsbBuffer* link;
    PIRP irp;
    UsbBusContext* owner;
    URB transfer;  // the bulk transfer block
    // payload follows the header
};

struct UsbBusContext {
    UsbAdapter* adapter;
    PDEVICE_OBJECT lower_device;
    USBD_PIPE_HANDLE interrupt_pipe;
    USHORT interrupt_packet_size;
    USBD_PIPE_HANDLE bulk_in_pipe;
    USHORT bulk_in_packet_size;
    USBD_PIPE_HANDLE bulk_out_pipe;
    USHORT bulk_out_packet_size;
    UCHAR open;
    UCHAR pipe_failed;
    UCHAR read_in_flight;
    UCHAR read_submitting;
    UCHAR write_in_flight;
    USHORT buffer_size;
    USHORT read_buffer_count;
    USHORT write_buffer_count;
    UsbBuffer* free_reads;
    UsbBuffer* free_writes;
    NDIS_EVENT* response_event;
    UCHAR request_outstanding;
    PIRP current_write;
    UCHAR request_writing;
    UCHAR request_queued;
    USHORT expected_response;
    ULONG request_length;
    UCHAR* request_buffer;
    ULONG parked_length;
    UCHAR* response_copy;
    const UCHAR* completed_response;
    ULONG completed_length;  // bytes of the completed response
    ULONG response_length;   // bytes of the latest response in the copy
    NDIS_EVENT transfer_event;
    IO_STATUS_BLOCK transfer_status;
    UCHAR in_receive_indication;
    UCHAR kick_refused;  // the pump met a receive indication and stopped
    UCHAR read_stop_requested;
    UCHAR write_stop_requested;
    KSPIN_LOCK lock;
    PIRP current_read;
    // What the request under way waits for: the low part of its response type (0: none) and,
    // for a record read, the record asked for. Anything else is not its answer.
    USHORT awaited_response;
    USHORT awaited_record;
    // A transfer ended with the device gone: unlike a pipe fault, nothing reopens it.
    UCHAR device_gone;
    LONG completions_running;  // bulk completion routines not yet returned
};

// ---- bus operations ----
BOOLEAN UsbCreateBus(UsbAdapter* adapter, PDEVICE_OBJECT lower_device, USHORT buffer_size,
                     USHORT read_buffers, USHORT write_buffers, UsbBusContext** bus);
VOID UsbDestroyBus(UsbBusContext* bus);
BOOLEAN UsbOpen(UsbBusContext* bus);
BOOLEAN UsbClose(UsbBusContext* bus);
BOOLEAN UsbStopWrites(UsbBusContext* bus, BOOLEAN wait);
BOOLEAN UsbStopReads(UsbBusContext* bus, BOOLEAN wait);
BOOLEAN UsbAbortRequest(UsbBusContext* bus);
UCHAR* UsbReserveRequest(UsbBusContext* bus, USHORT response_low, ULONG length,
                         BOOLEAN synchronous);
// The matched response and its length, or null.
const UCHAR* UsbWaitResponse(UsbBusContext* bus, ULONG* length);
BOOLEAN UsbKickRequest(UsbBusContext* bus);
UCHAR* UsbTakeWriteBuffer(UsbBusContext* bus);
VOID UsbReturnWriteBuffer(UsbBusContext* bus, UCHAR* payload);
BOOLEAN UsbSubmitWrite(UsbBusContext* bus, UCHAR* payload, ULONG length);
VOID UsbReturnReadBuffer(UsbBusContext* bus, UCHAR* payload);

// ---- internal operations ----
NTSTATUS UsbSubmitSync(UsbBusContext* bus, PURB urb);
BOOLEAN UsbSubmitRead(UsbBusContext* bus);
// What becomes of the read buffer: reused at once, or kept by the receive path.
core::ReceiveBufferFate UsbDispatchMessage(UsbBusContext* bus, UCHAR* message, ULONG length);
VOID UsbMatchResponse(UsbBusContext* bus, const UCHAR* response, ULONG length);
NTSTATUS NTAPI UsbBulkOutComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
NTSTATUS NTAPI UsbBulkInComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
// A failed transfer that may simply be retried.
bool UsbTransferIsTransient(NTSTATUS packet_status, USBD_STATUS block_status);

UCHAR* UsbPayloadOf(UsbBuffer* buffer);
UsbBuffer* UsbBufferOf(UCHAR* payload);

}  // namespace airusb
