// The bench the received-frame fuzz targets post their buffers on: a PCI card with station
// firmware and airpci running on it, its radio on an air of its own.
#pragma once

#include <memory>

#include "PCIDriver/airpci.h"
#include "core/adapter_context.h"
#include "lab/lab_adapter.h"
#include "platform/ndis/host_adapter.h"
#include "sim/air/medium.h"

namespace fuzzbench {

struct Bench {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    sim::air::Medium medium{machine.scheduler()};
    std::unique_ptr<lab::LabAdapter> card;
    core::AdapterContext* context = nullptr;

    Bench() {
        host.LoadDriver("airpci", airpci::DriverEntry,
                        "HKLM\\System\\CurrentControlSet\\Services\\airpci");
        lab::AdapterEntry entry;
        entry.name = "airpci#1";
        entry.bus = "pci";
        entry.firmware = "station";
        card = std::make_unique<lab::LabAdapter>(machine, host, medium, entry, 0,
                                                 win32::Platform::Win2000);
        if (card->Start() == NDIS_STATUS_SUCCESS)
            context = static_cast<core::AdapterContext*>(card->framework_adapter()->context());
    }
    ~Bench() { card->Stop(); }

    // Forgets what the framework recorded, which only grows.
    void ClearRecords() {
        card->framework_adapter()->frames.clear();
        host.ClearRecords();
    }
};

// A frame longer than any the chip keeps cannot arrive.
constexpr std::size_t kMaxBuffer = 60 + 2400;
// A fresh bench now and then keeps a long run's memory flat.
constexpr unsigned kInputsPerBench = 4096;

// The bench for this input: the same one, or a fresh one every kInputsPerBench inputs.
inline Bench& BenchForInput() {
    static std::unique_ptr<Bench> bench;
    static unsigned inputs = 0;
    if (!bench || ++inputs % kInputsPerBench == 0) {
        bench.reset();
        bench = std::make_unique<Bench>();
    }
    return *bench;
}

}  // namespace fuzzbench
