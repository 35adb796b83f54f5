// Accesses no correct host makes: the chip refuses them as the hardware would (the access is lost
// or gives the wrong answer) and records each as a host fault. Accesses a host is required to
// make are only counted.
#include <gtest/gtest.h>

#include "tests/sim/adapter/register_host.h"

namespace adapter_test {
namespace {

class HostFaults : public ::testing::TestWithParam<BusType> {
  protected:
    HostFaults() : adapter(m, Options()), h(m, adapter) {}
    AdapterOptions Options() const {
        AdapterOptions o;
        o.bus = GetParam();
        return o;
    }
    const Anomalies& seen() { return adapter.Unexpected(); }

    vm::Machine m;
    Adapter adapter;
    Host h;
};

TEST_P(HostFaults, ParametersAreTakenWhenTheCodeIsWritten) {
    // Rewritten while the command runs: the command still reads the record it was given.
    h.Write(reg::kParam0, kRecordPortType);
    h.Write(reg::kCommand, cmd::kAccessRead);
    h.Write(reg::kParam0, kRecordIdentity);
    EXPECT_EQ(seen().last, "parameter written while a command runs");
    ASSERT_TRUE(h.Poll(reg::kEvStat, ev::kCmd, ev::kCmd, 1000));
    EXPECT_EQ(h.Read(reg::kStatus), cmd::kAccessRead);
    h.Write(reg::kEvAck, ev::kCmd);
    EXPECT_EQ(h.ReadWords(kRecordPortType, 0, 3),
              (std::vector<std::uint16_t>{2, kRecordPortType, 1}));

    // Code before its parameter: the command runs with what the register held before.
    h.Write(reg::kParam0, 0x0042);
    h.Write(reg::kCommand, cmd::kAccessRead);
    h.Write(reg::kParam0, kRecordPortType);
    ASSERT_TRUE(h.Poll(reg::kEvStat, ev::kCmd, ev::kCmd, 1000));
    EXPECT_EQ(h.Read(reg::kStatus), (result::kUnknown << 8) | cmd::kAccessRead);
    EXPECT_EQ(seen().wrong_state, 2u);
}

TEST_P(HostFaults, ABootingChipIsBusyAndLosesACommandWrittenAnyway) {
    h.ResetPlain();
    EXPECT_EQ(h.Read(reg::kCommand) & 0x8000, 0x8000);  // the firmware is starting
    h.Write(reg::kCommand, cmd::kInitialise);
    EXPECT_EQ(seen().last, "command while the firmware boots");
    // A host that waits for the busy bit gets its command answered.
    Cmd c = h.Command(cmd::kAccessRead, kRecordPortType);
    EXPECT_TRUE(c.completed);
    EXPECT_EQ(c.status, cmd::kAccessRead);
    m.RunFor(vm::kMillisecond);
    EXPECT_EQ(h.Read(reg::kEvStat) & ev::kCmd, 0);  // the lost command never completes
    EXPECT_EQ(seen().Total(), 1u);
}

TEST_P(HostFaults, AResetPulseTooShortLeavesTheChipWithoutFirmware) {
    h.WriteCor(0xC5);
    m.RunFor(20 * vm::kMicrosecond);
    h.WriteCor(0x45);
    m.RunFor(vm::kMillisecond);
    EXPECT_EQ(adapter.chip().Firmware(), FirmwareState::kNone);
    EXPECT_EQ(seen().last, "reset pulse shorter than the chip needs");
    h.ResetPlain();  // a proper pulse brings the flash firmware back
    m.RunFor(vm::kMillisecond);
    EXPECT_EQ(adapter.chip().Firmware(), FirmwareState::kStation);
    EXPECT_EQ(seen().Total(), 1u);
}

TEST_P(HostFaults, HostControlOutsideResetIsOnlyAWake) {
    h.WriteHc(0x0F);
    EXPECT_EQ(seen().last, "host control written outside reset");
    EXPECT_FALSE(adapter.chip().Held());
    h.WriteHc(0);  // a wake: allowed at any time
    EXPECT_EQ(seen().Total(), 1u);
}

TEST_P(HostFaults, ASleepingChipRefusesBufferAndAuxAccess) {
    const std::uint16_t fid = h.Allocate(64);
    ASSERT_NE(fid, 0);
    ASSERT_TRUE(h.WriteWords(fid, 0, {0x1234}));
    ASSERT_EQ(h.WriteRecord(kRecordSleepControl, {3}).Result(), 0);
    ASSERT_TRUE(h.SetAux(true));
    h.Write(reg::kSleepRequest, 2);
    ASSERT_TRUE(adapter.chip().Asleep());
    EXPECT_EQ(seen().Total(), 0u);

    h.Write(reg::kSelect1, fid);
    h.Write(reg::kOffset1, 0);
    m.RunFor(10 * vm::kMicrosecond);
    EXPECT_EQ(h.Read(reg::kData1), 0);  // not the word in the buffer
    EXPECT_EQ(seen().wrong_state, 2u);
    h.AuxWrite(0x7E0100, {0x5555});
    EXPECT_EQ(seen().last, "aux write while asleep");
    EXPECT_EQ(seen().wrong_state, 3u);

    h.WriteHc(0);
    ASSERT_TRUE(h.Poll(reg::kEvStat, ev::kWake, ev::kWake, 2000));
    EXPECT_EQ(h.ReadWords(fid, 0, 1), (std::vector<std::uint16_t>{0x1234}));
    EXPECT_NE(h.AuxRead(0x7E0100, 1), (std::vector<std::uint16_t>{0x5555}));
    EXPECT_EQ(seen().wrong_state, 3u);
}

TEST_P(HostFaults, AuxAccessWithWrongKeysIsAFault) {
    EXPECT_FALSE(h.SetAux(true, {kAuxKeys[0], kAuxKeys[1], 0}));
    EXPECT_EQ(seen().last, "aux port enable with wrong keys");
    EXPECT_EQ(h.Read(reg::kControl), 0);
}

TEST_P(HostFaults, PowerLossTakesRamRecordsAndTheFirmwareInRam) {
    h.Reset(0x0F);  // held: RAM open to the aux port
    h.AuxWrite(0x7E0100, {0x1234});
    h.Reset(0);  // back to the flash firmware; RAM keeps its contents over resets
    m.RunFor(vm::kMillisecond);
    ASSERT_EQ(h.WriteRecord(kRecordPortType, {3}).Result(), 0);

    adapter.PowerDown();
    EXPECT_FALSE(h.Command(cmd::kInitialise, 0, 0, 0, 2).completed);
    EXPECT_EQ(seen().last, "command without power");
    adapter.PowerUp();  // from the flash, as at first power-on
    EXPECT_EQ(adapter.chip().Firmware(), FirmwareState::kStation);
    EXPECT_EQ(h.ReadRecord(kRecordPortType), (std::vector<std::uint16_t>{1}));
    h.Reset(0x0F);
    EXPECT_EQ(h.AuxRead(0x7E0100, 1), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(seen().Total(), 1u) << seen().Describe();
}

INSTANTIATE_TEST_SUITE_P(Adapter, HostFaults, ::testing::Values(BusType::kPci, BusType::kPcCard));

}  // namespace
}  // namespace adapter_test
