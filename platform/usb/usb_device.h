// The seam a USB device model plugs into. The stack (usb_stack.h) turns URBs into calls on this
// interface and the device answers through its port; the platform knows no model.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vm {

using UsbTransferId = std::uint64_t;

// How a bulk or interrupt transfer ended, as the device and the wire decide it. The stack turns
// each into the packet status and URB status a client sees.
enum class UsbOutcome {
    kDone,           // data moved (an IN transfer may be short)
    kStall,          // the endpoint answered STALL
    kNotResponding,  // no handshake: the device or the cable failed
    kDataError,      // a damaged transfer the stack retries no more; the device carries on
    kBabble,         // the device sent more than the transfer asked for
};

// The host side of the cable as a device sees it.
class UsbBus {
  public:
    virtual ~UsbBus() = default;
    // Ends a transfer the device was given. IN: `in_data` is what the device sends.
    virtual void Finish(UsbTransferId id, UsbOutcome outcome,
                        std::span<const std::uint8_t> in_data = {}) = 0;
    // The device leaves the bus (surprise removal).
    virtual void Unplug() = 0;
};

class UsbDevice {
  public:
    virtual ~UsbDevice() = default;
    // The device is plugged into `bus`; null when the port goes away.
    virtual void Connect(UsbBus* bus) { (void)bus; }
    // A standard get-descriptor request on the default pipe; nullopt stalls it.
    virtual std::optional<std::vector<std::uint8_t>> GetDescriptor(std::uint8_t type,
                                                                   std::uint8_t index,
                                                                   std::uint16_t language) = 0;
    // A set-configuration request; false stalls it.
    virtual bool SetConfiguration(std::uint8_t value) = 0;
    // A bulk or interrupt transfer starts. OUT: `out` holds the data (valid only during this
    // call). IN: the device may send up to `in_room` bytes. The device finishes it later with
    // UsbBus::Finish, exactly once, unless the stack cancels it first.
    virtual void StartTransfer(UsbTransferId id, std::uint8_t endpoint,
                               std::span<const std::uint8_t> out, std::uint32_t in_room) = 0;
    // The stack gave up on a transfer (cancel or removal): the device forgets it.
    virtual void CancelTransfer(UsbTransferId id) = 0;
};

}  // namespace vm
