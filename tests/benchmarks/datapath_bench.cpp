// The whole transmit and receive path of a 1500-byte frame with the driver doing the ciphers: a
// PCI card under airpci, or a USB adapter under airusb, sends a 1500-byte echo request to the
// wired host behind an open, a WEP or a TKIP access point and takes the reply back through its
// receive path. One iteration is one frame each way, so items per second are round trips per CPU
// second of the whole bench: driver, framework and USB stack stand-ins, adapter model and air
// together (the models' share is measured by the plain run). The allocations counter is what the
// driver asked of the framework and the USB stack during the measured frames: none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "PCIDriver/airpci.h"
#include "USBDriver/airusb.h"
#include "core/adapter_context.h"
#include "core/connection/connection.h"
#include "lab/lab_adapter.h"
#include "lab/scenario/air_world.h"
#include "platform/ndis/host_adapter.h"
#include "platform/usb/usb_stack.h"
#include "sim/air/access_point.h"
#include "sim/air/ip_host.h"

namespace {

enum class Cipher { kNone, kWep, kTkip };
enum class Bus { kPci, kUsb };

constexpr sim::air::Ipv4 kHostIp{10, 77, 0, 1};
constexpr sim::air::Ipv4 kOwnIp{10, 77, 0, 2};
constexpr sim::air::MacAddress kHostMac{0x02, 0x00, 0x00, 0x00, 0x0e, 0x01};
constexpr std::size_t kIpPacket = 1500;
constexpr std::size_t kEchoData = kIpPacket - 20 - 8;  // after the IP and ICMP headers

std::string Scenario(Cipher cipher) {
    std::string security = "none";
    if (cipher == Cipher::kWep) security = "wep\"\nwep_keys = [\"0102030405060708090a0b0c0d\"]\n";
    if (cipher == Cipher::kTkip) {
        security =
            "wpa\"\n"
            "pairwise_key = \"404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f\"\n"
            "group_key = \"808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f\"\n"
            "group_key_index = 1\n";
    }
    if (cipher == Cipher::kNone) security += "\"\n";
    return R"([[access_point]]
name = "ap"
ssid = "velor-bench"
bssid = "02:00:00:00:01:0b"
channel = 11
security = ")" +
           security + R"([access_point.wired_host]
name = "host"
mac = "02:00:00:00:0e:01"
ip = "10.77.0.1"
)";
}

// A card joined to the bench's network, its packet filter set as a protocol sets it.
struct Bench {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    usb::UsbStack usb{machine};
    std::unique_ptr<lab::AirWorld> world;
    std::unique_ptr<lab::LabAdapter> card;
    core::AdapterContext* context = nullptr;
    sim::air::IpIdentity self{{}, kOwnIp};

    Bench(Bus bus, Cipher cipher) {
        lab::ScenarioResult scenario = lab::LoadScenarioText(Scenario(cipher));
        if (!scenario.scenario) return;
        world = lab::BuildAir(machine, *scenario.scenario);
        lab::AdapterEntry entry;
        if (bus == Bus::kUsb) {
            host.LoadDriver("airusb", airusb::DriverEntry,
                            "HKLM\\System\\CurrentControlSet\\Services\\airusb");
            entry.name = "airusb#1";
            entry.bus = "usb";
        } else {
            host.LoadDriver("airpci", airpci::DriverEntry,
                            "HKLM\\System\\CurrentControlSet\\Services\\airpci");
            entry.name = "airpci#1";
        }
        entry.parameters["SSID"] = std::string("velor-bench");
        if (cipher != Cipher::kNone) {
            entry.parameters["WepReq"] = std::uint32_t{6};  // 104-bit keys
            entry.parameters["DefaultKeyId"] = std::uint32_t{1};
            entry.parameters["DefaultKeys"] = std::string(
                "0102030405060708090a0b0c0d0102030405060708090a0b0c0d0102030405060708090a0b0c0d"
                "0102030405060708090a0b0c0d");
        }
        card = std::make_unique<lab::LabAdapter>(machine, host, world->medium(), entry, 0,
                                                 win32::Platform::Win2000, &usb);
        if (card->Start() != NDIS_STATUS_SUCCESS) return;
        auto* c = static_cast<core::AdapterContext*>(card->framework_adapter()->context());
        if (cipher == Cipher::kTkip) {
            // What the WPA sets and the key installs do; the access point has the same keys.
            c->authentication_mode = 4;
            c->encryption_status = 4;
            const std::string ssid = "velor-bench";
            core::Associate(c, core::kProceed, static_cast<ULONG>(ssid.size()),
                            reinterpret_cast<const UCHAR*>(ssid.data()));
        }
        machine.RunFor(3 * vm::kSecond);
        if (cipher == Cipher::kTkip) {
            // The keys go in once associated, as after a handshake.
            c->wpa_enabled = 1;
            const sim::air::SecurityConfig& keys =
                world->FindAccessPoint("ap")->security().config();
            Install(c->crypto.key_slots[core::kPairwiseSlot], keys.pairwise_key);
            Install(c->crypto.key_slots[keys.group_key_id], keys.group_key);
        }
        if (c->link_state != 1) return;
        c->datapath.packet_filter = 0x0B;
        std::copy_n(c->connection.current_address, 6, self.mac.begin());
        card->framework_adapter()->frames.clear();
        host.Send(card->framework_adapter(),
                  {sim::air::BuildEthernet(sim::air::ArpRequest(self, kHostIp))});
        machine.RunFor(100 * vm::kMillisecond);
        if (card->framework_adapter()->received().empty()) return;  // no ARP reply
        context = c;
    }
    ~Bench() {
        if (card) card->Stop();
    }
    static void Install(core::KeySlot& slot, const sim::air::Bytes& material) {
        slot.key.KeyLength = static_cast<ULONG>(material.size());
        std::copy(material.begin(), material.end(), slot.key.KeyMaterial);
    }

    // Sends one echo request and runs until its reply is indicated; false when none comes.
    bool RoundTrip(const sim::air::Bytes& data, std::uint16_t sequence) {
        ndis::Adapter* a = card->framework_adapter();
        // The framework's books stay bounded: what a long run keeps would be measured otherwise.
        host.ForgetHistory(a);
        host.Send(a, {sim::air::BuildEthernet(
                         sim::air::EchoRequest(self, kHostMac, kHostIp, 1, sequence, data))});
        return machine.RunUntil([&] { return !a->received().empty(); }, 50 * vm::kMillisecond);
    }
    // Framework memory, pool blocks and request packets the driver has asked for so far.
    std::uint64_t Allocations() const { return host.AllocationCount() + usb.AllocationCount(); }
};

void WholePath(benchmark::State& state, Bus bus, Cipher cipher) {
    Bench bench(bus, cipher);
    if (bench.context == nullptr) {
        state.SkipWithError("the card did not join the bench's network");
        return;
    }
    const sim::air::Bytes data(kEchoData, 0x5A);
    std::uint16_t sequence = 0;
    const std::uint64_t allocations = bench.Allocations();
    for (auto _ : state) {
        if (!bench.RoundTrip(data, ++sequence)) {
            state.SkipWithError("an echo request went unanswered");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kIpPacket));
    state.counters["allocations"] = static_cast<double>(bench.Allocations() - allocations);
}

BENCHMARK_CAPTURE(WholePath, PciPlain, Bus::kPci, Cipher::kNone)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholePath, PciWep, Bus::kPci, Cipher::kWep)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholePath, PciTkip, Bus::kPci, Cipher::kTkip)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholePath, UsbPlain, Bus::kUsb, Cipher::kNone)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholePath, UsbWep, Bus::kUsb, Cipher::kWep)->Unit(benchmark::kMicrosecond);

}  // namespace
