// Frames from the air are the most exposed input of all: any station in range may send anything.
// The chip hands each frame over as a receive buffer (its receive header, then the 802.11 body),
// and the driver sorts it, turns data into Ethernet frames and indicates them, and feeds beacons,
// probe responses and association responses to the BSS list and the association record. Each
// input is posted as such a buffer on a simulated card whose driver is running, and the driver
// takes it through its own bus layer: airpci's interrupt and event dispatch, or airusb's receive
// messages. Byte 0 picks the driver (bit 0: airusb, else airpci); byte 1 sets the state the frame
// meets: monitor mode, the port type, whether the link is up and the packet filter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/driver_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size - 2 > fuzzbench::kMaxReceiveBuffer) return 0;
    fuzzbench::DriverBench bench(data[0] & 1);
    core::AdapterContext* a = bench.context;
    if (a == nullptr) fuzzbench::Finding("the adapter did not start");

    const std::uint8_t state = data[1];
    a->monitor_mode = state & 1;
    a->params.MonitorModeFlags = (state & 2) ? ~0u : 0u;  // which frame kinds monitor mode passes
    a->params.port_type = (state >> 1) & 3;
    // The link: up (medium connected, data path open) or down (neither).
    const bool link_down = (state >> 3) & 1;
    a->media_disconnected = link_down;
    a->access_gate = static_cast<USHORT>(link_down ? a->access_gate | core::kGateDataPath
                                                   : a->access_gate & ~core::kGateDataPath);
    // Directed, broadcast, all multicast, promiscuous.
    constexpr ULONG kFilterBits[] = {0x01, 0x08, 0x04, 0x20};
    ULONG filter = 0;
    for (int bit = 0; bit < 4; ++bit) {
        if (state & (0x10 << bit)) filter |= kFilterBits[bit];
    }
    a->datapath.packet_filter = filter;

    bench.chip().PostReceive(fuzzbench::ReceiveBuffer(bench, data + 2, size - 2));
    bench.machine.RunFor(2 * vm::kMillisecond);
    bench.Check();
    if (size > 2 && fuzzbench::FramesTaken(bench)) ++fuzzbench::Reached();
    return 0;
}
