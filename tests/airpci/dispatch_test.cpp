// Event dispatch on the simulated adapter: fatal events and the framework's reset, a card that
// stops answering while a buffer is read, an empty receive pool, and the event priority.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/event_dispatch.h"
#include "PCIDriver/registers.h"
#include "core/datapath/receive_descriptor.h"
#include "tests/fixtures/air_bench.h"

namespace airbench {
namespace {

class DispatchTest : public AirTest {
  protected:
    void Joined() {
        Air(kOpenAp);
        SetString("SSID", "velor-lab");
        card = &Card();
        StartCard(*card);
        Seconds(2);
        ASSERT_EQ(ctx()->link_state, 1);
    }
    sim::adapter::Adapter* card = nullptr;
};

TEST_F(DispatchTest, FatalEventSetsTheHangFlagAndTheFrameworkResetRecovers) {
    Joined();
    card->RaiseFatal(0x0100);
    // Fatal bits are not in the interrupt mask: the next dispatch finds them and reports a failure.
    host.AtDispatch([&] { EXPECT_FALSE(airpci::DispatchEvents(ctx())); });
    EXPECT_EQ(ctx()->hang_flag, 1);
    EXPECT_EQ(airpci::BusOf(ctx())->chip_lost, 1);
    EXPECT_EQ(ctx()->access_gate, core::kGateAll);
    Seconds(7);  // the hang check finds it, resets, and the pended reset completes three ticks on
    EXPECT_EQ(host.CountOf(ndis::RecordKind::HangDetected), 1u);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::ResetComplete), 1u);
    EXPECT_EQ(ctx()->hang_flag, 0);
    EXPECT_EQ(airpci::BusOf(ctx())->chip_lost, 0);
    EXPECT_EQ(ctx()->link_state, 1);
    EXPECT_EQ(ctx()->media_disconnected, 0u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

TEST_F(DispatchTest, CardThatStopsAnsweringWhileReadingIsClosed) {
    Joined();
    card->StickBufferPath(1);
    world->medium().SetLinkInRange(kName, "velor-lab", false);  // a link status record comes
    for (int i = 0; i < 200 && airpci::BusOf(ctx())->chip_lost == 0; ++i) Seconds(0.01);
    EXPECT_EQ(airpci::BusOf(ctx())->chip_lost, 1);
    EXPECT_EQ(ctx()->access_gate, core::kGateAll);
    EXPECT_EQ(ctx()->hang_flag, 1);  // the framework's reset finds out whether it is still there
    EXPECT_EQ(airpci::BusOf(ctx())->receive_pool.count, 3u);
    Seconds(2);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::HangDetected), 1u);
}

// The card's port window with buffer path 1 stuck busy while a read at the frame body's offset is
// selected: the receive header reads, the body does not.
class StuckAtBody : public vm::RegisterWindow {
  public:
    explicit StuckAtBody(vm::RegisterWindow& inner) : inner_(inner) {}
    std::uint16_t Read16(std::uint32_t offset) override {
        const std::uint16_t value = inner_.Read16(offset);
        return offset == airpci::kRegOffset1 && stuck ? static_cast<std::uint16_t>(value | 0x8000)
                                                      : value;
    }
    void Write16(std::uint32_t offset, std::uint16_t value) override {
        if (offset == airpci::kRegOffset1) stuck = value == core::kReceiveHeaderBytes;
        inner_.Write16(offset, value);
    }
    bool stuck = false;

  private:
    vm::RegisterWindow& inner_;
};

TEST_F(DispatchTest, CardThatStopsAnsweringInAFrameBodyIsClosed) {
    Joined();
    StuckAtBody window(card->registers());
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &window);
    for (int i = 0; i < 200 && airpci::BusOf(ctx())->chip_lost == 0; ++i) Seconds(0.01);
    EXPECT_TRUE(window.stuck);  // a beacon came, and it was its body that failed
    EXPECT_EQ(airpci::BusOf(ctx())->chip_lost, 1);
    EXPECT_EQ(card->chip().Events() & 0x0001, 0);  // acknowledged all the same
    EXPECT_EQ(ctx()->access_gate, core::kGateAll);
    EXPECT_EQ(ctx()->hang_flag, 1);
    EXPECT_EQ(airpci::BusOf(ctx())->receive_pool.count, 3u);
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &card->registers());
}

TEST_F(DispatchTest, EmptyReceivePoolDropsFramesAndCountsThem) {
    Air(kOpenAp);
    SetString("SSID", "velor-lab");
    SetNumber("NetworkType", 3);  // no link records; beacons heard come up as frames
    SetNumber("DSChannel", 6);
    card = &Card();
    StartCard(*card);
    airpci::BusContext* bus = airpci::BusOf(ctx());
    std::vector<UCHAR*> taken;
    while (UCHAR* b = airpci::TakeRxBuffer(bus)) taken.push_back(b);
    Seconds(1);
    EXPECT_GT(bus->receive_shortfall, 0u);
    EXPECT_EQ(ctx()->bss_count, 0u);
    for (UCHAR* b : taken) airpci::ReturnRxBuffer(bus, b);
    const ULONG shortfall = bus->receive_shortfall;
    Seconds(1);
    EXPECT_EQ(bus->receive_shortfall, shortfall);
    EXPECT_EQ(ctx()->bss_count, 1u);  // the beacons came up once buffers were there
}

// The card's port window with extra event bits showing, as a chip raises events nobody enabled:
// they read as set until acknowledged.
class ExtraEvents : public vm::RegisterWindow {
  public:
    explicit ExtraEvents(vm::RegisterWindow& inner) : inner_(inner) {}
    std::uint16_t Read16(std::uint32_t offset) override {
        const std::uint16_t value = inner_.Read16(offset);
        return offset == airpci::kRegEventStatus ? static_cast<std::uint16_t>(value | extra)
                                                 : value;
    }
    void Write16(std::uint32_t offset, std::uint16_t value) override {
        if (offset == airpci::kRegEventAck) {
            acknowledged |= static_cast<std::uint16_t>(value & extra);
            extra = static_cast<std::uint16_t>(extra & ~value);
        }
        inner_.Write16(offset, value);
    }
    std::uint16_t extra = 0;
    std::uint16_t acknowledged = 0;

  private:
    vm::RegisterWindow& inner_;
};

// Events dispatch does not handle are left for whoever enabled them: not acknowledged, and the
// round ends instead of spinning on them; the events it handles are still served.
TEST_F(DispatchTest, UnhandledEventBitsAreLeftUnacknowledged) {
    Joined();
    ExtraEvents window(card->registers());
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &window);
    window.extra = 0x0006;  // transmit done and transmit exception: not in the interrupt mask
    Seconds(0.3);           // beacons are received meanwhile
    host.AtDispatch([&] { EXPECT_TRUE(airpci::DispatchEvents(ctx())); });
    EXPECT_EQ(window.acknowledged, 0);
    EXPECT_EQ(window.extra, 0x0006);
    // The events it handles are all served: none of them is left pending.
    EXPECT_EQ(card->chip().Events() & 0x1089, 0);
    machine.bus().DetachPorts(0x300);
    machine.bus().AttachPorts(0x300, 64, &card->registers());
}

// A receive and an allocation pending together (event bits 0x0009): the receive goes first. With
// no receive buffer free the receive stops the round, so the allocation is still pending after it.
TEST_F(DispatchTest, AReceiveIsServedBeforeAnAllocation) {
    Joined();
    airpci::BusContext* bus = airpci::BusOf(ctx());
    airpci::WriteRegister(bus, airpci::kRegInterruptEnable, 0);  // the test dispatches itself
    std::vector<UCHAR*> taken;
    while (UCHAR* b = airpci::TakeRxBuffer(bus)) taken.push_back(b);
    airpci::TxNode* node = airpci::TakeTxBuffer(bus);
    ASSERT_NE(node, nullptr);
    card->chip().PostAlloc(node->fid);
    airpci::ReturnSpareNode(bus, node);
    Seconds(0.3);  // beacons arrive meanwhile
    ASSERT_EQ(card->chip().Events() & 0x0009, 0x0009);
    const ULONG shortfall = bus->receive_shortfall;
    const ULONG free_before = bus->free_transmit.count;
    host.AtDispatch([&] { EXPECT_TRUE(airpci::DispatchEvents(ctx())); });  // a stop, not a failure
    EXPECT_EQ(bus->receive_shortfall, shortfall + 1);
    EXPECT_NE(card->chip().Events() & 0x0008, 0);
    EXPECT_EQ(bus->free_transmit.count, free_before);
    // With buffers back, the next round serves the allocation too.
    for (UCHAR* b : taken) airpci::ReturnRxBuffer(bus, b);
    host.AtDispatch([&] { airpci::DispatchEvents(ctx()); });
    EXPECT_EQ(card->chip().Events() & 0x0008, 0);
    EXPECT_EQ(bus->free_transmit.count, free_before + 1);
}

// Frames the chip marks bad, frames longer than a body can be and empty frames are dropped with
// their buffer returned; the longest legal body is delivered.
TEST_F(DispatchTest, BadEmptyAndOverlongFramesAreDroppedAndTheLongestLegalOneDelivered) {
    Joined();
    airpci::BusContext* bus = airpci::BusOf(ctx());
    struct Case {
        const char* name;
        USHORT status;
        USHORT length;
        bool delivered;
        bool path_closed = false;  // a closed data path counts what reaches the receive path
    };
    const Case cases[] = {
        {"longest body", 0, 2312, true},
        {"one byte more", 0, 2313, false},
        {"bad-frame bit", 0x0001, 100, false},
        {"bad-frame bit, data path closed", 0x0001, 100, false, true},
        {"empty", 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::uint8_t> buffer(
            core::kReceiveHeaderBytes + std::min<USHORT>(k.length, 2312), 0);
        buffer[core::rx::kStatus] = static_cast<std::uint8_t>(k.status);
        buffer[core::rx::kFrameType] = 0x08;  // data
        buffer[core::rx::kDataLength] = static_cast<std::uint8_t>(k.length);
        buffer[core::rx::kDataLength + 1] = static_cast<std::uint8_t>(k.length >> 8);
        const ULONG discards = ctx()->datapath.receive_discards;
        const ULONGLONG frames = ctx()->datapath.received.frames;
        if (k.path_closed) ctx()->access_gate |= core::kGateDataPath;
        card->chip().PostReceive(buffer);
        Seconds(0.001);
        ctx()->access_gate &= static_cast<USHORT>(~core::kGateDataPath);
        // A frame handed to the receive path is either counted or discarded there.
        const ULONGLONG seen =
            ctx()->datapath.receive_discards - discards + ctx()->datapath.received.frames - frames;
        EXPECT_EQ(seen, k.delivered ? 1u : 0u);
        EXPECT_EQ(bus->receive_pool.count, 3u);
        EXPECT_EQ(card->chip().Events() & 0x0001, 0);
    }
}

}  // namespace
}  // namespace airbench
