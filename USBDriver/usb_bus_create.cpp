// Creating and destroying the USB bus: the device's configuration, its three pipes, and the pools
// of transfer buffers with their request packets.
#include <cstring>

#include "USBDriver/airusb.h"
#include "platform/kernel/le_bytes.h"

namespace airusb {

namespace {

constexpr ULONG kPoolTag = 0x42737541;  // "AusB"
constexpr ULONG kFirstConfigurationBlock = 1024;
constexpr ULONG kPipeTransferSize = 4096;
// The configuration descriptor's own header: 9 bytes.
constexpr USHORT kConfigurationHeaderBytes = 9;
constexpr UINT kSyncWaitMs = 2000;
constexpr ULONG kReadFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;

void* AllocateZeroed(ULONG bytes) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, bytes, kPoolTag);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

// Leaves the list null, so a second call does nothing; AllocatePools cleans up on failure and
// UsbDestroyBus then walks the same lists again. A buffer whose packet allocation failed is
// accepted too.
void FreeList(UsbBuffer*& list, USHORT buffer_size) {
    while (list != nullptr) {
        UsbBuffer* buffer = list;
        list = buffer->link;
        if (buffer->irp != nullptr) IoFreeIrp(buffer->irp);
        std::memset(static_cast<void*>(buffer), 0, sizeof(UsbBuffer) + buffer_size);
        ExFreePool(buffer);
    }
}

// A read offers the whole payload area and accepts less, since frames vary in length. A write
// starts with length 0 because its size is known only when the buffer is submitted.
void PrepareTransfer(UsbBusContext* bus, UsbBuffer* buffer, bool read) {
    UsbBuildInterruptOrBulkTransferRequest(
        &buffer->transfer, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
        read ? bus->bulk_in_pipe : bus->bulk_out_pipe, UsbPayloadOf(buffer), nullptr,
        read ? bus->buffer_size : 0, read ? kReadFlags : 0, nullptr);
}

bool AllocatePool(UsbBusContext* bus, UsbBuffer*& list, USHORT count, bool read) {
    for (USHORT i = 0; i < count; ++i) {
        auto* buffer =
            static_cast<UsbBuffer*>(AllocateZeroed(sizeof(UsbBuffer) + bus->buffer_size));
        if (buffer == nullptr) return false;
        // The buffer joins the list before its packet is allocated, so that a failure on the next
        // step still leaves it where FreeList finds it.
        buffer->owner = bus;
        buffer->link = list;
        list = buffer;
        buffer->irp = IoAllocateIrp(static_cast<CCHAR>(bus->lower_device->StackSize + 1), FALSE);
        if (buffer->irp == nullptr) return false;
        PrepareTransfer(bus, buffer, read);
        // The next stack location is the one the lower driver will see, so the control code, the
        // transfer block and the completion routine all go there. The three TRUE flags run the
        // routine on success, error and cancellation alike, so the buffer comes back whichever way
        // the transfer ends.
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(buffer->irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &buffer->transfer;
        IoSetCompletionRoutine(buffer->irp, read ? UsbBulkInComplete : UsbBulkOutComplete, buffer,
                               TRUE, TRUE, TRUE);
    }
    return true;
}

bool AllocatePools(UsbBusContext* bus) {
    if (AllocatePool(bus, bus->free_reads, bus->read_buffer_count, true) &&
        AllocatePool(bus, bus->free_writes, bus->write_buffer_count, false))
        return true;
    FreeList(bus->free_reads, bus->buffer_size);
    FreeList(bus->free_writes, bus->buffer_size);
    return false;
}

// Reads the whole configuration descriptor; null on failure.
UCHAR* ReadConfiguration(UsbBusContext* bus) {
    ULONG size = kFirstConfigurationBlock;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* block = static_cast<UCHAR*>(AllocateZeroed(size));
        if (block == nullptr) return nullptr;
        URB urb;
        std::memset(&urb, 0, sizeof urb);
        UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                     USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, block, nullptr, size,
                                     nullptr);
        if (!NT_SUCCESS(UsbSubmitSync(bus, &urb))) {
            ExFreePool(block);
            return nullptr;
        }
        const USHORT total = le::Get16(std::span<const UCHAR>(block, size), 2);
        // Anything shorter than its own header is no configuration.
        if (total < kConfigurationHeaderBytes) {
            ExFreePool(block);
            return nullptr;
        }
        if (total <= size) return block;
        ExFreePool(block);
        size = total;
    }
    return nullptr;
}

// Takes the pipes of the selected interface: exactly one bulk IN, one bulk OUT, one interrupt.
bool TakePipes(UsbBusContext* bus, const USBD_INTERFACE_INFORMATION* info) {
    // The count of three makes the later checks exact. A second bulk pipe of the same direction
    // falls through to the refusal, and a second interrupt pipe leaves room for only one bulk
    // pipe, which the final test rejects. The handles must be null on entry, because null marks a
    // pipe not yet found.
    if (info->NumberOfPipes != 3) return false;
    const USBD_PIPE_INFORMATION* pipes = info->Pipes;
    for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
        const USBD_PIPE_INFORMATION& p = pipes[i];
        const bool in = (p.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0;
        if (p.PipeType == UsbdPipeTypeBulk && in && bus->bulk_in_pipe == nullptr) {
            bus->bulk_in_pipe = p.PipeHandle;
            bus->bulk_in_packet_size = p.MaximumPacketSize;
        } else if (p.PipeType == UsbdPipeTypeBulk && !in && bus->bulk_out_pipe == nullptr) {
            bus->bulk_out_pipe = p.PipeHandle;
            bus->bulk_out_packet_size = p.MaximumPacketSize;
        } else if (p.PipeType == UsbdPipeTypeInterrupt) {
            bus->interrupt_pipe = p.PipeHandle;
            bus->interrupt_packet_size = p.MaximumPacketSize;
        } else {
            return false;
        }
    }
    return bus->bulk_in_pipe != nullptr && bus->bulk_out_pipe != nullptr;
}

bool Configure(UsbBusContext* bus) {
    UCHAR* config = ReadConfiguration(bus);
    if (config == nullptr) return false;
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config);
    bool ok = false;
    // Byte 4 is the interface count; only a device with one interface is taken.
    if (config[4] == 1) {
        // One entry more than there are interfaces: the zeroed last entry, with its null
        // descriptor, ends the list for USBD_CreateConfigurationRequestEx.
        const ULONG entries = config[4] + 1u;
        auto* list = static_cast<USBD_INTERFACE_LIST_ENTRY*>(
            AllocateZeroed(entries * sizeof(USBD_INTERFACE_LIST_ENTRY)));
        if (list != nullptr) {
            list[0].InterfaceDescriptor =
                USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, -1, -1, -1, -1, -1);
            PURB select = list[0].InterfaceDescriptor == nullptr
                              ? nullptr
                              : USBD_CreateConfigurationRequestEx(descriptor, list);
            if (select != nullptr) {
                // The interface information lies inside the select request, and the USB stack
                // writes the pipe handles there. TakePipes must therefore read it before the
                // request is freed.
                USBD_INTERFACE_INFORMATION* info = list[0].Interface;
                USBD_PIPE_INFORMATION* pipes = info->Pipes;
                for (ULONG i = 0; i < info->NumberOfPipes; ++i)
                    pipes[i].MaximumTransferSize = kPipeTransferSize;
                bus->interrupt_pipe = bus->bulk_in_pipe = bus->bulk_out_pipe = nullptr;
                ok = NT_SUCCESS(UsbSubmitSync(bus, select)) && TakePipes(bus, info);
                ExFreePool(select);
            }
            ExFreePool(list);
        }
    }
    ExFreePool(config);
    return ok;
}

}  // namespace

UCHAR* UsbPayloadOf(UsbBuffer* buffer) {
    return reinterpret_cast<UCHAR*>(buffer) + sizeof(UsbBuffer);
}

// Undoes UsbPayloadOf, so it is valid only for the exact payload start, not for a pointer further
// into the message.
UsbBuffer* UsbBufferOf(UCHAR* payload) {
    return reinterpret_cast<UsbBuffer*>(payload - sizeof(UsbBuffer));
}

NTSTATUS UsbSubmitSync(UsbBusContext* bus, PURB urb) {
    NdisInitializeEvent(&bus->transfer_event);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, bus->lower_device,
                                             nullptr, 0, nullptr, 0, TRUE,
                                             &bus->transfer_event.Event, &bus->transfer_status);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IofCallDriver(bus->lower_device, irp);
    if (status == STATUS_PENDING) {
        if (!NdisWaitEvent(&bus->transfer_event, kSyncWaitMs)) {
            // The stack still owns the packet, which points at our event and status block:
            // cancel it and wait for the stack to let go of it before they can go away.
            IoCancelIrp(irp);
            // A timeout of 0 means no limit here, unlike the bounded wait above.
            NdisWaitEvent(&bus->transfer_event, 0);
            return STATUS_TIMEOUT;
        }
        status = bus->transfer_status.Status;
    }
    // Two results must both be good: the packet's own status, and the status the USB stack leaves
    // in the transfer block.
    if (!NT_SUCCESS(status)) return status;
    if (!USBD_SUCCESS(urb->UrbHeader.Status)) return STATUS_UNSUCCESSFUL;
    return status;
}

BOOLEAN UsbCreateBus(UsbAdapter* adapter, PDEVICE_OBJECT lower_device, USHORT buffer_size,
                     USHORT read_buffers, USHORT write_buffers, UsbBusContext** out) {
    // A context passed in through the out pointer is configured again and keeps its pools, sizes
    // and response memory; the size and count arguments matter only when it is created.
    UsbBusContext* bus = *out;
    const bool created = bus == nullptr;
    if (created) {
        bus = static_cast<UsbBusContext*>(AllocateZeroed(sizeof(UsbBusContext)));
        if (bus == nullptr) return FALSE;
        // The lock comes first because UsbDestroyBus, the cleanup for every later failure,
        // acquires it.
        KeInitializeSpinLock(&bus->lock);
        bus->buffer_size = buffer_size;
        bus->read_buffer_count = read_buffers;
        bus->write_buffer_count = write_buffers;
        bus->response_event = static_cast<NDIS_EVENT*>(AllocateZeroed(sizeof(NDIS_EVENT)));
        bus->response_copy = static_cast<UCHAR*>(AllocateZeroed(buffer_size));
        if (bus->response_event == nullptr || bus->response_copy == nullptr) {
            UsbDestroyBus(bus);
            return FALSE;
        }
        NdisInitializeEvent(bus->response_event);
    }
    // Configure sends its requests to this device, so it has to be set beforehand.
    bus->lower_device = lower_device;
    bus->adapter = adapter;
    if (!Configure(bus) || (created && !AllocatePools(bus))) {
        UsbDestroyBus(bus);
        *out = nullptr;
        return FALSE;
    }
    *out = bus;
    // The bus is left closed: UsbReserveRequest refuses requests while this is 0.
    bus->open = 0;
    return TRUE;
}

constexpr ULONG kCompletionWaitUs = 100;

VOID UsbDestroyBus(UsbBusContext* bus) {
    if (bus == nullptr) return;
    KIRQL old = KfAcquireSpinLock(&bus->lock);
    // A completion on another processor may still be on its way out.
    while (bus->completions_running != 0) {
        KfReleaseSpinLock(&bus->lock, old);
        NdisMSleep(kCompletionWaitUs);
        old = KfAcquireSpinLock(&bus->lock);
    }
    FreeList(bus->free_reads, bus->buffer_size);
    FreeList(bus->free_writes, bus->buffer_size);
    KfReleaseSpinLock(&bus->lock, old);
    if (bus->response_copy != nullptr) ExFreePool(bus->response_copy);
    if (bus->response_event != nullptr) ExFreePool(bus->response_event);
    std::memset(static_cast<void*>(bus), 0, sizeof(UsbBusContext));
    ExFreePool(bus);
}

}  // namespace airusb
