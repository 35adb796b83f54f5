// PC Card attribute memory: the card information structure at even addresses, the
// configuration option register at 0x3E0 and the configuration and status register at 0x3E2
// (which carries the host control value on this card), byte wide.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/bus.h"
#include "sim/adapter/chip/chip.h"

namespace sim::adapter {

class AttributeMemory : public vm::RegisterWindow {
  public:
    static constexpr std::uint32_t kCor = 0x3E0;
    static constexpr std::uint32_t kCsr = 0x3E2;

    AttributeMemory(Chip& chip, std::uint32_t length);
    std::uint8_t Read8(std::uint32_t offset) override;
    void Write8(std::uint32_t offset, std::uint8_t value) override;
    std::uint16_t Read16(std::uint32_t offset) override { return Read8(offset); }
    void Write16(std::uint32_t offset, std::uint16_t value) override;
    std::uint32_t Length() const { return length_; }
    void Pull() { pulled_ = true; }

  private:
    Chip& chip_;
    std::uint32_t length_;
    std::vector<std::uint8_t> cis_;
    bool pulled_ = false;
};

}  // namespace sim::adapter
