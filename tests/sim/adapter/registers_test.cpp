// The register file: commands with their busy bit and completion event, the interrupt line,
// buffer paths, and the port / memory mappings of the three bus types.
#include <gtest/gtest.h>

#include "tests/sim/adapter/register_host.h"

namespace adapter_test {
namespace {

class AdapterBusTypes : public ::testing::TestWithParam<BusType> {
  protected:
    AdapterOptions Options() {
        AdapterOptions o;
        o.bus = GetParam();
        o.chip.platform_id = 0x8013;
        return o;
    }
};

TEST_P(AdapterBusTypes, CommandSetsBusyThenCompletesWithEvent) {
    vm::Machine m;
    Adapter a(m, Options());
    Host h(m, a);
    h.Write(reg::kParam0, 0);
    h.Write(reg::kCommand, cmd::kInitialise);
    EXPECT_EQ(h.Read(reg::kCommand) & 0x8000, 0x8000);
    EXPECT_EQ(h.Read(reg::kEvStat) & ev::kCmd, 0);
    ASSERT_TRUE(h.Poll(reg::kEvStat, ev::kCmd, ev::kCmd, 1000));
    EXPECT_EQ(h.Read(reg::kCommand) & 0x8000, 0);
    EXPECT_EQ(h.Read(reg::kStatus), 0x0000);
    h.Write(reg::kEvAck, ev::kCmd);
    EXPECT_EQ(h.Read(reg::kEvStat) & ev::kCmd, 0);
    EXPECT_EQ(a.Unexpected().Total(), 0u);
}

TEST_P(AdapterBusTypes, IdentityRecordNamesThePlatform) {
    vm::Machine m;
    Adapter a(m, Options());
    Host h(m, a);
    auto id = h.ReadRecord(kRecordIdentity);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->at(0), 0x8013);
}

TEST_P(AdapterBusTypes, InterruptLineFollowsEventsAndEnable) {
    vm::Machine m;
    auto o = Options();
    Adapter a(m, o);
    Host h(m, a);
    auto& line = m.bus().Line(o.interrupt);
    h.Write(reg::kIntEn, ev::kCmd);
    h.Command(cmd::kInitialise);  // raised the line, then acknowledged its own event
    EXPECT_FALSE(line.Asserted());
    EXPECT_EQ(line.Rises(), 1u);
    h.Write(reg::kCommand, cmd::kInitialise);
    m.RunFor(vm::kMillisecond);
    EXPECT_TRUE(line.Asserted());
    h.Write(reg::kIntEn, 0);
    EXPECT_FALSE(line.Asserted());
    h.Write(reg::kIntEn, ev::kCmd);
    EXPECT_TRUE(line.Asserted());
    h.Write(reg::kEvAck, 0xFFFF);
    EXPECT_FALSE(line.Asserted());
    EXPECT_EQ(line.Rises(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Adapter, AdapterBusTypes,
                         ::testing::Values(BusType::kPci, BusType::kPcCard, BusType::kIsa));

TEST(AdapterRegisters, PciRegistersSitAtDoubledOffsetsOnly) {
    vm::Machine m;
    AdapterOptions o;
    o.bus = BusType::kPci;
    Adapter a(m, o);
    // Port offset 0x30 (event status) is memory offset 0x60; offset 0x30 is the software
    // support register 0 there, and 0x32 is no register at all.
    m.bus().MemWrite16(o.memory_base + 0x64, 0x1234);
    EXPECT_EQ(a.registers().ReadRegister(reg::kIntEn), 0x1234);
    const auto before = a.Unexpected().unaligned;
    m.bus().MemRead16(o.memory_base + 0x32);
    EXPECT_EQ(a.Unexpected().unaligned, before + 1);
}

TEST(AdapterRegisters, StatusCarriesResultAndCommandCode) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    Cmd unknown = h.Command(0x0077);
    ASSERT_TRUE(unknown.completed);
    EXPECT_EQ(unknown.status, (result::kUnknown << 8) | 0x77);
    Cmd monitor = h.Command(0x0B38);
    EXPECT_EQ(monitor.status, 0x0038);
}

TEST(AdapterRegisters, CommandWhileBusyIsIgnoredAndCounted) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    h.Write(reg::kCommand, cmd::kInitialise);
    h.Write(reg::kCommand, 0x0077);
    EXPECT_EQ(a.Unexpected().wrong_state, 1u);
    ASSERT_TRUE(h.Poll(reg::kEvStat, ev::kCmd, ev::kCmd, 1000));
    EXPECT_EQ(h.Read(reg::kStatus), 0x0000);  // the initialise, not the ignored one
}

// The answer of a command stays in the status and response registers until the host acknowledges
// its event: a command written before that is refused, so that answer is never overwritten.
TEST(AdapterRegisters, CommandBeforeTheLastCompletionIsAcknowledgedIsIgnoredAndCounted) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    h.Write(reg::kCommand, 0x0077);
    ASSERT_TRUE(h.Poll(reg::kEvStat, ev::kCmd, ev::kCmd, 1000));
    h.Write(reg::kCommand, cmd::kInitialise);
    EXPECT_EQ(a.Unexpected().wrong_state, 1u);
    EXPECT_EQ(h.Read(reg::kCommand) & 0x8000, 0);  // nothing runs
    m.RunFor(vm::kMillisecond);
    EXPECT_EQ(h.Read(reg::kStatus), (result::kUnknown << 8) | 0x77);
    h.Write(reg::kEvAck, ev::kCmd);
    EXPECT_TRUE(h.Command(cmd::kInitialise).completed);
    EXPECT_EQ(a.Unexpected().wrong_state, 1u);
}

TEST(AdapterRegisters, BufferPathAutoIncrementsAndReadsOddOffsetsFromTheWordBelow) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    const std::uint16_t fid = h.Allocate(64);
    ASSERT_NE(fid, 0);
    ASSERT_TRUE(h.WriteBytes(fid, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    h.Write(reg::kSelect1, fid);
    h.Write(reg::kOffset1, 3);
    EXPECT_EQ(h.Read(reg::kOffset1) & kOffsetBusy, kOffsetBusy);
    ASSERT_TRUE(h.Poll(reg::kOffset1, kOffsetBusy, 0, 5000));
    EXPECT_EQ(h.Read(reg::kData1), 0x0302);  // the word at offset 2 holds byte 3 high
    EXPECT_EQ(h.Read(reg::kData1), 0x0504);
    EXPECT_EQ(h.Read(reg::kData1), 0x0706);
    EXPECT_EQ(a.Unexpected().Total(), 0u);
}

TEST(AdapterRegisters, BufferPathPastTheEndOrToAnUnknownFidSetsErrorAndCounts) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    const std::uint16_t fid = h.Allocate(16);
    ASSERT_TRUE(h.Seek(1, fid, 14));
    h.Read(reg::kData1);
    EXPECT_EQ(a.Unexpected().Total(), 0u);
    h.Read(reg::kData1);  // past the end
    EXPECT_EQ(a.Unexpected().wrong_state, 1u);
    ASSERT_TRUE(h.Seek(0, 0x0100, 0));  // nothing answers to this FID
    EXPECT_EQ(h.Read(reg::kOffset0) & kOffsetError, kOffsetError);
    h.Write(reg::kData0, 0xBEEF);
    EXPECT_EQ(a.Unexpected().out_of_range, 1u);
    EXPECT_EQ(a.Unexpected().wrong_state, 2u);
}

TEST(AdapterRegisters, OddWidthsAndOffsetsAreCountedNotFatal) {
    vm::Machine m;
    AdapterOptions o;
    Adapter a(m, o);
    m.bus().PortRead8(o.io_base + reg::kEvStat);
    m.bus().PortWrite16(o.io_base + 0x31, 0xFFFF);
    m.bus().PortRead32(o.io_base + reg::kStatus);
    a.registers().WriteRegister(reg::kStatus, 1);       // read-only
    a.registers().WriteRegister(reg::kHostControl, 0);  // PCI only
    EXPECT_EQ(a.Unexpected().unaligned, 3u);
    EXPECT_EQ(a.Unexpected().out_of_range, 2u);
}

TEST(AdapterRegisters, InitialiseKillsEveryFid) {
    vm::Machine m;
    Adapter a(m, AdapterOptions{});
    Host h(m, a);
    const std::uint16_t fid = h.Allocate();
    ASSERT_NE(fid, 0);
    ASSERT_TRUE(h.Command(cmd::kInitialise).completed);
    ASSERT_TRUE(h.Seek(1, fid, 0));
    EXPECT_EQ(h.Read(reg::kOffset1) & kOffsetError, kOffsetError);
    Cmd tx = h.Command(0x010B, fid);
    EXPECT_EQ(tx.Result(), result::kRefused << 8);
    EXPECT_NE(h.Allocate(), fid);  // numbers are not reused at once
}

}  // namespace
}  // namespace adapter_test
