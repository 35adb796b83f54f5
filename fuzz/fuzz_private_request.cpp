// Private request buffers come from any application. Each input is a request code selector and
// the buffer: byte 0 picks the group (engineering, status, configuration, 802.11 mirrors), byte 1
// the code within it, the rest is the buffer the application sends, exactly that long. It goes
// the applications' road: the statistics I/O control on the adapter's device, which the framework
// delivers to the query handler (and the driver hands set codes on to its set handler).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "PCIDriver/airpci.h"
#include "lab/card_setup.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/host.h"
#include "platform/ndis/ntddndis.h"
#include "sim/adapter/adapter.h"

namespace {

constexpr char kDevice[] = "airpci1";

struct Bench {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    std::unique_ptr<sim::adapter::Adapter> card;
    ndis::Adapter* adapter = nullptr;
    std::unique_ptr<vm::DeviceFile> device;

    Bench() {
        host.LoadDriver("airpci", airpci::DriverEntry,
                        "HKLM\\System\\CurrentControlSet\\Services\\airpci");
        sim::adapter::AdapterOptions options;
        options.bus = sim::adapter::BusType::kPci;
        options.chip.aux_address_bits = 19;
        card = std::make_unique<sim::adapter::Adapter>(machine, options);
        lab::WriteBusParameters(*machine.registry().Create(lab::ParametersKey("airpci#1")),
                                card->options());
        ndis::AdapterConfig config = lab::AdapterFromParameters("airpci#1", *card);
        config.device_name = kDevice;
        adapter = host.CreateAdapter(config);
        if (host.Initialize(adapter) != NDIS_STATUS_SUCCESS) return;
        if (auto found = machine.devices().Find(kDevice)) device = found->Open();
    }
    ~Bench() {
        device.reset();
        if (adapter != nullptr && adapter->running) host.Halt(adapter);
    }
};

// A fresh bench now and then keeps a long run's memory flat and undoes what requests changed.
constexpr unsigned kInputsPerBench = 1024;

Bench& BenchForInput() {
    static std::unique_ptr<Bench> bench;
    static unsigned inputs = 0;
    if (!bench || ++inputs % kInputsPerBench == 0) {
        bench.reset();
        bench = std::make_unique<Bench>();
    }
    return *bench;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Bench& bench = BenchForInput();
    if (bench.device == nullptr) return 0;
    static constexpr NDIS_OID kGroups[4] = {0xFF010100, 0xFF020100, 0xFF030000, 0xFF030100};
    const NDIS_OID code = kGroups[data[0] & 3] | data[1];
    std::vector<std::uint8_t> input(4);
    le::Write32(input, 0, code);
    auto request = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS, input,
                                                   static_cast<std::uint32_t>(size - 2));
    request->output().assign(data + 2, data + size);
    bench.device->Control(request);
    bench.machine.RunUntil([&] { return request->completed(); }, vm::kSecond);
    bench.host.ClearRecords();
    return 0;
}
