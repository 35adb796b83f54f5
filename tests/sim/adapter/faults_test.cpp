// Injected faults, each showing the symptom a host would see, and a register file that stays
// whole under accesses no chip would expect.
#include <gtest/gtest.h>

#include <random>

#include "tests/sim/adapter/register_host.h"

namespace adapter_test {
namespace {

// Arms one fault at a time on a simulated adapter and checks what a host then meets in registers,
// buffers, records and the interrupt line. Each test gets a new machine, adapter and host, so a
// fault never leaks into the next test. Faults armed with a count wear off, and those tests also
// check that normal service returns. The last test arms nothing and sends random accesses instead,
// to show that the model survives them.
class AdapterFaults : public ::testing::Test {
  protected:
    explicit AdapterFaults(BusType bus = BusType::kPcCard) {
        o.bus = bus;
        a = std::make_unique<Adapter>(m, o);
        h = std::make_unique<Host>(m, *a);
    }
    // The order of these members matters: the adapter is built on the machine and the host on
    // both, and members are destroyed in reverse, so the machine goes last.
    vm::Machine m;
    AdapterOptions o;
    std::unique_ptr<Adapter> a;
    std::unique_ptr<Host> h;
};

TEST_F(AdapterFaults, BusyBitThatNeverClears) {
    a->StickCommandBusy();
    EXPECT_FALSE(h->Command(cmd::kInitialise, 0, 0, 0, 10).completed);
    EXPECT_EQ(h->Read(reg::kCommand) & 0x8000, 0x8000);
    // Another simulated second tells a stuck bit from a slow command.
    m.RunFor(vm::kSecond);
    EXPECT_EQ(h->Read(reg::kCommand) & 0x8000, 0x8000);
    EXPECT_EQ(h->Read(reg::kEvStat) & ev::kCmd, 0);
}

TEST_F(AdapterFaults, ErrorStatusOnAChosenCommand) {
    // The fault is good for two commands. Each status carries the injected result 0x01 in the high
    // byte above the command's 0x21, giving 0x0121; the read after the loop finds the count used
    // up and succeeds.
    a->FailCommand(cmd::kAccessRead, 0x01, 2);
    for (int i = 0; i < 2; ++i) {
        Cmd c = h->Command(cmd::kAccessRead, kRecordIdentity);
        ASSERT_TRUE(c.completed);  // it completes, and its event is acknowledged as usual
        EXPECT_EQ(c.status, 0x0121);
    }
    EXPECT_EQ(h->Read(reg::kEvStat) & ev::kCmd, 0);
    EXPECT_TRUE(h->ReadRecord(kRecordIdentity).has_value());
}

TEST_F(AdapterFaults, AllocationEventThatNeverComes) {
    a->DropAllocationEvents(1);
    EXPECT_EQ(h->Allocate(), 0);  // the command succeeded; the event never came
    EXPECT_NE(h->Allocate(), 0);
}

TEST_F(AdapterFaults, BufferPathThatReadsBackWrong) {
    const std::uint16_t fid = h->Allocate();
    ASSERT_TRUE(h->WriteWords(fid, 0, {0x1234, 0x5678}));
    // Two reads come back wrong and the third is right, which shows that the stored words were
    // intact and only the reading was disturbed.
    a->CorruptBufferReads(1, 2);
    EXPECT_NE(h->ReadWords(fid, 0, 2), (std::vector<std::uint16_t>{0x1234, 0x5678}));
    EXPECT_NE(h->ReadWords(fid, 0, 2), (std::vector<std::uint16_t>{0x1234, 0x5678}));
    EXPECT_EQ(h->ReadWords(fid, 0, 2), (std::vector<std::uint16_t>{0x1234, 0x5678}));
}

TEST_F(AdapterFaults, BufferPathBusyForever) {
    const std::uint16_t fid = h->Allocate();
    a->StickBufferPath(0);
    EXPECT_FALSE(h->Seek(0, fid, 0));
    EXPECT_TRUE(h->Seek(1, fid, 0));  // the other path still works
}

TEST_F(AdapterFaults, FatalEventBitsRaiseTheLine) {
    h->Write(reg::kIntEn, 0x1089 | 0x0F40);
    // Both bits are enabled above, 0x0100 within 0x0F40 and 0x0001 within 0x1089, so the enable
    // mask is not what keeps the low bit out of the event register.
    a->RaiseFatal(0x0100 | 0x0001);  // only the fatal bits appear
    EXPECT_EQ(h->Read(reg::kEvStat), 0x0100);
    EXPECT_TRUE(a->InterruptAsserted());
}

TEST_F(AdapterFaults, PulledCardReadsAllOnes) {
    h->Write(reg::kIntEn, ev::kCmd);
    // The command is written straight to the register because the host's Command() also
    // acknowledges the event. Here the event has to stay pending so that the line is still
    // asserted when the card is pulled.
    h->Write(reg::kCommand, cmd::kInitialise);
    m.RunFor(vm::kMillisecond);
    ASSERT_TRUE(m.bus().Line(o.interrupt).Asserted());
    a->Pull();
    EXPECT_FALSE(m.bus().Line(o.interrupt).Asserted());
    for (std::uint32_t r = 0; r < 0x40; r += 2) EXPECT_EQ(h->Read(r), 0xFFFF) << r;
    // An acknowledge has nothing left to clear: the register still reads all ones.
    h->Write(reg::kEvAck, 0xFFFF);
    EXPECT_EQ(h->Read(reg::kEvStat), 0xFFFF);
    EXPECT_EQ(m.bus().MemRead8(o.attribute_base), 0xFF);
    EXPECT_FALSE(h->Command(cmd::kInitialise, 0, 0, 0, 5).completed);
}

TEST_F(AdapterFaults, PulledCardCanPulseTheLineOnItsWayOut) {
    auto& line = m.bus().Line(o.interrupt);
    std::uint16_t seen = 0;
    // The handler runs inside Pull(), while the line is up. Since `seen` starts at 0, finding
    // 0xFFFF in it also proves that the handler ran.
    line.OnRise([&] { seen = h->Read(reg::kEvStat); });
    a->Pull(true);
    EXPECT_EQ(line.Rises(), 1u);
    EXPECT_EQ(seen, 0xFFFF);  // what a service routine reads in that moment
    EXPECT_FALSE(line.Asserted());
}

TEST_F(AdapterFaults, RecordAnsweredWithAnotherIdOrEmpty) {
    a->AnswerRecordWithId(kRecordIdentity, kRecordSerialNumber);
    a->AnswerRecordEmpty(kRecordPrimaryRange);
    ASSERT_EQ(h->Command(cmd::kAccessRead, kRecordIdentity).Result(), 0);
    // The raw words are the length and then the id. The first record has length 5 under the serial
    // number's id, the second has length 0 under its own id.
    EXPECT_EQ(h->ReadWords(kRecordIdentity, 0, 2),
              (std::vector<std::uint16_t>{5, kRecordSerialNumber}));
    ASSERT_EQ(h->Command(cmd::kAccessRead, kRecordPrimaryRange).Result(), 0);
    EXPECT_EQ(h->ReadWords(kRecordPrimaryRange, 0, 2),
              (std::vector<std::uint16_t>{0, kRecordPrimaryRange}));
}

TEST_F(AdapterFaults, RamThatDoesNotReadBack) {
    a->BreakRam();
    // 0x0F and 0x1F differ in bit 0x10, which selects the memory variant, so the probe fails under
    // both.
    for (int hc : {0x0F, 0x1F}) {
        h->Reset(static_cast<std::uint8_t>(hc));
        h->AuxWrite(0x7E0038, {0xE100, 0xFFA1});
        EXPECT_NE(h->AuxRead(0x7E0038, 2), (std::vector<std::uint16_t>{0xE100, 0xFFA1}));
    }
}

class AdapterPciFaults : public AdapterFaults {
  protected:
    AdapterPciFaults() : AdapterFaults(BusType::kPci) {}
};

TEST_F(AdapterPciFaults, PulledPciCardReadsAllOnesInMemoryAndConfigurationSpace) {
    a->Pull();
    EXPECT_EQ(h->Read(reg::kEvStat), 0xFFFF);
    std::array<std::uint8_t, 4> id{};
    // Offset 0 of PCI configuration space holds the vendor and device ids; all ones there is how
    // an empty slot reads.
    m.bus().PciSlot(o.slot)->Read(0, id);
    EXPECT_EQ(id, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(AdapterFaults, RandomAccessesNeverBreakTheModel) {
    // The fixed seed repeats the same sequence on every run. Offsets run from 0 to 69, so they
    // include odd addresses and some beyond the 0x40 bytes of registers.
    std::minstd_rand rng(7);
    for (int i = 0; i < 20000; ++i) {
        const auto offset = static_cast<std::uint32_t>(rng() % 70);
        const std::uint16_t value = static_cast<std::uint16_t>(rng());
        switch (rng() % 5) {
            case 0:
                m.bus().PortRead16(o.io_base + offset);
                break;
            case 1:
                m.bus().PortWrite16(o.io_base + offset, value);
                break;
            case 2:
                m.bus().PortRead8(o.io_base + offset);
                break;
            case 3:
                m.bus().MemWrite8(o.attribute_base + (rng() % 0x1000),
                                  static_cast<std::uint8_t>(value));
                break;
            default:
                // Time advances by 0 to 199 microseconds, so work started by earlier random writes
                // can go on between accesses.
                m.RunFor(rng() % 200 * vm::kMicrosecond);
                break;
        }
    }
    // Odd accesses are counted, not fatal; a total of zero would mean that the loop had not
    // provoked the model at all.
    EXPECT_GT(a->Unexpected().Total(), 0u);
}

}  // namespace
}  // namespace adapter_test
