// PCI configuration space of the adapter: identity, command and status, the memory BAR at 0x10
// (128 bytes; a host that writes all ones reads the size mask back) and the interrupt line and
// pin at 0x3C / 0x3D.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/bus.h"

namespace sim::adapter {

class PciConfig : public vm::PciConfigSpace {
  public:
    static constexpr std::uint16_t kVendor = 0x5645;
    static constexpr std::uint16_t kDevice = 0x0B11;

    PciConfig(std::uint32_t memory_base, std::uint8_t interrupt_line, std::uint16_t subsystem);
    std::uint32_t Read(std::uint32_t offset, std::span<std::uint8_t> out) override;
    std::uint32_t Write(std::uint32_t offset, std::span<const std::uint8_t> in) override;
    std::uint32_t Bar0() const;
    void Pull() { pulled_ = true; }

  private:
    std::array<std::uint8_t, 256> space_{};
    bool pulled_ = false;
};

}  // namespace sim::adapter
