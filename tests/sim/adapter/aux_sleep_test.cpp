// The auxiliary port behind its enable keys, the second address space, and host-controlled
// sleep with its wake event.
#include <gtest/gtest.h>

#include "tests/sim/adapter/register_host.h"

namespace adapter_test {
namespace {

TEST(AdapterAuxPort, OpensOnlyWithTheKeysAndWalksThroughTheTransitionalStates) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    EXPECT_EQ(h.Read(reg::kControl), 0);
    // A closed port answers 0 and drops writes. Two words are a host's probe of the port;
    // moving more through it is a host fault.
    EXPECT_EQ(h.AuxRead(0x7E0000, 2), (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(a.Unexpected().tolerated, 2u);
    EXPECT_EQ(a.Unexpected().Total(), 0u);
    h.AuxRead(0x7E0000, 3);
    EXPECT_EQ(a.Unexpected().wrong_state, 1u);
    EXPECT_EQ(a.Unexpected().last, "aux read while the port is closed");

    EXPECT_FALSE(h.SetAux(true, {1, 2, 3}));
    EXPECT_EQ(h.Read(reg::kControl), 0);

    h.Write(reg::kParam0, kAuxKeys[0]);
    h.Write(reg::kParam1, kAuxKeys[1]);
    h.Write(reg::kParam2, kAuxKeys[2]);
    h.Write(reg::kControl, 0x8000);
    EXPECT_EQ(h.Read(reg::kControl), 0x8000);
    ASSERT_TRUE(h.Poll(reg::kControl, 0xFFFF, 0xC000, 100));
    EXPECT_TRUE(h.SetAux(true));  // already enabled: nothing to write

    h.AuxWrite(0x7E0100, {0x1111, 0x2222, 0x3333});
    EXPECT_EQ(h.AuxRead(0x7E0102, 2), (std::vector<std::uint16_t>{0x2222, 0x3333}));
    // The page and offset registers advance with every word.
    EXPECT_EQ(h.Read(reg::kAuxPage), (0x7E0106 >> 7));
    EXPECT_EQ(h.Read(reg::kAuxOffset), 0x7E0106 & 0x7F);

    h.Write(reg::kControl, 0x4000);
    EXPECT_EQ(h.Read(reg::kControl), 0x4000);
    ASSERT_TRUE(h.Poll(reg::kControl, 0xFFFF, 0, 100));
}

TEST(AdapterAuxPort, SecondAddressSpaceIsSeparateAndWrapsAcrossPages) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    ASSERT_TRUE(h.SetAux(true));
    h.AuxWrite(0x0000007E, {0xAAAA, 0xBBBB});  // crosses a page boundary
    h.AuxWrite(0x8000007E, {0x5555});          // second space, same address
    EXPECT_EQ(h.AuxRead(0x0000007E, 2), (std::vector<std::uint16_t>{0xAAAA, 0xBBBB}));
    EXPECT_EQ(h.AuxRead(0x8000007E, 1), std::vector<std::uint16_t>{0x5555});
    const auto before = a.Unexpected().unaligned;
    h.AuxRead(0x00000081, 1);
    EXPECT_EQ(a.Unexpected().unaligned, before + 1);
}

class AdapterSleep : public ::testing::TestWithParam<BusType> {};

TEST_P(AdapterSleep, SleepsOnRequestAndWakesThroughHostControl) {
    vm::Machine m;
    AdapterOptions o;
    o.bus = GetParam();
    Adapter a(m, o);
    Host h(m, a);
    auto& line = m.bus().Line(o.interrupt);
    EXPECT_EQ(h.ReadRecord(kRecordSleepCapability)->at(0) & 0x80, 0x80);

    h.Write(reg::kSleepRequest, 2);  // not allowed before record 0xFCBF
    EXPECT_FALSE(a.chip().Asleep());
    EXPECT_EQ(a.Unexpected().wrong_state, 1u);

    ASSERT_EQ(h.WriteRecord(kRecordSleepControl, {3}).Result(), 0);
    h.Write(reg::kIntEn, ev::kWake);
    h.Write(reg::kSleepRequest, 2);
    EXPECT_TRUE(a.chip().Asleep());
    EXPECT_FALSE(h.Command(cmd::kInitialise, 0, 0, 0, 2).completed);  // asleep: lost
    EXPECT_EQ(a.Unexpected().wrong_state, 2u);

    h.WriteHc(0);
    EXPECT_TRUE(a.chip().Asleep());  // waking takes a moment
    ASSERT_TRUE(h.Poll(reg::kEvStat, ev::kWake, ev::kWake, 2000));
    EXPECT_TRUE(line.Asserted());
    EXPECT_FALSE(a.chip().Asleep());
    h.Write(reg::kEvAck, ev::kWake);
    EXPECT_TRUE(h.Command(cmd::kInitialise).completed);

    h.WriteHc(0);  // a wake for an awake chip raises nothing
    m.RunFor(vm::kMillisecond);
    EXPECT_EQ(h.Read(reg::kEvStat) & ev::kWake, 0);
}

INSTANTIATE_TEST_SUITE_P(Adapter, AdapterSleep, ::testing::Values(BusType::kPci, BusType::kPcCard));

TEST(AdapterSleepCapability, AdapterWithoutHostSleepNeverSleeps) {
    vm::Machine m;
    AdapterOptions o;
    o.chip.sleep_capable = false;
    Adapter a(m, o);
    Host h(m, a);
    EXPECT_EQ(h.ReadRecord(kRecordSleepCapability)->at(0) & 0x80, 0);
    ASSERT_EQ(h.WriteRecord(kRecordSleepControl, {3}).Result(), 0);
    h.Write(reg::kSleepRequest, 2);
    EXPECT_FALSE(a.chip().Asleep());
}

TEST(AdapterAttributeMemory, HoldsTheCardInformationAndTheConfigurationRegisters) {
    vm::Machine m;
    AdapterOptions o;
    Adapter a(m, o);
    EXPECT_EQ(m.bus().MemRead8(o.attribute_base), 0x01);  // first tuple: device
    EXPECT_EQ(m.bus().MemRead8(o.attribute_base + 0x3E0), 0x41);
    m.bus().MemWrite8(o.attribute_base + 0x3E0, 0xC5);  // into reset
    EXPECT_TRUE(a.chip().InReset());
    EXPECT_EQ(m.bus().PortRead16(o.io_base + reg::kEvStat), 0);
    m.RunFor(100 * vm::kMicrosecond);
    m.bus().MemWrite8(o.attribute_base + 0x3E0, 0x45);
    m.RunFor(vm::kMillisecond);
    EXPECT_EQ(a.chip().Firmware(), FirmwareState::kStation);  // back from its flash
    m.bus().MemWrite8(o.attribute_base + 0x100, 1);
    EXPECT_EQ(a.Unexpected().out_of_range, 1u);
}

}  // namespace
}  // namespace adapter_test
