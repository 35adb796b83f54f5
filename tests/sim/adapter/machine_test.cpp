// Several adapters in one machine, each with its own resources and identity, and what the
// framework host learns from them.
#include <gtest/gtest.h>

#include "tests/sim/adapter/register_host.h"

namespace adapter_test {
namespace {

// Puts a PCI, a PC Card and an ISA adapter on one machine and reads each back through its own
// Host. The addresses, serials and platform ids differ, so a value leaking from one adapter into
// another shows up as a mismatch.
TEST(AdapterMachine, ThreeBusTypesSideBySide) {
    vm::Machine m;
    AdapterOptions pci;
    pci.bus = BusType::kPci;
    pci.slot = 3;
    pci.interrupt = 11;
    pci.memory_base = 0xFEBF1000;
    pci.chip.mac = {0x02, 0x56, 0x4C, 0x00, 0x00, 0x0A};
    pci.chip.serial = "PCI000000001";
    pci.chip.platform_id = 0x8016;
    pci.chip.memory_variant = MemoryVariant::kHigh;
    AdapterOptions card;
    card.chip.mac = {0x02, 0x56, 0x4C, 0x00, 0x00, 0x0B};
    card.chip.serial = "CARD00000002";
    card.chip.platform_id = 0x800C;
    AdapterOptions isa;
    isa.bus = BusType::kIsa;
    isa.io_base = 0x280;
    isa.interrupt = 5;
    isa.chip.mac = {0x02, 0x56, 0x4C, 0x00, 0x00, 0x0C};
    isa.chip.serial = "ISA000000003";
    isa.chip.platform_id = 0x8002;

    Adapter a(m, pci), b(m, card), c(m, isa);
    Host ha(m, a), hb(m, b), hc(m, c);

    EXPECT_EQ(a.Resources().interface_type, vm::kPci);
    EXPECT_EQ(a.Resources().slot, 3u);
    // ASSERT rather than EXPECT, because the next lines index into the list.
    ASSERT_EQ(a.Resources().list.size(), 2u);
    EXPECT_EQ(a.Resources().list[0].type, vm::ResourceDescriptor::kMemory);
    EXPECT_EQ(a.Resources().list[0].start, 0xFEBF1000u);
    // Twice the 64 bytes of the port window, since PCI memory places the registers at doubled
    // offsets.
    EXPECT_EQ(a.Resources().list[0].length, 128u);
    EXPECT_EQ(b.Resources().interface_type, vm::kPcmcia);
    EXPECT_EQ(b.Resources().list[0].start, 0x300u);
    EXPECT_EQ(b.Resources().list[0].length, 64u);
    EXPECT_EQ(b.Resources().list[1].start, 0xD4000u);  // attribute memory
    EXPECT_EQ(c.Resources().interface_type, vm::kIsa);
    EXPECT_EQ(c.Resources().list.back().vector, 5u);

    EXPECT_EQ(ha.ReadRecord(kRecordIdentity)->at(0), 0x8016);
    EXPECT_EQ(hb.ReadRecord(kRecordIdentity)->at(0), 0x800C);
    EXPECT_EQ(hc.ReadRecord(kRecordIdentity)->at(0), 0x8002);
    // Address bytes are packed two to a word, low byte first: the last pair 0x00, 0x0A reads as
    // 0x0A00.
    EXPECT_EQ(ha.ReadRecord(kRecordStationAddress)->at(2), 0x0A00);
    EXPECT_EQ(hb.ReadRecord(kRecordStationAddress)->at(2), 0x0B00);
    EXPECT_EQ(hc.ReadRecord(kRecordSerialNumber)->at(0), 'I' | 'S' << 8);

    // The PCI configuration space describes the same window and interrupt.
    std::array<std::uint8_t, 256> space{};
    ASSERT_EQ(m.bus().PciSlot(3)->Read(0, space), 256u);
    EXPECT_EQ(space[0x10] | space[0x11] << 8 | space[0x12] << 16 | space[0x13] << 24, 0xFEBF1000);
    EXPECT_EQ(space[0x3C], 11);
    EXPECT_EQ(space[0x3D], 1);
    const std::array<std::uint8_t, 4> ones{0xFF, 0xFF, 0xFF, 0xFF};
    // The usual way to size a PCI base register: write all ones and see which bits stick. Reading
    // back 0xFFFFFF80 leaves the low seven bits clear, so the window is 0x80 = 128 bytes, matching
    // the resource list. The old base is not put back, and nothing is accessed through ha
    // afterwards.
    m.bus().PciSlot(3)->Write(0x10, ones);
    std::array<std::uint8_t, 4> size{};
    m.bus().PciSlot(3)->Read(0x10, size);
    EXPECT_EQ(size, (std::array<std::uint8_t, 4>{0x80, 0xFF, 0xFF, 0xFF}));

    // Events of one adapter touch only its own line.
    hb.Write(reg::kIntEn, ev::kCmd);
    // Written directly instead of through Command(), which would acknowledge the completion event
    // and let the line drop before it is checked.
    hb.Write(reg::kCommand, cmd::kInitialise);
    m.RunFor(vm::kMillisecond);
    EXPECT_TRUE(m.bus().Line(10).Asserted());
    EXPECT_FALSE(m.bus().Line(11).Asserted());
    EXPECT_FALSE(m.bus().Line(5).Asserted());
    EXPECT_EQ(a.Unexpected().Total() + b.Unexpected().Total() + c.Unexpected().Total(), 0u);
}

TEST(AdapterMachine, SharedInterruptStaysHighWhileEitherAdapterDrivesIt) {
    vm::Machine m;
    AdapterOptions one, two;
    // The first adapter's 64 ports cover 0x300 to 0x33F, so 0x340 is the next free base. Attribute
    // memory and slot must differ as well.
    two.io_base = 0x340;
    two.attribute_base = 0xD8000;
    two.slot = 1;
    Adapter a(m, one), b(m, two);
    Host ha(m, a), hb(m, b);
    auto& line = m.bus().Line(10);
    ha.Write(reg::kIntEn, ev::kCmd);
    hb.Write(reg::kIntEn, ev::kCmd);
    ha.Write(reg::kCommand, cmd::kInitialise);
    hb.Write(reg::kCommand, cmd::kInitialise);
    m.RunFor(vm::kMillisecond);
    // One source is gone, but the other adapter's completion is still pending and has to hold the
    // line up.
    ha.Write(reg::kEvAck, ev::kCmd);
    EXPECT_TRUE(line.Asserted());
    hb.Write(reg::kEvAck, ev::kCmd);
    EXPECT_FALSE(line.Asserted());
}

}  // namespace
}  // namespace adapter_test

namespace adapter_test {
namespace {

TEST(AdapterMachine, MachineOutlivesAnAdapterWithWorkPending) {
    vm::Machine m;
    // Held by pointer so that the adapter can be destroyed while the machine lives on.
    auto a = std::make_unique<Adapter>(m, AdapterOptions{});
    {
        // Host keeps a reference to the adapter, so its scope ends before the adapter is
        // destroyed.
        Host h(m, *a);
        h.Write(reg::kCommand, cmd::kInitialise);
        h.Write(reg::kOffset1, 0);
        ASSERT_TRUE(h.SetAux(true));
        // The value SetAux writes to disable the port. No simulated time passes between this write
        // and the removal.
        h.Write(reg::kControl, 0x4000);
    }
    a.reset();  // the card is removed from the machine with events still queued
    // Gives leftover events time to come due; one that still pointed at the adapter would run on a
    // destroyed object.
    m.RunFor(vm::kSecond);
    EXPECT_EQ(m.bus().PortRead16(0x300 + reg::kEvStat), 0xFFFF);  // nothing decodes there now
}

}  // namespace
}  // namespace adapter_test
