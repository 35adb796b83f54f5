// airpci's chip operations against the simulated adapter, on port I/O (PC Card) and on the
// memory-mapped registers (PCI).
#include "PCIDriver/chip_access.h"

#include <array>
#include <functional>
#include <map>

#include "PCIDriver/event_dispatch.h"
#include "PCIDriver/registers.h"
#include "core/bus_operations.h"
#include "core/datapath/receive_descriptor.h"
#include "tests/fixtures/airpci_bench.h"

namespace bench {
namespace {

using sim::adapter::BusType;
namespace reg = sim::adapter::reg;

class ChipAccess : public AirpciTest, public ::testing::WithParamInterface<BusType> {
  protected:
    void SetUp() override {
        AirpciTest::SetUp();
        card = &AddCard(GetParam(), GetParam() == BusType::kPci ? 0xFEB00000 : 0x300);
        adapter = Start(*card);
        c = Context(adapter);
    }
    void TearDown() override {
        host.Halt(adapter);
        EXPECT_TRUE(NothingHeld(adapter));
        AirpciTest::TearDown();
    }
    sim::adapter::Adapter* card = nullptr;
    ndis::Adapter* adapter = nullptr;
    core::AdapterContext* c = nullptr;
};

TEST_P(ChipAccess, CommandsCompleteAndAFailedStatusIsStillAcknowledged) {
    USHORT status = 0;
    EXPECT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, &status), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(status & 0x7F00, 0);
    card->FailCommand(0x0021, 0x01, 1);
    EXPECT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, &status), NDIS_STATUS_FAILURE);
    EXPECT_EQ(status & 0x7F00, 0x0100);
    EXPECT_EQ(card->registers().ReadRegister(reg::kEvStat) & 0x0010, 0);
}

TEST_P(ChipAccess, ACommandThatNeverCompletesTimesOutAfterItsPollCount) {
    card->StickCommandBusy();
    // The power-state refresh at halt writes its command without a busy check, as it must;
    // into a chip stuck busy that is a host fault the chip records.
    expected_chip_faults = &sim::adapter::Anomalies::wrong_state;
    const vm::Nanoseconds start = machine.Now();
    EXPECT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, nullptr), NDIS_STATUS_FAILURE);
    EXPECT_GE(machine.Now() - start, 200 * vm::kMillisecond);  // 20000 polls of 10 us
    // The busy bit stays: the next command fails in its first wait.
    EXPECT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 0, nullptr), NDIS_STATUS_FAILURE);
}

// A chip stuck busy: every operation waits out its own time-out in its first busy wait, a command
// at least 10 ms, the record operations 200 ms.
TEST_P(ChipAccess, EachOperationOnAStuckChipWaitsItsTimeOut) {
    ASSERT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, nullptr), NDIS_STATUS_SUCCESS);
    airpci::StopSleepTimer(c);  // awake now, and kept so: no wake-up adds to the waits
    card->StickCommandBusy();
    expected_chip_faults =
        &sim::adapter::Anomalies::wrong_state;  // the halt's refresh, into the stuck chip
    EXPECT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, nullptr), NDIS_STATUS_FAILURE);
    std::array<UCHAR, 504> buffer{};
    USHORT size = 0;
    const std::array<UCHAR, 6> record{2, 0, 0x83, 0xFC, 0x34, 0x01};
    const struct {
        const char* what;
        std::function<NDIS_STATUS()> run;
        vm::Nanoseconds wait;
    } cases[] = {
        {"command of 0 ms",
         [&] { return airpci::IssueCommandParam(c, 0x0021, 0xFC01, 0, nullptr); },
         10 * vm::kMillisecond},
        {"command of 200 ms",
         [&] { return airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, nullptr); },
         200 * vm::kMillisecond},
        {"record read",
         [&] { return core::Chip(c).ReadConfigRecord(c, 0xFC83, buffer, &size, TRUE); },
         200 * vm::kMillisecond},
        {"record write", [&] { return core::Chip(c).WriteConfigRecord(c, record, TRUE); },
         200 * vm::kMillisecond},
    };
    for (const auto& w : cases) {
        SCOPED_TRACE(w.what);
        const vm::Nanoseconds start = machine.Now();
        EXPECT_EQ(w.run(), NDIS_STATUS_FAILURE);
        EXPECT_GE(machine.Now() - start, w.wait);
        EXPECT_LT(machine.Now() - start, w.wait + vm::kMillisecond);
    }
}

// An allocate command the chip never answers has its 100 ms, and then its event 100 ms more; a
// MAC start without that buffer fails as a device.
TEST_P(ChipAccess, AnAllocationNeverAnsweredFailsTheMacStartAfterBothWaits) {
    vm::Nanoseconds written = 0;
    card->chip().OnCommandWritten([&](std::uint16_t code) {
        if (code != sim::adapter::cmd::kAllocate || written != 0) return;
        written = machine.Now();
        card->StickCommandBusy();
    });
    expected_chip_faults =
        &sim::adapter::Anomalies::wrong_state;  // the halt's refresh, into the stuck chip
    EXPECT_EQ(core::Chip(c).StartMacPort(c, core::kProceed, TRUE), NDIS_STATUS_DEVICE_FAILED);
    ASSERT_NE(written, 0);
    EXPECT_GE(machine.Now() - written, 200 * vm::kMillisecond);
    EXPECT_LT(machine.Now() - written, 201 * vm::kMillisecond);
    card->chip().OnCommandWritten(nullptr);
}

TEST_P(ChipAccess, TheMacPortsInitialiseIsGivenOneSecond) {
    card->StickCommandBusy();
    expected_chip_faults =
        &sim::adapter::Anomalies::wrong_state;  // the halt's refresh, into the stuck chip
    const vm::Nanoseconds start = machine.Now();
    EXPECT_EQ(core::Chip(c).StartMacPort(c, core::kProceed, TRUE), NDIS_STATUS_DEVICE_FAILED);
    EXPECT_GE(machine.Now() - start, vm::kSecond);
    EXPECT_LT(machine.Now() - start, vm::kSecond + vm::kMillisecond);
}

TEST_P(ChipAccess, RecordReadsReportTheSizeTheyNeed) {
    std::array<UCHAR, 504> buffer{};
    USHORT size = 0xEEEE;
    // Too small for any record: no chip access at all.
    const vm::Nanoseconds start = machine.Now();
    EXPECT_EQ(
        core::Chip(c).ReadConfigRecord(c, 0xFC01, std::span<UCHAR>(buffer.data(), 4), &size, TRUE),
        NDIS_STATUS_FAILURE);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(machine.Now(), start);
    // A record of one data word (six bytes) is read into eight: a word beyond it stays free.
    EXPECT_EQ(
        core::Chip(c).ReadConfigRecord(c, 0xFC00, std::span<UCHAR>(buffer.data(), 8), &size, TRUE),
        NDIS_STATUS_SUCCESS);
    EXPECT_EQ(size, 6);

    ASSERT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFC01, buffer, &size, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(size, 10);  // length 4: id and three words of station address
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[2], 0x01);
    EXPECT_EQ(buffer[3], 0xFC);
    EXPECT_EQ(buffer[4], card->options().chip.mac[0]);
    EXPECT_EQ(buffer[9], card->options().chip.mac[5]);

    // A buffer one word too small learns the size it needs; one exactly as long takes it.
    EXPECT_EQ(
        core::Chip(c).ReadConfigRecord(c, 0xFC01, std::span<UCHAR>(buffer.data(), 8), &size, TRUE),
        NDIS_STATUS_FAILURE);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(
        core::Chip(c).ReadConfigRecord(c, 0xFC01, std::span<UCHAR>(buffer.data(), 9), &size, TRUE),
        NDIS_STATUS_FAILURE);
    EXPECT_EQ(size, 10);
    buffer.fill(0);
    EXPECT_EQ(
        core::Chip(c).ReadConfigRecord(c, 0xFC01, std::span<UCHAR>(buffer.data(), 10), &size, TRUE),
        NDIS_STATUS_SUCCESS);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(buffer[9], card->options().chip.mac[5]);

    card->AnswerRecordWithId(0xFC01, 0xFC02);
    EXPECT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFC01, buffer, &size, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(size, 10);  // what the answer's length word gives
    card->AnswerRecordEmpty(0xFD0B);
    EXPECT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFD0B, buffer, &size, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(size, 2);

    // A read the chip refuses, or whose record cannot be fetched, fails without a size.
    card->chip().faults().fail_code = 0x0021;
    card->chip().faults().fail_count = 1;
    size = 0xEEEE;
    EXPECT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFC01, buffer, &size, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(size, 0);
    card->StickBufferPath(1);
    size = 0xEEEE;
    EXPECT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFC01, buffer, &size, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(size, 0);
}

TEST_P(ChipAccess, RecordWritesReadBack) {
    const std::array<UCHAR, 6> record{2, 0, 0x83, 0xFC, 0x34, 0x01};  // RTS threshold 0x134
    ASSERT_EQ(core::Chip(c).WriteConfigRecord(c, record, TRUE), NDIS_STATUS_SUCCESS);
    std::array<UCHAR, 504> back{};
    USHORT size = 0;
    ASSERT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFC83, back, &size, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(back[4], 0x34);
    EXPECT_EQ(back[5], 0x01);
    // A record that claims more words than it holds is refused before anything is written.
    const std::array<UCHAR, 6> liar{40, 0, 0x0E, 0xFC, 1, 0};
    EXPECT_EQ(core::Chip(c).WriteConfigRecord(c, liar, TRUE), NDIS_STATUS_FAILURE);
    // A record whose buffer write does not read back right, twice, is refused, and the chip is
    // never told to take what its buffer holds.
    const auto taken = card->chip().CommandsWritten(sim::adapter::cmd::kAccessWrite);
    card->CorruptBufferReads(1, 2);
    const std::array<UCHAR, 6> unverified{2, 0, 0x83, 0xFC, 0x00, 0x02};
    EXPECT_EQ(core::Chip(c).WriteConfigRecord(c, unverified, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(card->chip().CommandsWritten(sim::adapter::cmd::kAccessWrite), taken);
    ASSERT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFC83, back, &size, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(back[5], 0x01);
    // With record writes closed nothing reaches the chip.
    c->access_gate |= core::kGateRecordWrites;
    EXPECT_EQ(core::Chip(c).WriteConfigRecord(c, unverified, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(card->chip().CommandsWritten(sim::adapter::cmd::kAccessWrite), taken);
    c->access_gate = core::kGateDataPath;
}

TEST_P(ChipAccess, FrameBufferBytesAtOddOffsetsAndVerifiedWrites) {
    airpci::TxNode* node = airpci::TakeTxBuffer(Bus(adapter));
    ASSERT_NE(node, nullptr);
    std::array<UCHAR, 16> pattern{};
    for (UCHAR i = 0; i < 16; ++i) pattern[i] = static_cast<UCHAR>(0xA0 + i);
    ASSERT_TRUE(core::Chip(c).WriteFrameBuffer(c, node->fid, 0, pattern, TRUE));

    // Offset 3, 5 bytes: the first byte from the high half of a word, then two whole words. The
    // destination has exactly 5 bytes: the spare high byte of the last word is not stored.
    struct {
        std::array<UCHAR, 5> bytes;
        UCHAR canary;
    } out{{}, 0x5A};
    ASSERT_TRUE(core::Chip(c).ReadFrameBuffer(c, node->fid, 3, out.bytes, 5, TRUE));
    EXPECT_EQ(out.bytes, (std::array<UCHAR, 5>{0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    EXPECT_EQ(out.canary, 0x5A);
    // Even offset, odd count: two whole words and the low half of a third; its high half is past
    // the count and past the destination.
    out.bytes.fill(0);
    ASSERT_TRUE(core::Chip(c).ReadFrameBuffer(c, node->fid, 2, out.bytes, 5, TRUE));
    EXPECT_EQ(out.bytes, (std::array<UCHAR, 5>{0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(out.canary, 0x5A);
    out.bytes.fill(0);
    ASSERT_TRUE(core::Chip(c).ReadFrameBuffer(c, node->fid, 10, out.bytes, 3, TRUE));
    EXPECT_EQ(out.bytes[0], 0xAA);
    EXPECT_EQ(out.bytes[1], 0xAB);
    EXPECT_EQ(out.bytes[2], 0xAC);
    EXPECT_FALSE(
        core::Chip(c).ReadFrameBuffer(c, node->fid, 0, out.bytes, 6, TRUE));  // count beyond buffer

    EXPECT_FALSE(core::Chip(c).WriteFrameBuffer(c, node->fid, 1, pattern, TRUE));
    card->CorruptBufferReads(1, 1);
    EXPECT_TRUE(core::Chip(c).WriteFrameBuffer(c, node->fid, 0, pattern, TRUE));
    EXPECT_EQ(Bus(adapter)->path_mismatches, 1u);
    card->CorruptBufferReads(1, 2);
    EXPECT_FALSE(core::Chip(c).WriteFrameBuffer(c, node->fid, 0, pattern, TRUE));
    EXPECT_EQ(Bus(adapter)->path_mismatches, 3u);

    card->StickBufferPath(1);
    EXPECT_FALSE(core::Chip(c).ReadFrameBuffer(c, node->fid, 0, out.bytes, 4, TRUE));
    airpci::ReturnTxBuffer(Bus(adapter), node);
}

TEST_P(ChipAccess, AuxiliaryPortOpensAndReachesChipMemory) {
    ASSERT_EQ(core::Chip(c).SetAuxPort(c, TRUE, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(airpci::CheckAuxAccess(c));
    const std::array<USHORT, 3> words{0x1111, 0x2222, 0x3333};
    ASSERT_EQ(core::Chip(c).WriteAuxMemory(c, words, 0x7E0100, TRUE), NDIS_STATUS_SUCCESS);
    std::array<USHORT, 3> back{};
    ASSERT_EQ(core::Chip(c).ReadAuxMemory(c, back, 0x7E0100, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(back, words);
    ASSERT_EQ(core::Chip(c).SetAuxPort(c, TRUE, TRUE), NDIS_STATUS_SUCCESS);  // already open
    card->BreakRam();
    EXPECT_FALSE(airpci::CheckAuxAccess(c));
    EXPECT_EQ(core::Chip(c).SetAuxPort(c, FALSE, TRUE), NDIS_STATUS_SUCCESS);
    c->access_gate |= core::kGateAuxReads;
    EXPECT_EQ(core::Chip(c).ReadAuxMemory(c, back, 0x7E0100, TRUE), NDIS_STATUS_FAILURE);
}

TEST_P(ChipAccess, MacPortStopRetiresBuffersAndStartAllocatesThem) {
    airpci::BusContext* bus = Bus(adapter);
    EXPECT_EQ(core::Chip(c).StopMacPort(c, NDIS_STATUS_FAILURE, TRUE),
              NDIS_STATUS_FAILURE);  // not the proceed code
    c->SubStep = 7;
    ASSERT_EQ(core::Chip(c).StopMacPort(c, core::kProceed, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(c->access_gate, core::kGateAll);
    EXPECT_EQ(card->registers().ReadRegister(reg::kIntEn), 0);
    EXPECT_EQ(bus->free_transmit.count, 0u);
    EXPECT_EQ(bus->spare_nodes.count, 4u);
    EXPECT_EQ(c->StepMarker, 0x102);
    EXPECT_EQ(c->SubStep, 0u);
    // The stop refreshes what the chip says of host-controlled sleep: the PCI chip can sleep, and
    // does so 5 ms later; without an attribute window the PC Card never does.
    const bool sleeps = GetParam() == BusType::kPci;
    EXPECT_EQ((c->chip_state & core::kChipSleepCapable) != 0, sleeps);
    machine.RunFor(4 * vm::kMillisecond);
    EXPECT_FALSE(card->chip().Asleep());
    machine.RunFor(3 * vm::kMillisecond / 2);
    EXPECT_EQ(card->chip().Asleep(), sleeps);
    c->SubStep = 7;

    ASSERT_EQ(core::Chip(c).StartMacPort(c, core::kProceed, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(c->SubStep, 0u);
    EXPECT_EQ(c->access_gate, core::kGateDataPath);
    EXPECT_EQ(card->registers().ReadRegister(reg::kIntEn), 0x1089);
    EXPECT_EQ(bus->free_transmit.count, 4u);
    EXPECT_EQ(bus->spare_nodes.count, 0u);

    // An allocation the chip accepted and never answers fails the MAC start as a device; one it
    // refuses (as a primary image does) is a plain failure.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "never answered");
        if (refused) {
            card->FailCommand(sim::adapter::cmd::kAllocate);
        } else {
            card->DropAllocationEvents(1);
        }
        EXPECT_EQ(core::Chip(c).StartMacPort(c, core::kProceed, TRUE),
                  refused ? NDIS_STATUS_FAILURE : NDIS_STATUS_DEVICE_FAILED);
        EXPECT_EQ(c->access_gate & 0x38, 0x38);
        EXPECT_EQ(bus->free_transmit.count, 0u);
        EXPECT_EQ(bus->spare_nodes.count, 4u);
        c->access_gate = core::kGateDataPath;
    }
}

// The refresh starts from nothing: a chip whose capability record cannot be read is not taken for
// one that can sleep, whatever it was before.
TEST_P(ChipAccess, APowerRefreshThatCannotReadTheCapabilityLeavesTheChipUnableToSleep) {
    c->chip_state |= core::kChipSleepCapable;
    card->chip().faults().record_wrong_id[0xFDC7] = 0xFDC8;
    EXPECT_EQ(core::Chip(c).StartMacPort(c, core::kProceed, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(c->chip_state & core::kChipSleepCapable, 0);
    EXPECT_NE(c->chip_state & core::kChipAwake, 0);
}

TEST_P(ChipAccess, ReopenBusRestartsTheChipStateWithoutTouchingTheChip) {
    c->access_gate = core::kGateAll;
    EXPECT_EQ(core::Chip(c).ReopenBus(c, core::kProceed, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(c->StepMarker, 0x105);
    EXPECT_EQ(c->link_state, core::kLinkStartedNotAssociated);
    EXPECT_EQ(c->access_gate, core::kGateDataPath);
}

TEST_P(ChipAccess, SnapshotLeavesTheBufferPathsUndisturbed) {
    airpci::TxNode* node = airpci::TakeTxBuffer(Bus(adapter));
    std::array<UCHAR, 8> pattern{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(core::Chip(c).WriteFrameBuffer(c, node->fid, 0, pattern, TRUE));
    USHORT snapshot[airpci::kSnapshotWords];
    for (auto& w : snapshot) w = 0xCAFE;
    airpci::SnapshotRegisters(c, snapshot);
    EXPECT_EQ(snapshot[14], 0xCAFE);
    EXPECT_EQ(snapshot[17], 0xCAFE);
    EXPECT_EQ(snapshot[15], node->fid);  // path 1 still selects the frame just verified
    EXPECT_EQ(snapshot[19], 0x1089);
    for (ULONG w = 0; w < airpci::kSnapshotWords; ++w) {
        if (w != 14 && w != 17) {
            EXPECT_NE(snapshot[w], 0xCAFE) << "word " << w;  // each one read
        }
    }
    airpci::ReturnTxBuffer(Bus(adapter), node);
}

TEST_P(ChipAccess, ACardPulledInTheMiddleMakesEveryLaterOperationFailFast) {
    // Interrupts masked, as during start-up: nothing but the operations themselves sees the loss.
    airpci::WriteRegister(Bus(adapter), airpci::kRegInterruptEnable, 0);
    card->Pull();
    const vm::Nanoseconds start = machine.Now();
    EXPECT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 1000, nullptr), NDIS_STATUS_FAILURE);
    EXPECT_LT(machine.Now() - start, 100 * vm::kMicrosecond);
    EXPECT_TRUE(core::Chip(c).IsChipUnavailable(c));
    EXPECT_EQ(c->access_gate, core::kGateAll);
    std::array<UCHAR, 64> buffer{};
    USHORT size = 0;
    EXPECT_EQ(core::Chip(c).ReadConfigRecord(c, 0xFC01, buffer, &size, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_FALSE(core::Chip(c).ReadFrameBuffer(c, 0x100, 0, buffer, 8, TRUE));
    EXPECT_EQ(core::Chip(c).SetAuxPort(c, TRUE, TRUE), NDIS_STATUS_FAILURE);
    EXPECT_EQ(core::Chip(c).StartMacPort(c, core::kProceed, TRUE), NDIS_STATUS_DEVICE_FAILED);
    EXPECT_LT(machine.Now() - start, vm::kMillisecond);
}

TEST_P(ChipAccess, ReceiveBuffersComeAndGoByTheirFrameArea) {
    airpci::BusContext* bus = Bus(adapter);
    UCHAR* frames[3];
    for (auto& f : frames) {
        f = airpci::TakeRxBuffer(bus);
        ASSERT_NE(f, nullptr);
        f[0] = 1;
        f[airpci::kRxFrameAreaSize - 1] = 2;  // the whole frame area is usable
    }
    EXPECT_EQ(airpci::TakeRxBuffer(bus), nullptr);
    EXPECT_EQ(bus->receive_pool.count, 0u);
    for (auto* f : frames) airpci::ReturnRxBuffer(bus, f);
    EXPECT_EQ(bus->receive_pool.count, 3u);
    EXPECT_EQ(airpci::TakeRxBuffer(bus), frames[0]);  // from the head, back to the tail
    airpci::ReturnRxBuffer(bus, frames[0]);
}

INSTANTIATE_TEST_SUITE_P(BothMappings, ChipAccess,
                         ::testing::Values(BusType::kPcCard, BusType::kPci), [](const auto& param) {
                             return param.param == BusType::kPci ? "Pci" : "PcCard";
                         });

TEST_F(AirpciTest, ThePciChipSleepsWhenQuietAndWakesForTheNextCommand) {
    auto& card = AddCard(BusType::kPci, 0xFEB00000, 11);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    ASSERT_TRUE(c->chip_state & core::kChipSleepCapable);
    airpci::ArmSleepTimer(c, 5);
    machine.RunFor(6 * vm::kMillisecond);
    EXPECT_TRUE(card.chip().Asleep());
    EXPECT_FALSE(c->chip_state & core::kChipAwake);

    const UCHAR interrupts = c->interrupt_counter;
    host.AtDispatch([&] {
        EXPECT_EQ(airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, nullptr), NDIS_STATUS_SUCCESS);
    });
    EXPECT_FALSE(card.chip().Asleep());
    EXPECT_TRUE(c->chip_state & core::kChipAwake);
    EXPECT_NE(c->interrupt_counter, interrupts);  // woken by the wake event's interrupt

    // Activity pending keeps it awake.
    c->chip_state |= core::kChipQueryInProgress;
    airpci::ArmSleepTimer(c, 5);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_FALSE(card.chip().Asleep());
    c->chip_state &= static_cast<UCHAR>(~core::kChipQueryInProgress);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

// A received frame keeps the chip awake a while: 5 ms after a group-addressed one, 95 ms after one
// for this station, whose answer is likely to follow; a sent frame keeps it awake 95 ms too.
TEST_F(AirpciTest, FramesInAndOutSetTheSleepTimer) {
    auto& card = AddCard(BusType::kPci, 0xFEB00000, 11);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    ASSERT_TRUE(c->chip_state & core::kChipSleepCapable);
    const auto receive = [&](UCHAR address1) {
        return [&card, address1] {
            std::vector<std::uint8_t> frame(core::kReceiveHeaderBytes + 20, 0);
            frame[core::rx::kFrameType] = 0x08;  // data
            frame[core::rx::kAddress1] = address1;
            frame[core::rx::kDataLength] = 20;
            card.chip().PostReceive(frame);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> frame;
        vm::Nanoseconds awake;
    };
    const Case cases[] = {
        {"broadcast received", receive(0xFF), 5 * vm::kMillisecond},
        {"multicast received", receive(0x01), 5 * vm::kMillisecond},
        {"own address received", receive(card.options().chip.mac[0]), 95 * vm::kMillisecond},
        {"sent",
         [&] {
             // As when associated, for the moment of the send: the data path open.
             const USHORT gate = c->access_gate;
             c->media_disconnected = 0;
             c->access_gate = static_cast<USHORT>(gate & ~core::kGateDataPath);
             EXPECT_TRUE(host.Send(a, {std::vector<std::uint8_t>(60, 0x22)})->completed);
             c->media_disconnected = 1;
             c->access_gate = gate;
         },
         95 * vm::kMillisecond},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        machine.RunFor(200 * vm::kMillisecond);
        ASSERT_TRUE(card.chip().Asleep());
        host.AtDispatch([&] { airpci::IssueCommandParam(c, 0x0021, 0xFC01, 200, nullptr); });
        machine.RunFor(vm::kMillisecond);  // the wake event is served and sets 5 ms
        ASSERT_FALSE(card.chip().Asleep());
        const vm::Nanoseconds start = machine.Now();
        k.frame();
        ASSERT_TRUE(machine.RunUntil([&] { return card.chip().Asleep(); }, vm::kSecond));
        EXPECT_GE(machine.Now() - start, k.awake);
        EXPECT_LT(machine.Now() - start, k.awake + vm::kMillisecond / 2);
    }
    host.Halt(a);
}

TEST_F(AirpciTest, APcCardWithoutAttributeMemoryNeverSleeps) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    EXPECT_FALSE(Context(a)->chip_state & core::kChipSleepCapable);
    airpci::ArmSleepTimer(Context(a), 5);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_FALSE(card.chip().Asleep());
    host.Halt(a);
}

}  // namespace
}  // namespace bench
