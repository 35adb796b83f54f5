// The USB driver stack of one virtual machine, host side. UsbStack keeps the I/O manager's books
// (request packets and pool blocks outstanding, injected allocation failure, rule breaks);
// UsbPort is one root port with a device on it: its physical device object is the lower device
// a client sends URBs to, and it turns each URB into calls on the device (usb_device.h).
//
// Control requests complete 1 ms after they are sent; bulk and interrupt transfers complete when
// the device finishes them. Every completion runs as a dispatch event, at dispatch level, as the
// stack would run it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/usb/usb.h"
#include "platform/usb/usb_device.h"

namespace usb {

class UsbStack {
  public:
    explicit UsbStack(vm::Machine& machine);
    ~UsbStack();
    UsbStack(const UsbStack&) = delete;
    UsbStack& operator=(const UsbStack&) = delete;

    static UsbStack& Current();
    static bool HasCurrent();
    vm::Machine& machine() { return machine_; }

    std::size_t OutstandingIrps() const { return irps_.size(); }
    std::size_t OutstandingPool() const { return pool_.size(); }
    // Pool blocks and request packets allocated so far; the index of the next one.
    std::uint64_t AllocationCount() const { return allocation_count_; }
    // Decides for each pool or packet allocation (0-based index) whether it fails.
    void SetAllocationFailure(std::function<bool(std::uint64_t index)> fail) {
        fail_ = std::move(fail);
    }
    // Rules a client broke (a packet freed twice, a stack location missing, ...).
    const std::vector<std::string>& Faults() const { return faults_; }
    void Fault(std::string text, vm::FaultKind kind = vm::FaultKind::kUsb);

    // ---- used by the I/O manager services ----
    void* AllocatePool(std::size_t bytes);
    bool FreePool(void* block);
    PIRP AllocateIrp(CCHAR stack_size, bool threaded);
    bool FreeIrp(PIRP irp);
    bool Owns(PIRP irp) const { return irps_.count(irp) != 0; }

  private:
    bool FailNext();

    vm::Machine& machine_;
    UsbStack* previous_ = nullptr;
    std::map<void*, std::unique_ptr<std::uint8_t[]>> pool_;
    std::map<PIRP, std::unique_ptr<IO_STACK_LOCATION[]>> irps_;
    std::uint64_t allocation_count_ = 0;
    std::function<bool(std::uint64_t)> fail_;
    std::vector<std::string> faults_;
};

class UsbPort : public vm::UsbBus {
  public:
    // `stack_size`: stack locations the drivers below the physical device object use.
    UsbPort(UsbStack& stack, vm::UsbDevice* device, CCHAR stack_size = 2);
    ~UsbPort() override;
    UsbPort(const UsbPort&) = delete;
    UsbPort& operator=(const UsbPort&) = delete;

    PDEVICE_OBJECT DeviceObject() { return &device_object_; }
    bool Plugged() const { return device_ != nullptr; }
    // Surprise removal: transfers in flight end with the device gone; later requests fail at once.
    void Unplug() override;

    // The device finishes a transfer. IN data beyond the room the transfer gave is babble and
    // nothing of it is copied; a short IN transfer without the short-transfer flag is an error.
    void Finish(vm::UsbTransferId id, vm::UsbOutcome outcome,
                std::span<const std::uint8_t> in_data = {}) override;
    std::size_t TransfersInFlight() const { return transfers_.size(); }
    // The configuration value selected last (0: none).
    std::uint8_t Configuration() const { return configuration_; }

    // ---- used by the I/O manager ----
    NTSTATUS Dispatch(PIRP irp);
    void CancelTransfer(PIRP irp);

  private:
    struct Pipe {
        std::uint8_t endpoint;
        USBD_PIPE_TYPE type;
        std::uint16_t max_packet;
    };
    struct Transfer {
        PIRP irp;
        _URB_BULK_OR_INTERRUPT_TRANSFER* urb;
    };
    NTSTATUS GetDescriptor(PIRP irp, _URB_CONTROL_DESCRIPTOR_REQUEST& urb);
    NTSTATUS SelectConfiguration(PIRP irp, _URB_SELECT_CONFIGURATION& urb);
    NTSTATUS BulkTransfer(PIRP irp, _URB_BULK_OR_INTERRUPT_TRANSFER& urb);
    NTSTATUS FailNow(PIRP irp, _URB_HEADER* header, NTSTATUS status, USBD_STATUS urb_status);
    // Completes at dispatch level after `delay`.
    void CompleteLater(PIRP irp, vm::Nanoseconds delay);
    const Pipe* FindPipe(USBD_PIPE_HANDLE handle) const;

    UsbStack& stack_;
    vm::UsbDevice* device_;
    DEVICE_OBJECT device_object_{};
    std::vector<std::unique_ptr<Pipe>> pipes_;
    std::map<vm::UsbTransferId, Transfer> transfers_;
    vm::UsbTransferId next_id_ = 1;
    std::uint8_t configuration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace usb
