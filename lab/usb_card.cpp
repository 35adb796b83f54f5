/*
 * Puts a simulated USB adapter on a machine's USB stack and on the simulated air, and builds it
 * anew at each plugging in. PlugIn does this for both the constructor and Replug; Unplug keeps the
 * model, so that plugged() can still ask it.
 */
#include "lab/usb_card.h"

namespace lab {

UsbCard::UsbCard(vm::Machine& machine, usb::UsbStack& stack, sim::air::Medium& medium,
                 std::string name, sim::adapter::UsbAdapterOptions options)
    : machine_(machine),
      stack_(stack),
      medium_(medium),
      name_(std::move(name)),
      options_(std::move(options)) {
    PlugIn();
}

UsbCard::~UsbCard() = default;

void UsbCard::PlugIn() {
    // The port goes before the device it holds, and the radio before the chip that listens to it.
    port_.reset();
    radio_.reset();
    model_ = std::make_unique<sim::adapter::UsbAdapter>(machine_, options_);
    model_->chip().SetTrace(
        [this](const std::string& text) { machine_.timeline().Add(name_ + " card", text); });
    model_->chip().anomalies().on_fault = on_fault_;
    radio_ = medium_.Attach(name_, model_->listener(), 1);
    model_->AttachRadio(radio_.get());
    // Made last, so that the stack first meets a device with its radio and hooks in place.
    port_ = std::make_unique<usb::UsbPort>(stack_, &model_->device());
}

void UsbCard::OnModelFault(std::function<void(const std::string&)> hook) {
    // Kept for PlugIn, which has to give it to each new chip.
    on_fault_ = std::move(hook);
    model_->chip().anomalies().on_fault = on_fault_;
}

void UsbCard::Unplug() {
    if (!plugged()) return;
    machine_.timeline().Add(name_ + " card", "unplugged");
    model_->Unplug();
}

void UsbCard::Replug() {
    if (plugged()) return;
    PlugIn();
    machine_.timeline().Add(name_ + " card", "plugged in");
}

}  // namespace lab
