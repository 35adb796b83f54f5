// A simulated Velor adapter on USB: the chip behind the USB front end. Tests plug its device into
// a port of the machine's USB stack (usb::UsbPort port(stack, &a.device())) and hand the port's
// device object to the framework host as the adapter's physical device.
//
// Faults, besides the chip's own (a.chip().faults()):
//   a.usb().faults().pipe_outcome[ep] / pipe_fault_count[ep]   transfers on `ep` stall or fail
//   a.usb().faults().drop_responses = n    the next n responses never come (-1: none come)
//   a.usb().faults().wrong_type = t        the next response carries type word t
//   a.usb().faults().duplicate_responses = n   the next n responses come twice (-1: all)
//   a.usb().faults().held_responses = n    the next n responses come late: after the host's
//                                          next message
//   a.usb().faults().in_length = n         the next IN message is cut or padded to n bytes
//   a.usb().faults().unplug_at_transfer = k   the device leaves when transfer k starts
//   a.Unplug()                             surprise removal now
//   a.usb().Send(bytes)                    a hand-built message on the IN pipe
#pragma once

#include <memory>

#include "platform/machine/machine.h"
#include "sim/adapter/chip/chip.h"
#include "sim/adapter/frontend/usb_front_end.h"

namespace sim::adapter {

struct UsbAdapterOptions {
    ChipOptions chip;
    UsbOptions usb;
};

class UsbAdapter {
  public:
    UsbAdapter(vm::Machine& machine, UsbAdapterOptions options);
    ~UsbAdapter();
    UsbAdapter(const UsbAdapter&) = delete;
    UsbAdapter& operator=(const UsbAdapter&) = delete;

    Chip& chip() { return *chip_; }
    UsbFrontEnd& usb() { return *front_end_; }
    vm::UsbDevice& device() { return *front_end_; }
    void AttachRadio(RadioPort* port) { chip_->AttachRadio(port); }
    RadioListener& listener() { return *chip_; }
    void Unplug() { front_end_->Unplug(); }
    const Anomalies& Unexpected() { return chip_->anomalies(); }

  private:
    std::unique_ptr<Chip> chip_;
    std::unique_ptr<UsbFrontEnd> front_end_;
};

}  // namespace sim::adapter
