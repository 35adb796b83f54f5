/*
 * Checks how a bus hands 16-bit port and memory accesses to an attached device as offsets from its
 * window's base, and when an interrupt line calls its listener.
 */
#include "platform/machine/bus.h"

#include <gtest/gtest.h>

#include <map>

namespace vm {
namespace {

class Recorder : public RegisterWindow {
  public:
    std::uint16_t Read16(std::uint32_t offset) override {
        // The value carries the offset: reading port 0x30A in a window at 0x300 must give 0x1000 +
        // 0x0A.
        return static_cast<std::uint16_t>(0x1000 + offset);
    }
    void Write16(std::uint32_t offset, std::uint16_t value) override { writes[offset] = value; }
    std::map<std::uint32_t, std::uint16_t> writes;
};

TEST(IoBus, DecodesPortsAndMemoryWithinTheirWindowsOnly) {
    IoBus bus;
    Recorder dev;
    bus.AttachPorts(0x300, 64, &dev);
    bus.AttachMemory(0xF000'0000, 128, &dev);
    EXPECT_EQ(bus.PortRead16(0x30A), 0x100A);
    EXPECT_EQ(bus.MemRead16(0xF000'0060), 0x1060);
    bus.PortWrite16(0x33E, 7);
    EXPECT_EQ(dev.writes.at(0x3E), 7);
    // One byte past either window, or a word straddling its end, is undecoded: all ones.
    EXPECT_EQ(bus.PortRead16(0x340), 0xFFFF);
    EXPECT_EQ(bus.PortRead16(0x33F), 0xFFFF);
    EXPECT_EQ(bus.MemRead16(0xF000'0080), 0xFFFF);
    // The three reads above count; the one after the detach comes later.
    EXPECT_EQ(bus.UndecodedAccesses(), 3u);
    bus.DetachPorts(0x300);
    EXPECT_EQ(bus.PortRead16(0x300), 0xFFFF);
}

TEST(InterruptLine, NotifiesOnlyOnRisingEdges) {
    IoBus bus;
    int rises = 0;
    bus.Line(10).OnRise([&] { ++rises; });
    bus.Line(10).Set(true);
    // Already high, so this is no edge: four calls make two rises.
    bus.Line(10).Set(true);
    bus.Line(10).Set(false);
    bus.Line(10).Set(true);
    EXPECT_EQ(rises, 2);
    EXPECT_TRUE(bus.Line(10).Asserted());
}

}  // namespace
}  // namespace vm
