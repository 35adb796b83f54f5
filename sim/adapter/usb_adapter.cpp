/*
 * Builds the chip on the machine's scheduler first, because the USB front end is constructed from
 * it.
 */
#include "sim/adapter/usb_adapter.h"

namespace sim::adapter {

UsbAdapter::UsbAdapter(vm::Machine& machine, UsbAdapterOptions options)
    : chip_(std::make_unique<Chip>(machine.scheduler(), options.chip)),
      front_end_(std::make_unique<UsbFrontEnd>(*chip_, std::move(options.usb))) {}

UsbAdapter::~UsbAdapter() = default;

}  // namespace sim::adapter
