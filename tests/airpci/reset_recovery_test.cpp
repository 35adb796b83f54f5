// A reset of airpci meets a bus glitch at any of its steps and still brings the card back through
// the hang check; a card that is really gone is reset once and then reported removed.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "core/bus_operations.h"
#include "core/requests/oids.h"
#include "tests/fixtures/airpci_bench.h"

namespace bench {
namespace {

using ndis::RecordKind;

// The card's port window: once armed, the first read after the given number of command writes
// reads all ones, as a host sees a bus glitch while the card stays in its slot.
class GlitchAfterCommands : public vm::RegisterWindow {
  public:
    explicit GlitchAfterCommands(vm::RegisterWindow& inner) : inner_(inner) {}
    void Arm(unsigned commands) {
        commands_ = 0;
        glitch_after_ = commands;
        armed = true;
    }
    std::uint16_t Read16(std::uint32_t offset) override {
        if (armed && commands_ >= glitch_after_) {
            armed = false;
            return 0xFFFF;
        }
        return inner_.Read16(offset);
    }
    void Write16(std::uint32_t offset, std::uint16_t value) override {
        if (offset == airpci::kRegCommand) ++commands_;
        inner_.Write16(offset, value);
    }
    bool armed = false;

  private:
    vm::RegisterWindow& inner_;
    unsigned commands_ = 0;
    unsigned glitch_after_ = 0;
};

class AirpciResetRecovery : public AirpciTest {
  protected:
    // A command the chip answers at once; refused while the card is marked lost.
    bool CommandGoesThrough(core::AdapterContext* c) {
        NDIS_STATUS status = NDIS_STATUS_FAILURE;
        host.AtDispatch(
            [&] { status = airpci::IssueCommandParam(c, 0x0011, 0xF100, 200, nullptr); });
        return status == NDIS_STATUS_SUCCESS;
    }
};

// The reset is the one the hang check makes after a first glitch; the second glitch comes after
// each of its commands in turn (0: its very first register read).
TEST_F(AirpciResetRecovery, AGlitchAtAnyStepOfAResetIsRecoveredByTheNextOne) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    core::AdapterContext* c = Context(a);
    GlitchAfterCommands window(card.registers());
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &window);
    unsigned step = 0;
    for (;; ++step) {
        SCOPED_TRACE("glitch after command " + std::to_string(step) + " of the reset");
        window.Arm(0);
        ASSERT_FALSE(CommandGoesThrough(c));
        ASSERT_EQ(c->hang_flag, 1);
        window.Arm(step);
        host.Reset(a);
        if (window.armed) break;           // the reset had fewer commands
        machine.RunFor(12 * vm::kSecond);  // hang checks, resets and their completions
        EXPECT_FALSE(core::Chip(c).IsChipUnavailable(c));
        EXPECT_EQ(c->hang_flag, 0);
        EXPECT_EQ(card.registers().ReadRegister(sim::adapter::reg::kIntEn), 0x1089);
        EXPECT_TRUE(CommandGoesThrough(c));
        machine.RunFor(vm::kMillisecond);  // the information event the command raised
        EXPECT_EQ(c->link_state, core::kLinkStartedNotAssociated);
        if (HasFailure()) break;
    }
    EXPECT_GT(step, 20u);  // the bring-up's records were among the steps
    window.armed = false;
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &card.registers());
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

// Pulled from its slot: every read is all ones. The hang check resets it once; that reset fails and
// from then on requests answer that the adapter is removed.
TEST_F(AirpciResetRecovery, APulledCardIsResetOnceAndThenReportedRemoved) {
    auto& card = AddCard(BusType::kPcCard);
    ndis::Adapter* a = Start(card);
    machine.RunFor(vm::kSecond);
    card.Pull(true);
    machine.RunFor(20 * vm::kSecond);
    EXPECT_EQ(host.CountOf(RecordKind::HangDetected), 1u);
    const auto resets = host.RecordsOf(RecordKind::ResetComplete);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_NE(resets[0].status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.Query(a, OID_GEN_LINK_SPEED, 4).status, NDIS_STATUS_ADAPTER_REMOVED);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

}  // namespace
}  // namespace bench
