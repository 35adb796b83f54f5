// A USB adapter of a lab scenario: the adapter model on a root port of the machine's USB stack,
// its radio on the air. Unplugging it is a surprise removal; plugging it in again brings the
// device back on a fresh port, booted from its flash as a newly plugged adapter is.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/machine/machine.h"
#include "platform/usb/usb_stack.h"
#include "sim/adapter/usb_adapter.h"
#include "sim/air/medium.h"
#include "sim/radio/radio.h"

namespace lab {

class UsbCard {
  public:
    // `name` is the adapter's: its radio on `medium` and the source of its timeline lines.
    UsbCard(vm::Machine& machine, usb::UsbStack& stack, sim::air::Medium& medium, std::string name,
            sim::adapter::UsbAdapterOptions options);
    ~UsbCard();
    UsbCard(const UsbCard&) = delete;
    UsbCard& operator=(const UsbCard&) = delete;

    sim::adapter::UsbAdapter& model() { return *model_; }
    // What the framework reports to the driver as the adapter's physical device.
    PDEVICE_OBJECT DeviceObject() { return port_->DeviceObject(); }
    bool plugged() const { return model_->usb().Plugged(); }
    void Unplug();
    void Replug();
    // Told of the model's host faults, on this device and on every one plugged in after it.
    void OnModelFault(std::function<void(const std::string&)> hook);

  private:
    void PlugIn();

    vm::Machine& machine_;
    usb::UsbStack& stack_;
    sim::air::Medium& medium_;
    std::string name_;
    sim::adapter::UsbAdapterOptions options_;
    std::function<void(const std::string&)> on_fault_;
    std::unique_ptr<sim::RadioPort> radio_;
    std::unique_ptr<sim::adapter::UsbAdapter> model_;
    std::unique_ptr<usb::UsbPort> port_;
};

}  // namespace lab
