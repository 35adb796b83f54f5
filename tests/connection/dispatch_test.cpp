// Event dispatch on the simulated adapter: fatal events and the framework's reset, a card that
// stops answering while a buffer is read, an empty receive pool, and the event priority.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "tests/connection/air_bench.h"

namespace conntest {
namespace {

constexpr const char* kOpenAp = R"(
[[access_point]]
name = "velor-lab"
ssid = "velor-lab"
bssid = "02:00:00:00:01:06"
channel = 6
)";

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
    Seconds(0.5);  // fatal bits are not in the interrupt mask: the next event's dispatch finds them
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
    world->medium().SetLinkInRange(kName, "velor-lab", false);  // a link status record will come
    for (int i = 0; i < 200 && airpci::BusOf(ctx())->chip_lost == 0; ++i) Seconds(0.01);
    EXPECT_EQ(airpci::BusOf(ctx())->chip_lost, 1);
    EXPECT_EQ(ctx()->access_gate, core::kGateAll);
    EXPECT_EQ(ctx()->hang_flag, 1);  // the framework's reset finds out whether it is still there
    EXPECT_EQ(airpci::BusOf(ctx())->receive_pool.count, 3u);
    Seconds(2);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::HangDetected), 1u);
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
    EXPECT_EQ(g_frames_received, 0);
    for (UCHAR* b : taken) airpci::ReturnRxBuffer(bus, b);
    const ULONG shortfall = bus->receive_shortfall;
    Seconds(1);
    EXPECT_EQ(bus->receive_shortfall, shortfall);
    EXPECT_GT(g_frames_received, 0);
}

}  // namespace
}  // namespace conntest
