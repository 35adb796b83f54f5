// One root port of the USB stack stand-in: URBs from a client become calls on the device.
#include <algorithm>
#include <cstring>

#include "platform/kernel/le_bytes.h"
#include "platform/machine/explorer.h"
#include "platform/usb/usb_stack.h"

using usb::UsbPort;

namespace {

// Delay before a control request completes. Its answer is already written into the URB when the
// request is dispatched; only the completion waits.
constexpr vm::Nanoseconds kControlLatency = vm::kMillisecond;

// Cancel routine set on each bulk or interrupt packet. It gets back to the port through the
// DeviceExtension pointer that the constructor stored.
VOID CancelRoutine(PDEVICE_OBJECT device, PIRP irp) {
    static_cast<UsbPort*>(device->DeviceExtension)->CancelTransfer(irp);
}

// The two statuses a finished transfer carries: one for the packet, one for the URB inside it.
struct Outcome {
    NTSTATUS irp;
    USBD_STATUS urb;
};

// Maps a device's outcome to the pair the client sees. The return after the switch covers a value
// outside the enum, which then reads as a device that does not respond.
Outcome StatusOf(vm::UsbOutcome outcome) {
    switch (outcome) {
        case vm::UsbOutcome::kDone:
            return {STATUS_SUCCESS, USBD_STATUS_SUCCESS};
        case vm::UsbOutcome::kStall:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID};
        case vm::UsbOutcome::kNotResponding:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING};
        case vm::UsbOutcome::kDataError:
            return {STATUS_DEVICE_DATA_ERROR, USBD_STATUS_ERROR_SHORT_TRANSFER};
        case vm::UsbOutcome::kBabble:
            return {STATUS_UNSUCCESSFUL, USBD_STATUS_BABBLE_DETECTED};
    }
    return {STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING};
}

_URB_HEADER* UrbOf(PIRP irp) {
    return static_cast<_URB_HEADER*>(irp->CurrentStackLocation->Parameters.Others.Argument1);
}

}  // namespace

// The device must outlive the port or be unplugged first, because the destructor still calls it.
// Connect comes last, so the device is handed a port whose device object is already filled in.
UsbPort::UsbPort(UsbStack& stack, vm::UsbDevice* device, CCHAR stack_size)
    : stack_(stack), device_(device) {
    device_object_.StackSize = stack_size;
    device_object_.DeviceExtension = this;
    device_->Connect(this);
}

UsbPort::~UsbPort() {
    // Packets still in the stack belong to their drivers; the port only forgets them.
    if (device_ == nullptr) return;
    // The device drops its ids before it loses the bus. The packets are not completed, and
    // completions already queued do nothing once alive_ is gone.
    for (auto& [id, t] : transfers_) device_->CancelTransfer(id);
    device_->Connect(nullptr);
}

// Ends every bulk and interrupt transfer with the device gone and no bytes moved. Control requests
// are not in transfers_, so one still waiting out its delay completes with the status it already
// has. A second call does nothing.
void UsbPort::Unplug() {
    if (device_ == nullptr) return;
    for (auto& [id, t] : transfers_) {
        device_->CancelTransfer(id);
        t.irp->CancelRoutine = nullptr;
        t.irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
        t.urb->Hdr.Status = USBD_STATUS_DEVICE_GONE;
        t.urb->TransferBufferLength = 0;
        CompleteLater(t.irp, 0);
    }
    transfers_.clear();
    vm::UsbDevice* gone = device_;
    // Cleared before the device is told, so that a call back into the port from Connect already
    // finds it empty.
    device_ = nullptr;
    gone->Connect(nullptr);
}

NTSTATUS UsbPort::Dispatch(PIRP irp) {
    const IO_STACK_LOCATION& here = *irp->CurrentStackLocation;
    _URB_HEADER* header = UrbOf(irp);
    // Checked before the plugged state, so a malformed packet counts as a client fault even on an
    // empty port. The header may be null here, hence the null passed to FailNow.
    if (here.MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL ||
        here.Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB ||
        header == nullptr) {
        stack_.Fault("packet that is no URB submission sent to a USB device");
        return FailNow(irp, nullptr, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    if (device_ == nullptr)
        return FailNow(irp, header, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
    // Each URB structure starts with the common header, so its Function decides which member of
    // the union is valid.
    auto* urb = reinterpret_cast<PURB>(header);
    switch (header->Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
            return GetDescriptor(irp, urb->UrbControlDescriptorRequest);
        case URB_FUNCTION_SELECT_CONFIGURATION:
            return SelectConfiguration(irp, urb->UrbSelectConfiguration);
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            return BulkTransfer(irp, urb->UrbBulkOrInterruptTransfer);
        default:
            stack_.Fault("URB function the stack does not offer");
            return FailNow(irp, header, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_URB_FUNCTION);
    }
}

// Completes the packet inside the caller's own call, without marking it pending, and returns the
// same status. Completion comes last because the client's completion routine may free the packet.
NTSTATUS UsbPort::FailNow(PIRP irp, _URB_HEADER* header, NTSTATUS status, USBD_STATUS urb_status) {
    if (header != nullptr) header->Status = urb_status;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IofCompleteRequest(irp, 0);
    return status;
}

void UsbPort::CompleteLater(PIRP irp, vm::Nanoseconds delay) {
    irp->PendingReturned = TRUE;
    // The event may fire after the port is destroyed. The weak pointer expires with alive_, so the
    // lambda returns before it touches `this`, and the packet stays uncompleted.
    std::weak_ptr<int> alive = alive_;
    stack_.machine().scheduler().After(delay, vm::EventKind::Dispatch, [this, irp, alive] {
        if (alive.expired()) return;
        vm::Cpu& cpu = stack_.machine().cpu();
        // Completion routines expect dispatch level; the old level is restored once they have run.
        const vm::Irql old = cpu.Raise(vm::kDispatchLevel);
        vm::Explorer::Point("USB completion");
        IofCompleteRequest(irp, 0);
        cpu.Lower(old);
    });
}

NTSTATUS UsbPort::GetDescriptor(PIRP irp, _URB_CONTROL_DESCRIPTOR_REQUEST& urb) {
    const auto answer = device_->GetDescriptor(urb.DescriptorType, urb.Index, urb.LanguageId);
    if (!answer) {
        urb.TransferBufferLength = 0;
        urb.Hdr.Status = USBD_STATUS_STALL_PID;
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    } else {
        if (urb.TransferBuffer == nullptr && urb.TransferBufferLength != 0) {
            stack_.Fault("descriptor request without a buffer");
            return FailNow(irp, &urb.Hdr, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
        }
        // TransferBufferLength is the room on entry and the bytes copied on return. An 18-byte
        // descriptor asked for with 9 bytes of room yields its first 9 bytes and still succeeds.
        const auto n =
            static_cast<ULONG>(std::min<std::size_t>(answer->size(), urb.TransferBufferLength));
        if (n != 0) std::memcpy(urb.TransferBuffer, answer->data(), n);
        urb.TransferBufferLength = n;
        urb.Hdr.Status = USBD_STATUS_SUCCESS;
        irp->IoStatus.Status = STATUS_SUCCESS;
    }
    CompleteLater(irp, kControlLatency);
    return STATUS_PENDING;
}

NTSTATUS UsbPort::SelectConfiguration(PIRP irp, _URB_SELECT_CONFIGURATION& urb) {
    if (urb.ConfigurationDescriptor == nullptr) {
        // A null descriptor puts the device back into the unconfigured state.
        device_->SetConfiguration(0);
        // The device's answer is not consulted, so this request succeeds either way. With no pipes
        // left, bulk transfers are refused until a configuration is selected again.
        configuration_ = 0;
        pipes_.clear();
        irp->IoStatus.Status = STATUS_SUCCESS;
        urb.Hdr.Status = USBD_STATUS_SUCCESS;
        CompleteLater(irp, kControlLatency);
        return STATUS_PENDING;
    }
    // The whole configuration as the client read it: interfaces and their endpoints follow.
    std::uint16_t total = 0;
    const auto* base = reinterpret_cast<const std::uint8_t*>(urb.ConfigurationDescriptor);
    // Only the first 4 bytes are viewed at first, because the total length at offset 2 says how
    // far the rest reaches. Bytes 20 00 (hex) there give a 32-byte configuration.
    le::Read16(std::span(base, 4), 2, total);
    const std::span<const std::uint8_t> config(base, total);
    std::uint8_t value = 0;
    le::Read8(config, 5, value);

    auto* info = &urb.Interface;
    // The interface records follow one another inside the URB, each stepping to the next by its
    // own Length. The walk stops at a zero Length or where a record's fixed part would pass the
    // URB's end.
    const auto* end = reinterpret_cast<const std::uint8_t*>(&urb) + urb.Hdr.Length;
    // Built aside, so a refused selection leaves the port's current pipes in place.
    std::vector<std::unique_ptr<Pipe>> pipes;
    bool ok = true;
    while (ok &&
           reinterpret_cast<const std::uint8_t*>(info) +
                   offsetof(USBD_INTERFACE_INFORMATION, Pipes) <=
               end &&
           info->Length != 0) {
        if (info->Length < sizeof(USBD_INTERFACE_INFORMATION)) {
            ok = false;
            break;
        }
        // Find the interface descriptor and walk its endpoints.
        std::size_t at = 0;
        bool found = false;
        ULONG pipe_index = 0;
        while (at + 2 <= config.size()) {
            const std::uint8_t length = config[at];
            const std::uint8_t type = config[at + 1];
            // A descriptor shorter than its own two-byte head would stall the walk (length 0 never
            // advances), and one running past the end would be read out of bounds.
            if (length < 2 || at + length > config.size()) break;
            if (type == USB_INTERFACE_DESCRIPTOR_TYPE &&
                length >= USB_INTERFACE_DESCRIPTOR_LENGTH) {
                // Endpoints belong to the interface descriptor before them, so the next interface
                // descriptor ends the list for this one.
                if (found) break;
                if (config[at + 2] == info->InterfaceNumber &&
                    config[at + 3] == info->AlternateSetting) {
                    found = true;
                    info->Class = config[at + 5];
                    info->SubClass = config[at + 6];
                    info->Protocol = config[at + 7];
                    info->InterfaceHandle = info;
                }
            } else if (found && type == USB_ENDPOINT_DESCRIPTOR_TYPE &&
                       length >= USB_ENDPOINT_DESCRIPTOR_LENGTH) {
                // Pipe entries that fit in the client's record. With Length covering the fixed
                // part plus two entries, room is 2 and a third endpoint fails the whole request.
                const std::size_t room =
                    (info->Length - offsetof(USBD_INTERFACE_INFORMATION, Pipes)) /
                    sizeof(USBD_PIPE_INFORMATION);
                if (pipe_index >= room) {
                    ok = false;
                    break;
                }
                auto pipe = std::make_unique<Pipe>();
                pipe->endpoint = config[at + 2];
                // The low two attribute bits hold the transfer type, numbered as in
                // USBD_PIPE_TYPE: 2 is bulk, 3 is interrupt.
                pipe->type = static_cast<USBD_PIPE_TYPE>(config[at + 3] & 0x03);
                // Little-endian: bytes 00 02 (hex) give 0x0200, a packet size of 512.
                pipe->max_packet =
                    static_cast<std::uint16_t>(config[at + 4] | (config[at + 5] << 8));
                USBD_PIPE_INFORMATION* all = info->Pipes;
                USBD_PIPE_INFORMATION& p = all[pipe_index++];
                p.EndpointAddress = pipe->endpoint;
                p.PipeType = pipe->type;
                p.MaximumPacketSize = pipe->max_packet;
                p.Interval = config[at + 6];
                // The handle is the Pipe's own address. Each Pipe is allocated separately, so the
                // handle stays valid when the vector grows or is moved into pipes_.
                p.PipeHandle = pipe.get();
                pipes.push_back(std::move(pipe));
            }
            at += length;
        }
        if (!found) ok = false;
        info->NumberOfPipes = pipe_index;
        info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<std::uint8_t*>(info) +
                                                             info->Length);
    }
    // A malformed request never reaches the device. The URB status tells the two failures apart:
    // invalid parameter for a bad request, stall for a device that refused the value.
    if (!ok || !device_->SetConfiguration(value)) {
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
        urb.Hdr.Status = ok ? USBD_STATUS_STALL_PID : USBD_STATUS_INVALID_PARAMETER;
    } else {
        pipes_ = std::move(pipes);
        configuration_ = value;
        urb.ConfigurationHandle = &pipes_;
        irp->IoStatus.Status = STATUS_SUCCESS;
        urb.Hdr.Status = USBD_STATUS_SUCCESS;
    }
    CompleteLater(irp, kControlLatency);
    return STATUS_PENDING;
}

// Compares addresses and never dereferences the client's handle, so an unknown value simply gives
// null.
const UsbPort::Pipe* UsbPort::FindPipe(USBD_PIPE_HANDLE handle) const {
    for (const auto& p : pipes_)
        if (p.get() == handle) return p.get();
    return nullptr;
}

NTSTATUS UsbPort::BulkTransfer(PIRP irp, _URB_BULK_OR_INTERRUPT_TRANSFER& urb) {
    const Pipe* pipe = FindPipe(urb.PipeHandle);
    const bool in = (urb.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    // The URB's direction flag must agree with the endpoint address: 0x81 has the direction bit
    // set and takes only IN transfers, 0x02 only OUT. A null buffer passes when the length is 0.
    if (pipe == nullptr ||
        (pipe->type != UsbdPipeTypeBulk && pipe->type != UsbdPipeTypeInterrupt) ||
        in != ((pipe->endpoint & USB_ENDPOINT_DIRECTION_MASK) != 0) ||
        (urb.TransferBuffer == nullptr && urb.TransferBufferLength != 0)) {
        stack_.Fault(
            "bulk transfer on an unknown pipe, in the wrong direction or without a buffer");
        return FailNow(irp, &urb.Hdr, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    // Ids are not reused, so a late Finish for an ended transfer cannot hit a newer one.
    const vm::UsbTransferId id = next_id_++;
    // Recorded before StartTransfer, because the device may call Finish from inside that call and
    // the transfer must be found then.
    transfers_.emplace(id, Transfer{irp, &urb});
    irp->CancelRoutine = CancelRoutine;
    irp->PendingReturned = TRUE;
    if (in) {
        device_->StartTransfer(id, pipe->endpoint, {}, urb.TransferBufferLength);
    } else {
        device_->StartTransfer(id, pipe->endpoint,
                               std::span(static_cast<const std::uint8_t*>(urb.TransferBuffer),
                                         urb.TransferBufferLength),
                               0);
    }
    return STATUS_PENDING;
}

void UsbPort::Finish(vm::UsbTransferId id, vm::UsbOutcome outcome,
                     std::span<const std::uint8_t> in_data) {
    const auto it = transfers_.find(id);
    if (it == transfers_.end()) return;  // cancelled meanwhile
    // Copied out because erasing the entry destroys it. From here on, a second Finish or a cancel
    // no longer finds the transfer.
    const Transfer t = it->second;
    transfers_.erase(it);
    t.irp->CancelRoutine = nullptr;
    auto& urb = *t.urb;
    const bool in = (urb.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    if (outcome == vm::UsbOutcome::kDone && in) {
        // With 64 bytes of room, 65 bytes become babble. Ten bytes become a data error unless the
        // client set the short-transfer flag; then they succeed with a length of 10.
        if (in_data.size() > urb.TransferBufferLength) {
            outcome = vm::UsbOutcome::kBabble;
        } else if (in_data.size() < urb.TransferBufferLength &&
                   (urb.TransferFlags & USBD_SHORT_TRANSFER_OK) == 0) {
            outcome = vm::UsbOutcome::kDataError;
        }
    }
    const Outcome status = StatusOf(outcome);
    // Stays 0 for every outcome but success, so a failed transfer reports no bytes and leaves the
    // client's buffer untouched. A successful OUT counts as sent in full.
    ULONG moved = 0;
    if (outcome == vm::UsbOutcome::kDone) {
        if (in) {
            moved = static_cast<ULONG>(in_data.size());
            if (moved != 0) std::memcpy(urb.TransferBuffer, in_data.data(), moved);
        } else {
            moved = urb.TransferBufferLength;
        }
    }
    urb.TransferBufferLength = moved;
    urb.Hdr.Status = status.urb;
    t.irp->IoStatus.Status = status.irp;
    // The byte count travels in the URB's TransferBufferLength, not in the packet.
    t.irp->IoStatus.Information = 0;
    CompleteLater(t.irp, 0);
}

void UsbPort::CancelTransfer(PIRP irp) {
    // The map is keyed by id, so the packet is searched for. If Finish or Unplug already took the
    // transfer, nothing matches and the packet is not completed twice.
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        if (it->second.irp != irp) continue;
        if (device_ != nullptr) device_->CancelTransfer(it->first);
        it->second.urb->TransferBufferLength = 0;
        it->second.urb->Hdr.Status = USBD_STATUS_CANCELED;
        irp->IoStatus.Status = STATUS_CANCELLED;
        // Invalidates the iterator, so the device call and the URB writes come before it and the
        // loop is left right after.
        transfers_.erase(it);
        CompleteLater(irp, 0);
        return;
    }
}
