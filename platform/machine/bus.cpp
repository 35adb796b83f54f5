/*
 * Routes port and memory accesses from drivers to the register windows attached to the bus, and
 * tracks interrupt line levels. Ports and memory have separate maps keyed by base address but
 * share one decoding routine, which turns an absolute address into a window and an offset within
 * it. The bus keeps plain pointers and never frees them, so a window must outlive its attachment.
 */
#include "platform/machine/bus.h"

namespace vm {

std::uint8_t RegisterWindow::Read8(std::uint32_t) {
    return 0xFF;
}
void RegisterWindow::Write8(std::uint32_t, std::uint8_t) {}
std::uint16_t RegisterWindow::Read16(std::uint32_t) {
    return 0xFFFF;
}
void RegisterWindow::Write16(std::uint32_t, std::uint16_t) {}
// A window that overrides just the 16-bit accessors still answers 32-bit ones, as two halves with
// the low one at the lower offset.
std::uint32_t RegisterWindow::Read32(std::uint32_t offset) {
    return static_cast<std::uint32_t>(Read16(offset)) |
           (static_cast<std::uint32_t>(Read16(offset + 2)) << 16);
}
// The low half is written first: 0x12345678 puts 0x5678 at offset, then 0x1234 at offset + 2.
void RegisterWindow::Write32(std::uint32_t offset, std::uint32_t value) {
    Write16(offset, static_cast<std::uint16_t>(value));
    Write16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// The new level is stored before the listener runs, so a listener that reads the line sees it high
// and one that lowers it is not overwritten. Setting a high line high again counts no rise.
void InterruptLine::Set(bool asserted) {
    const bool rose = asserted && !asserted_;
    asserted_ = asserted;
    if (rose) {
        ++rises_;
        if (on_rise_) on_rise_();
    }
}

void IoBus::AttachPorts(std::uint64_t base, std::uint32_t length, RegisterWindow* window) {
    ports_[base] = Range{length, window};
}
void IoBus::AttachMemory(std::uint64_t base, std::uint32_t length, RegisterWindow* window) {
    memory_[base] = Range{length, window};
}
void IoBus::DetachPorts(std::uint64_t base) {
    ports_.erase(base);
}
void IoBus::DetachMemory(std::uint64_t base) {
    memory_.erase(base);
}

// Only the range with the nearest base at or below the address is considered, and the whole access
// must fit in it. With 0x20 bytes at 0x300, a 2-byte access at 0x31E fits (0x1E + 2 = 0x20), but a
// 4-byte one does not.
IoBus::Decoded IoBus::Decode(const std::map<std::uint64_t, Range>& ranges, std::uint64_t address,
                             std::uint32_t width) {
    auto it = ranges.upper_bound(address);
    if (it == ranges.begin()) return {};
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset + width > it->second.length) return {};
    return Decoded{it->second.window, static_cast<std::uint32_t>(offset)};
}

IoBus::Decoded IoBus::DecodePort(std::uint64_t port, std::uint32_t width) const {
    return Decode(ports_, port, width);
}
IoBus::Decoded IoBus::DecodeMemory(std::uint64_t address, std::uint32_t width) const {
    return Decode(memory_, address, width);
}

// Probes just the first and last byte, and both must land in the same window.
bool IoBus::MemoryRangeAttached(std::uint64_t base, std::uint32_t length) const {
    if (length == 0) return false;
    auto first = DecodeMemory(base, 1);
    auto last = DecodeMemory(base + length - 1, 1);
    return first.window != nullptr && first.window == last.window;
}

PciConfigSpace* IoBus::PciSlot(std::uint32_t slot) const {
    auto it = pci_.find(slot);
    return it == pci_.end() ? nullptr : it->second;
}

// Widths are in bits and decoding takes bytes, hence the division by 8. A failed decode is
// counted, whether read or write.
#define VM_BUS_ACCESSORS(Name, decode, width, type, ones)               \
    type IoBus::Name##Read##width(std::uint64_t address) {              \
        Decoded d = decode(address, width / 8);                         \
        if (d.window == nullptr) {                                      \
            ++undecoded_;                                               \
            return ones;                                                \
        }                                                               \
        return d.window->Read##width(d.offset);                         \
    }                                                                   \
    void IoBus::Name##Write##width(std::uint64_t address, type value) { \
        Decoded d = decode(address, width / 8);                         \
        if (d.window == nullptr) {                                      \
            ++undecoded_;                                               \
            return;                                                     \
        }                                                               \
        d.window->Write##width(d.offset, value);                        \
    }

VM_BUS_ACCESSORS(Port, DecodePort, 8, std::uint8_t, 0xFF)
VM_BUS_ACCESSORS(Port, DecodePort, 16, std::uint16_t, 0xFFFF)
VM_BUS_ACCESSORS(Port, DecodePort, 32, std::uint32_t, 0xFFFFFFFFu)
VM_BUS_ACCESSORS(Mem, DecodeMemory, 8, std::uint8_t, 0xFF)
VM_BUS_ACCESSORS(Mem, DecodeMemory, 16, std::uint16_t, 0xFFFF)
VM_BUS_ACCESSORS(Mem, DecodeMemory, 32, std::uint32_t, 0xFFFFFFFFu)
#undef VM_BUS_ACCESSORS

}  // namespace vm
