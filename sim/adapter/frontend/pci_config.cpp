#include "sim/adapter/frontend/pci_config.h"

#include "platform/kernel/le_bytes.h"

namespace sim::adapter {

PciConfig::PciConfig(std::uint32_t memory_base, std::uint8_t interrupt_line,
                     std::uint16_t subsystem) {
    le::Write16(space_, 0x00, kVendor);
    le::Write16(space_, 0x02, kDevice);
    le::Write16(space_, 0x04, 0x0002);  // memory space enabled
    space_[0x08] = 0x01;                // revision
    space_[0x0A] = 0x80;                // network controller, other
    space_[0x0B] = 0x02;
    le::Write32(space_, 0x10, memory_base & ~0xFu);
    le::Write16(space_, 0x2C, kVendor);
    le::Write16(space_, 0x2E, subsystem);
    space_[0x3C] = interrupt_line;
    space_[0x3D] = 0x01;  // INTA
}

std::uint32_t PciConfig::Bar0() const {
    return le::Get32(space_, 0x10);
}

std::uint32_t PciConfig::Read(std::uint32_t offset, std::span<std::uint8_t> out) {
    std::uint32_t n = 0;
    for (; n < out.size() && offset + n < space_.size(); ++n)
        out[n] = pulled_ ? 0xFF : space_[offset + n];
    return n;
}

std::uint32_t PciConfig::Write(std::uint32_t offset, std::span<const std::uint8_t> in) {
    if (pulled_) return 0;
    std::uint32_t n = 0;
    for (; n < in.size() && offset + n < space_.size(); ++n) {
        const std::uint32_t at = offset + n;
        // Only the command register, the BAR and the interrupt line are writable.
        if ((at >= 0x04 && at < 0x06) || (at >= 0x10 && at < 0x14) || at == 0x3C)
            space_[at] = in[n];
    }
    // The BAR decodes 128 bytes: its low bits read back as zero.
    le::Write32(space_, 0x10, le::Get32(space_, 0x10) & ~0x7Fu);
    return n;
}

}  // namespace sim::adapter
