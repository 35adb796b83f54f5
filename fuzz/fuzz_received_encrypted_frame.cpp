// Protected frames from the air meet the driver's own decryption: WEP with static keys, or the
// key slots of WPA (TKIP pairwise and group keys, and a WEP key among the defaults), with Michael,
// the replay counters, the ad hoc peer table, reassembly and the MIC-failure reports, on either
// bus layer. Byte 0 picks the driver (bit 0: airusb, else airpci); byte 1 sets the keys and the
// state; the rest is up to eight receive buffers, each after its length (two bytes, low first),
// so that fragment trains and replays arrive as one input. The seeds are valid
// frames under the keys below, so mutations reach past the integrity checks.
//
// Byte 1: bit 0 WPA (else static WEP); bits 1-2 the port type; bit 3 WEP: 104-bit keys (else 40),
// WPA: a pairwise key installed; bit 4 unprotected frames refused; bit 5 promiscuous.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/driver_bench.h"

namespace {

constexpr std::size_t kMaxBuffers = 8;

// The static WEP keys are 01 02 03 ... in all four slots; TKIP keys count up from 0x40
// (pairwise) and 0x80 (group, slots 1 and 2); slot 3 holds the 104-bit WEP key under WPA.
void InstallKeys(core::AdapterContext* a, std::uint8_t state) {
    const bool wpa = state & 1;
    const bool wide = (state >> 3) & 1;
    a->wpa_enabled = wpa;
    a->params.key_length = wide ? 13 : 5;
    for (auto& slot : a->connection.key_slots) {
        std::memset(slot, 0, sizeof slot);
        for (UCHAR n = 0; n < 13; ++n) slot[n] = static_cast<UCHAR>(n + 1);
        slot[core::kKeySlotValidByte] = 1;
    }
    core::CryptoFields& c = a->crypto;
    for (auto& slot : c.key_slots) slot.key = {};
    auto tkip = [](core::KeySlot& slot, UCHAR base) {
        slot.key.KeyLength = core::kTkipKeyLength;
        for (UCHAR n = 0; n < 32; ++n) slot.key.KeyMaterial[n] = static_cast<UCHAR>(base + n);
    };
    if (wide) tkip(c.key_slots[core::kPairwiseSlot], 0x40);
    tkip(c.key_slots[1], 0x80);
    tkip(c.key_slots[2], 0x80);
    c.key_slots[3].key.KeyLength = 13;
    for (UCHAR n = 0; n < 13; ++n) c.key_slots[3].key.KeyMaterial[n] = static_cast<UCHAR>(n + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    fuzzbench::DriverBench bench(data[0] & 1);
    core::AdapterContext* a = bench.context;
    if (a == nullptr) fuzzbench::Finding("the adapter did not start");

    const std::uint8_t state = data[1];
    InstallKeys(a, state);
    a->params.DecryptInDriver = 1;
    a->monitor_mode = 0;
    a->params.port_type = (state >> 1) & 3;
    a->params.exclude_unencrypted = (state >> 4) & 1;
    a->media_disconnected = 0;
    a->access_gate = static_cast<USHORT>(a->access_gate & ~core::kGateDataPath);
    a->datapath.packet_filter = (state & 0x20) ? 0x2D : 0x0D;  // directed, multicast, broadcast

    std::size_t at = 2;
    std::size_t posted = 0;
    for (; posted < kMaxBuffers && at + 2 <= size; ++posted) {
        const std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        if (length > size - at || length > fuzzbench::kMaxReceiveBuffer) break;
        bench.chip().PostReceive(fuzzbench::ReceiveBuffer(bench, data + at, length));
        at += length;
    }
    bench.machine.RunFor(2 * vm::kMillisecond);
    bench.Check();
    if (posted != 0 && fuzzbench::FramesTaken(bench)) ++fuzzbench::Reached();
    return 0;
}
