// What every station of the air's own (access point, ad hoc peer, test radio) has: a name on
// the medium, an address, a radio port, a sequence counter and events that die with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/air/frame.h"
#include "sim/air/medium.h"
#include "sim/air/owned_events.h"

namespace sim::air {

class AirStation : public RadioListener {
  public:
    AirStation(Medium& medium, std::string name, const MacAddress& address, std::uint8_t channel)
        : medium_(medium),
          name_(std::move(name)),
          address_(address),
          port_(medium.Attach(name_, *this, channel)),
          events_(medium.scheduler()) {}

    const std::string& name() const { return name_; }
    const MacAddress& address() const { return address_; }
    std::optional<MacAddress> AcknowledgedAddress() const override { return address_; }
    RadioPort& port() { return *port_; }
    std::uint8_t channel() const { return port_->Channel(); }
    vm::Nanoseconds Now() const { return medium_.scheduler().Now(); }

    // Transmits a frame, giving it the next sequence number.
    void SendFrame(Header header, ByteView body, std::uint8_t rate) {
        header.sequence = static_cast<std::uint16_t>(sequence_++ << 4);
        sequence_ &= 0x0FFF;
        port_->Transmit(BuildFrame(header, body), rate);
    }

    // Transmits the fragments of one frame: one sequence number, fragment numbers counting up
    // from 0, the more-fragments bit on all but the last.
    void SendFragments(Header header, const std::vector<Bytes>& bodies, std::uint8_t rate) {
        const std::uint16_t number = static_cast<std::uint16_t>(sequence_++ << 4);
        sequence_ &= 0x0FFF;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            header.sequence = static_cast<std::uint16_t>(number | (i & 0x0F));
            header.flags =
                static_cast<std::uint8_t>(i + 1 < bodies.size() ? header.flags | kMoreFragments
                                                                : header.flags & ~kMoreFragments);
            port_->Transmit(BuildFrame(header, bodies[i]), rate);
        }
    }

  protected:
    Medium& medium_;
    std::string name_;
    MacAddress address_;
    std::unique_ptr<RadioPort> port_;
    OwnedEvents events_;
    std::uint16_t sequence_ = 0;
};

// Supported rates element: rates in 500 kbit/s units, basic ones marked with bit 7.
Element RatesElement(const std::vector<std::uint8_t>& supported,
                     const std::vector<std::uint8_t>& basic);
// The rates (bit 7 cleared) and the basic ones of a rates element.
std::vector<std::uint8_t> RatesOf(const Element& rates, bool basic_only);

}  // namespace sim::air
