// The seams that simulated devices plug into: I/O port ranges, memory windows (device registers
// and PC Card attribute memory), PCI configuration space and interrupt lines.
//
// The platform knows no device model; sim/ implements these interfaces and tests or the lab attach
// them to a machine's bus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace vm {

// A device's register window, seen through a port range or a memory window. Offsets are relative to
// the start of the window. A device implements the widths it decodes; the defaults answer like an
// undecoded bus (all ones) and ignore writes.
class RegisterWindow {
  public:
    virtual ~RegisterWindow() = default;
    virtual std::uint8_t Read8(std::uint32_t offset);
    virtual void Write8(std::uint32_t offset, std::uint8_t value);
    virtual std::uint16_t Read16(std::uint32_t offset);
    virtual void Write16(std::uint32_t offset, std::uint16_t value);
    virtual std::uint32_t Read32(std::uint32_t offset);
    virtual void Write32(std::uint32_t offset, std::uint32_t value);
};

// PCI configuration space of the device in one slot.
class PciConfigSpace {
  public:
    virtual ~PciConfigSpace() = default;
    // Copies up to out.size() bytes from `offset`; returns the number of bytes read.
    virtual std::uint32_t Read(std::uint32_t offset, std::span<std::uint8_t> out) = 0;
    virtual std::uint32_t Write(std::uint32_t offset, std::span<const std::uint8_t> in) = 0;
};

// A level-sensitive interrupt line. Devices drive it; the framework host listens for it going high.
class InterruptLine {
  public:
    void Set(bool asserted);
    bool Asserted() const { return asserted_; }
    // Called when the line goes from low to high.
    void OnRise(std::function<void()> listener) { on_rise_ = std::move(listener); }
    std::uint64_t Rises() const { return rises_; }

  private:
    bool asserted_ = false;
    std::uint64_t rises_ = 0;
    std::function<void()> on_rise_;
};

class IoBus {
  public:
    struct Decoded {
        RegisterWindow* window = nullptr;
        std::uint32_t offset = 0;
    };

    void AttachPorts(std::uint64_t base, std::uint32_t length, RegisterWindow* window);
    void AttachMemory(std::uint64_t base, std::uint32_t length, RegisterWindow* window);
    void DetachPorts(std::uint64_t base);
    void DetachMemory(std::uint64_t base);
    void AttachPciSlot(std::uint32_t slot, PciConfigSpace* space) { pci_[slot] = space; }
    void DetachPciSlot(std::uint32_t slot) { pci_.erase(slot); }

    // Finds the window holding [address, address + width). Nothing attached: window is null.
    Decoded DecodePort(std::uint64_t port, std::uint32_t width) const;
    Decoded DecodeMemory(std::uint64_t address, std::uint32_t width) const;
    bool MemoryRangeAttached(std::uint64_t base, std::uint32_t length) const;
    PciConfigSpace* PciSlot(std::uint32_t slot) const;
    InterruptLine& Line(std::uint32_t vector) { return lines_[vector]; }

    // Plain accessors over the decoded windows; an undecoded address reads as all ones.
    std::uint8_t PortRead8(std::uint64_t port);
    std::uint16_t PortRead16(std::uint64_t port);
    std::uint32_t PortRead32(std::uint64_t port);
    void PortWrite8(std::uint64_t port, std::uint8_t value);
    void PortWrite16(std::uint64_t port, std::uint16_t value);
    void PortWrite32(std::uint64_t port, std::uint32_t value);
    std::uint8_t MemRead8(std::uint64_t address);
    std::uint16_t MemRead16(std::uint64_t address);
    std::uint32_t MemRead32(std::uint64_t address);
    void MemWrite8(std::uint64_t address, std::uint8_t value);
    void MemWrite16(std::uint64_t address, std::uint16_t value);
    void MemWrite32(std::uint64_t address, std::uint32_t value);

    std::uint64_t UndecodedAccesses() const { return undecoded_; }

  private:
    struct Range {
        std::uint32_t length;
        RegisterWindow* window;
    };
    static Decoded Decode(const std::map<std::uint64_t, Range>& ranges, std::uint64_t address,
                          std::uint32_t width);

    std::map<std::uint64_t, Range> ports_;
    std::map<std::uint64_t, Range> memory_;
    std::map<std::uint32_t, PciConfigSpace*> pci_;
    std::map<std::uint32_t, InterruptLine> lines_;
    std::uint64_t undecoded_ = 0;
};

}  // namespace vm
