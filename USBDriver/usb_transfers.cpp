// Bulk transfers of airusb: one OUT and one IN in flight at a time, their completions, the
// stops that end them, and the free buffer lists.
#include "USBDriver/airusb.h"

namespace airusb {

namespace {

class BusLock {
  public:
    // The lock is not recursive: acquiring it twice on one processor hangs. Code in this file
    // therefore releases it before calling a function that builds its own BusLock, and may take it
    // again in the same scope. held_ tells the destructor whether there is still something to
    // release.
    explicit BusLock(UsbBusContext* bus) : bus_(bus) { Acquire(); }
    ~BusLock() {
        if (held_) Release();
    }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;
    void Acquire() {
        old_ = KfAcquireSpinLock(&bus_->lock);
        held_ = true;
    }
    void Release() {
        held_ = false;
        KfReleaseSpinLock(&bus_->lock, old_);
    }

  private:
    UsbBusContext* bus_;
    KIRQL old_ = 0;
    bool held_ = false;
};

// The free lists are last in, first out and linked through the buffers themselves, so neither Push
// nor Pop allocates. Callers hold the bus lock.
void Push(UsbBuffer*& list, UsbBuffer* buffer) {
    buffer->link = list;
    list = buffer;
}

UsbBuffer* Pop(UsbBuffer*& list) {
    UsbBuffer* buffer = list;
    if (buffer != nullptr) list = buffer->link;
    return buffer;
}

void StartSendTimer(UsbBusContext* bus) {
    NdisMSetTimer(&bus->adapter->send_timer, 0);
}

// Makes the buffer's packet ready to be handed down again.
void PrepareNext(UsbBuffer* buffer, PIO_COMPLETION_ROUTINE completion) {
    PIRP irp = buffer->irp;
    // IoReuseIrp reinitialises the packet, so the stack location and completion routine must be
    // filled in after it, for each submission.
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &buffer->transfer;
    // The three TRUE flags run the routine on success, error and cancellation alike. Without them
    // a failed or cancelled transfer would never give its buffer back.
    IoSetCompletionRoutine(irp, completion, buffer, TRUE, TRUE, TRUE);
    irp->Cancel = FALSE;
}

bool Succeeded(PIRP irp, const UsbBuffer* buffer) {
    // Both levels must agree: the packet can be finished without error while the transfer block
    // inside it reports one.
    return NT_SUCCESS(irp->IoStatus.Status) && buffer->transfer.UrbHeader.Status == 0;
}

// The stack's word that the device has left, as against a fault of one pipe.
bool DeviceGone(PIRP irp, const UsbBuffer* buffer) {
    return irp->IoStatus.Status == STATUS_DEVICE_NOT_CONNECTED ||
           buffer->transfer.UrbHeader.Status == USBD_STATUS_DEVICE_GONE;
}

// Setting the stop flag first makes the submit functions refuse new transfers, so the loop only
// has to outlast the one in flight. With wait FALSE it cancels once and returns FALSE if a
// transfer was still in flight; TRUE means none is left.
BOOLEAN StopDirection(UsbBusContext* bus, BOOLEAN wait, bool writes) {
    BusLock lock(bus);
    (writes ? bus->write_stop_requested : bus->read_stop_requested) = 1;
    while (writes ? bus->write_in_flight : bus->read_in_flight) {
        PIRP current = writes ? bus->current_write : bus->current_read;
        lock.Release();
        // IoCancelIrp may run the completion routine before it returns, and that routine takes the
        // bus lock, so the lock must be free here.
        if (current != nullptr) IoCancelIrp(current);
        if (!wait) return FALSE;
        lock.Acquire();
        // A nonzero expected_response is what makes a failing completion set the response event.
        // The loop tests the in-flight flag again after each wait, because the write completion
        // sets the event before it clears that flag.
        bus->expected_response = kExpectStop;
        bus->request_outstanding = 1;
        lock.Release();
        ULONG ignored = 0;
        UsbWaitResponse(bus, &ignored);
        lock.Acquire();
    }
    return TRUE;
}

}  // namespace

bool UsbTransferIsTransient(NTSTATUS packet_status, USBD_STATUS block_status) {
    const bool retryable = packet_status == STATUS_TIMEOUT || packet_status == STATUS_PENDING ||
                           packet_status == STATUS_INSUFFICIENT_RESOURCES ||
                           packet_status == STATUS_DEVICE_DATA_ERROR;
    // A USBD status with both top bits set marks a halted endpoint, which a plain retry cannot
    // clear. STATUS_DEVICE_DATA_ERROR with block status 0x80000200 is transient; with 0xC0000004
    // it is not. STATUS_CANCELLED is not in the list, so a cancelled transfer counts as a pipe
    // failure.
    return retryable && static_cast<ULONG>(block_status) < 0xC0000000u;
}

BOOLEAN UsbOpen(UsbBusContext* bus) {
    BusLock lock(bus);
    if (bus->open) return TRUE;
    bus->request_writing = bus->request_queued = 0;
    // A reopened bus has no request under way: whatever a stop or a failed pipe left is over.
    bus->request_outstanding = 0;
    bus->awaited_response = 0;
    bus->expected_response = 0;
    bus->in_receive_indication = bus->kick_refused = 0;
    bus->read_in_flight = bus->read_stop_requested = 0;
    bus->write_in_flight = bus->write_stop_requested = 0;
    bus->current_read = bus->current_write = nullptr;
    bus->open = 1;
    bus->pipe_failed = 0;
    return TRUE;
}

BOOLEAN UsbClose(UsbBusContext* bus) {
    BusLock lock(bus);
    // Only blocks new submissions. A transfer in flight goes on until it completes or is stopped
    // through UsbStopWrites or UsbStopReads.
    bus->open = 0;
    return TRUE;
}

BOOLEAN UsbStopWrites(UsbBusContext* bus, BOOLEAN wait) {
    return StopDirection(bus, wait, true);
}

BOOLEAN UsbStopReads(UsbBusContext* bus, BOOLEAN wait) {
    return StopDirection(bus, wait, false);
}

// Returns null when no write buffer is free. Otherwise the caller owns the payload until it passes
// it to UsbSubmitWrite or UsbReturnWriteBuffer.
UCHAR* UsbTakeWriteBuffer(UsbBusContext* bus) {
    BusLock lock(bus);
    UsbBuffer* buffer = Pop(bus->free_writes);
    return buffer == nullptr ? nullptr : UsbPayloadOf(buffer);
}

VOID UsbReturnWriteBuffer(UsbBusContext* bus, UCHAR* payload) {
    BusLock lock(bus);
    Push(bus->free_writes, UsbBufferOf(payload));
}

VOID UsbReturnReadBuffer(UsbBusContext* bus, UCHAR* payload) {
    {
        BusLock lock(bus);
        Push(bus->free_reads, UsbBufferOf(payload));
    }
    // Reading may have halted because UsbSubmitRead found no free buffer, so each returned buffer
    // tries to start it again. The inner block has already dropped the lock that UsbSubmitRead
    // takes.
    UsbSubmitRead(bus);
}

// Takes the buffer over whatever the result: a refused write puts it back on the free list here,
// an accepted one in UsbBulkOutComplete. The caller must not touch the payload afterwards.
BOOLEAN UsbSubmitWrite(UsbBusContext* bus, UCHAR* payload, ULONG length) {
    UsbBuffer* buffer = UsbBufferOf(payload);
    BusLock lock(bus);
    if (!bus->open || bus->pipe_failed || bus->write_stop_requested || bus->write_in_flight ||
        length > bus->buffer_size) {
        const bool request = bus->request_writing != 0;
        if (request) bus->request_writing = bus->request_queued = 0;
        // A request that cannot be written gets no answer: its waiter need not wait for one.
        const bool waiter = request && bus->expected_response != 0;
        lock.Release();
        UsbReturnWriteBuffer(bus, payload);
        if (waiter) NdisSetEvent(bus->response_event);
        return FALSE;
    }
    // Set before the packet goes down, because the completion routine may run inside IofCallDriver
    // and ignores a packet that is not current_write.
    bus->current_write = buffer->irp;
    // Whole 64-byte packets: the padding carries no meaning.
    const ULONG padded = (length + 63) / 64 * 64;
    // A length of 100 gives 163 / 64 * 64 = 128, while 64 stays 64. The cap keeps the transfer
    // inside the buffer when buffer_size is not a multiple of 64.
    UsbBuildInterruptOrBulkTransferRequest(
        &buffer->transfer, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), bus->bulk_out_pipe, payload,
        nullptr, padded < bus->buffer_size ? padded : bus->buffer_size, 0, nullptr);
    PrepareNext(buffer, UsbBulkOutComplete);
    bus->write_in_flight = 1;
    lock.Release();
    const NTSTATUS status = IofCallDriver(bus->lower_device, buffer->irp);
    // TRUE here means only that the write was accepted; its outcome arrives in UsbBulkOutComplete.
    if (status == STATUS_PENDING) return TRUE;
    // The stack answered at once; its completion routine has run already.
    return NT_SUCCESS(status) ? TRUE : FALSE;
}

namespace {

// A completion routine may still be running on another processor when a stop has seen its
// transfer end: the bus is not freed until every one has returned.
class CompletionRunning {
  public:
    explicit CompletionRunning(UsbBusContext* bus) : bus_(bus) {
        BusLock lock(bus_);
        ++bus_->completions_running;
    }
    ~CompletionRunning() {
        BusLock lock(bus_);
        --bus_->completions_running;
    }
    CompletionRunning(const CompletionRunning&) = delete;
    CompletionRunning& operator=(const CompletionRunning&) = delete;

  private:
    UsbBusContext* bus_;
};

NTSTATUS BulkOutComplete(PIRP irp, UsbBuffer* buffer);
NTSTATUS BulkInComplete(PIRP irp, UsbBuffer* buffer);

}  // namespace

NTSTATUS NTAPI UsbBulkOutComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* buffer = static_cast<UsbBuffer*>(context);
    CompletionRunning running(buffer->owner);
    return BulkOutComplete(irp, buffer);
}

NTSTATUS NTAPI UsbBulkInComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* buffer = static_cast<UsbBuffer*>(context);
    CompletionRunning running(buffer->owner);
    return BulkInComplete(irp, buffer);
}

namespace {

NTSTATUS BulkOutComplete(PIRP irp, UsbBuffer* buffer) {
    UsbBusContext* bus = buffer->owner;
    BusLock lock(bus);
    if (irp != bus->current_write) return STATUS_MORE_PROCESSING_REQUIRED;
    bus->current_write = nullptr;
    if (bus->request_writing) bus->request_writing = bus->request_queued = 0;
    bool failed = false;
    bool gone = false;
    if (!Succeeded(irp, buffer)) {
        failed = !UsbTransferIsTransient(irp->IoStatus.Status, buffer->transfer.UrbHeader.Status);
        gone = DeviceGone(irp, buffer);
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    }
    const ULONG parked = bus->parked_length;
    bus->parked_length = 0;
    if (failed) {
        if (gone) bus->device_gone = 1;
        bus->pipe_failed = 1;
        bus->write_stop_requested = 1;
        // The request is dropped: an answer parked for it is nobody's now.
        bus->request_outstanding = 0;
        const bool waiter = bus->expected_response != 0;
        lock.Release();
        if (waiter) NdisSetEvent(bus->response_event);
    } else {
        lock.Release();
        if (parked != 0) UsbMatchResponse(bus, bus->response_copy, parked);
        UsbSubmitRead(bus);
    }
    lock.Acquire();
    Push(bus->free_writes, buffer);
    if (bus->current_write == nullptr) bus->write_in_flight = 0;
    lock.Release();
    // Only now: a send timer on the other processor that still saw the write in flight would
    // stop the pump with frames queued, and nothing would start it again.
    StartSendTimer(bus);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

// FALSE means only that no read buffer was free. A read that is not allowed or already running
// returns TRUE.
BOOLEAN UsbSubmitRead(UsbBusContext* bus) {
    BusLock lock(bus);
    if (!bus->open || bus->pipe_failed || bus->read_stop_requested ||
        bus->current_read != nullptr || bus->read_in_flight || bus->read_submitting)
        return TRUE;
    UsbBuffer* buffer = Pop(bus->free_reads);
    if (buffer == nullptr) return FALSE;
    UsbBuildInterruptOrBulkTransferRequest(
        &buffer->transfer, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), bus->bulk_in_pipe,
        UsbPayloadOf(buffer), nullptr, bus->buffer_size,
        USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    PrepareNext(buffer, UsbBulkInComplete);
    bus->read_in_flight = 1;
    // Keeps a second read from going down while the lock is released around IofCallDriver.
    bus->read_submitting = 1;
    lock.Release();
    const NTSTATUS status = IofCallDriver(bus->lower_device, buffer->irp);
    lock.Acquire();
    // If the completion has already finished, read_in_flight is 0. Recording the packet then would
    // leave current_read set with no read behind it, and later calls would be refused.
    if (bus->read_in_flight) bus->current_read = buffer->irp;
    bus->read_submitting = 0;
    // A stop that arrived during the call found current_read still null and had nothing to cancel,
    // so the cancel is made up for here.
    const bool cancel = status == STATUS_PENDING && bus->read_stop_requested;
    lock.Release();
    if (cancel) IoCancelIrp(buffer->irp);
    return TRUE;
}

namespace {

NTSTATUS BulkInComplete(PIRP irp, UsbBuffer* buffer) {
    UsbBusContext* bus = buffer->owner;
    BusLock lock(bus);
    if (irp != bus->current_read && !bus->read_in_flight) return STATUS_MORE_PROCESSING_REQUIRED;
    if (Succeeded(irp, buffer)) {
        bus->current_read = nullptr;
        lock.Release();
        ULONG length = buffer->transfer.UrbBulkOrInterruptTransfer.TransferBufferLength;
        if (length > bus->buffer_size) length = bus->buffer_size;
        const core::ReceiveBufferFate fate = UsbDispatchMessage(bus, UsbPayloadOf(buffer), length);
        lock.Acquire();
        if (fate == core::ReceiveBufferFate::kReturnNow) Push(bus->free_reads, buffer);
    } else if (UsbTransferIsTransient(irp->IoStatus.Status, buffer->transfer.UrbHeader.Status)) {
        bus->current_read = nullptr;
        Push(bus->free_reads, buffer);
    } else {
        if (DeviceGone(irp, buffer)) bus->device_gone = 1;
        bus->pipe_failed = 1;
        Push(bus->free_reads, buffer);
        bus->read_in_flight = 0;
        bus->request_outstanding = 0;
        bus->read_stop_requested = 1;
        bus->current_read = nullptr;
        bus->completed_response = nullptr;
        const bool waiter = bus->expected_response != 0;
        lock.Release();
        if (waiter) NdisSetEvent(bus->response_event);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    bus->read_in_flight = 0;
    lock.Release();
    UsbSubmitRead(bus);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

}  // namespace airusb
