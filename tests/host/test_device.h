// A tiny device for framework host tests: an event register, an interrupt enable register and an
// acknowledge register on a port range, driving an interrupt line.
#pragma once

#include "platform/machine/bus.h"

namespace testdev {

enum Register : std::uint32_t { kEvents = 0, kEnable = 2, kAck = 4, kScratch = 6 };

// Events stay latched until acknowledged, whether or not they are enabled. The line is a level: up
// while an enabled event is pending.
class Device : public vm::RegisterWindow {
  public:
    Device(vm::IoBus& bus, std::uint64_t port, std::uint32_t vector) : bus_(bus), vector_(vector) {
        bus.AttachPorts(port, 64, this);
    }
    void Raise(std::uint16_t bits) {
        events_ |= bits;
        Update();
    }
    std::uint16_t Read16(std::uint32_t offset) override {
        switch (offset) {
            case kEvents:
                return events_;
            case kEnable:
                return enable_;
            case kScratch:
                return scratch_;
            default:
                return 0;
        }
    }
    void Write16(std::uint32_t offset, std::uint16_t value) override {
        switch (offset) {
            case kEnable:
                enable_ = value;
                break;
            case kAck:
                // Writing a 1 clears that event and writing a 0 leaves it: with events 0x0005,
                // acknowledging 0x0001 leaves 0x0004, and the line stays up if that bit is
                // enabled.
                events_ = static_cast<std::uint16_t>(events_ & ~value);
                break;
            case kScratch:
                scratch_ = value;
                break;
            default:
                break;
        }
        Update();
    }
    std::uint16_t enable() const { return enable_; }

  private:
    // Has to follow each change to events_ or enable_, or the line would show an old state.
    // Clearing the enable register drops the line without losing events.
    void Update() { bus_.Line(vector_).Set((events_ & enable_) != 0); }
    vm::IoBus& bus_;
    std::uint32_t vector_;
    std::uint16_t events_ = 0;
    std::uint16_t enable_ = 0;
    std::uint16_t scratch_ = 0;
};

}  // namespace testdev
