// The bench the driver fuzz targets run on: a machine with either driver started on its card
// (airpci on PCI, airusb on a USB port), an access point on the air it can join, and the checks
// every input ends with. Each input gets a bench of its own, so nothing one input leaves behind
// (a wedged queue, a key, a parameter) reaches the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "PCIDriver/airpci.h"
#include "USBDriver/airusb.h"
#include "core/adapter_context.h"
#include "core/datapath/receive_descriptor.h"
#include "core/requests/oids.h"
#include "fuzz/hostile_usb_device.h"
#include "fuzz/reached.h"
#include "lab/lab_adapter.h"
#include "platform/machine/fault_book.h"
#include "platform/ndis/host_adapter.h"
#include "platform/usb/usb_stack.h"
#include "platform/win32/installed_adapters.h"
#include "sim/adapter/usb_adapter.h"
#include "sim/air/access_point.h"
#include "sim/air/medium.h"

namespace fuzzbench {

struct DriverBench {
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    usb::UsbStack stack{machine};
    sim::air::Medium medium{machine.scheduler()};
    sim::air::AccessPoint ap{medium, {}};
    // On PCI: the lab's card. On USB: the model behind a device that may lie, on a port.
    std::unique_ptr<lab::LabAdapter> card;
    std::unique_ptr<sim::adapter::UsbAdapter> usb_model;
    std::unique_ptr<sim::RadioPort> usb_radio;
    std::unique_ptr<HostileUsbDevice> usb_device;
    std::unique_ptr<usb::UsbPort> usb_port;
    ndis::Adapter* adapter = nullptr;
    core::AdapterContext* context = nullptr;
    bool removed = false;
    static constexpr char kRadio[] = "adapter";

    // `firmware` is what the card holds at power-on ("primary": the driver downloads the station
    // image while it starts). `usb_script` is how the USB device lies (empty: it never does).
    explicit DriverBench(bool usb, const char* firmware = "station",
                         std::span<const std::uint8_t> usb_script = {}) {
        ap.Start();
        lab::AdapterEntry entry;
        entry.name = kRadio;
        entry.firmware = firmware;
        if (usb) {
            host.LoadDriver("airusb", airusb::DriverEntry,
                            "HKLM\\System\\CurrentControlSet\\Services\\airusb");
            sim::adapter::UsbAdapterOptions o;
            o.chip.mac = entry.address;
            o.chip.power_on = entry.firmware == "station" ? sim::adapter::FirmwareState::kStation
                                                          : sim::adapter::FirmwareState::kPrimary;
            usb_model = std::make_unique<sim::adapter::UsbAdapter>(machine, o);
            usb_radio = medium.Attach(kRadio, usb_model->listener(), 1);
            usb_model->AttachRadio(usb_radio.get());
            usb_device = std::make_unique<HostileUsbDevice>(machine, *usb_model, usb_script);
            usb_port = std::make_unique<usb::UsbPort>(stack, usb_device.get());
            win32::InstalledAdapter installation;
            installation.description = "Velor 802.11b USB Adapter";
            installation.service = "airusb1";
            const win32::InstalledKeys keys =
                win32::InstallAdapter(machine.registry(), win32::Platform::Win2000, installation);
            // An adapter on its primary image gets the station image from the driver.
            if (entry.firmware != "station")
                machine.registry()
                    .Create(keys.parameters_key)
                    ->SetValue("LoadFirmware", vm::RegValue::Dword(1));
            ndis::AdapterConfig config;
            config.name = kRadio;
            config.driver = "airusb";
            config.registry_key = keys.parameters_key;
            config.device_name = keys.device_name;
            config.adapter_name = keys.adapter_name;
            config.physical_device = usb_port->DeviceObject();
            adapter = host.CreateAdapter(config);
        } else {
            host.LoadDriver("airpci", airpci::DriverEntry,
                            "HKLM\\System\\CurrentControlSet\\Services\\airpci");
            card = std::make_unique<lab::LabAdapter>(machine, host, medium, entry, 0,
                                                     win32::Platform::Win2000);
            adapter = card->framework_adapter();
        }
        if (host.Initialize(adapter) != NDIS_STATUS_SUCCESS) return;
        context = static_cast<core::AdapterContext*>(adapter->context());
        // As a protocol does once bound: directed, multicast and broadcast frames.
        host.Set(adapter, OID_GEN_CURRENT_PACKET_FILTER, {0x0B, 0, 0, 0});
    }
    ~DriverBench() {
        if (adapter != nullptr && adapter->running) host.Halt(adapter);
        Check();
        // What the I/O manager hands out is not the framework's to count: a request packet or
        // pool block airusb still holds once halted (or once its start failed) is a leak.
        if (usb_model && (stack.OutstandingIrps() != 0 || stack.OutstandingPool() != 0))
            Finding("airusb left request packets or pool blocks behind");
        ap.Stop();
    }
    DriverBench(const DriverBench&) = delete;
    DriverBench& operator=(const DriverBench&) = delete;

    sim::adapter::Chip& chip() { return usb_model ? usb_model->chip() : card->card().chip(); }
    bool running() const { return context != nullptr && adapter->running; }

    // A device that left its port: the framework hears of the surprise removal and halts.
    void NoticeRemoval() {
        if (removed || !usb_port || usb_port->Plugged()) return;
        removed = true;
        if (adapter->running) {
            host.PnPEvent(adapter, NdisDevicePnPEventSurpriseRemoved);
            host.Halt(adapter);
        }
    }

    // Fails the input on any rule of the framework, the I/O manager or the USB stack broken
    // (the machine's one fault book) or, with `check_chip`, any access the chip would not expect.
    // Inputs that command the chip themselves (engineering requests) or lie for it (a hostile
    // device) leave the chip's view out: the driver did as it was told.
    bool check_chip = true;
    void Check() {
        const std::vector<vm::FaultEntry>& faults = machine.faults().Entries();
        if (!faults.empty()) {
            for (const vm::FaultEntry& f : faults)
                std::fprintf(stderr, "host fault: %s: %s [%s]\n", f.source.c_str(), f.text.c_str(),
                             vm::FaultKindName(f.kind));
            Finding("the driver broke a rule of the framework or the USB stack");
        }
        const sim::adapter::Anomalies& anomalies = chip().anomalies();
        if (check_chip && anomalies.Total() != 0) Finding("chip: " + anomalies.Describe());
    }
};

// The longest receive buffer a chip hands over: the receive header and the largest body that
// crosses USB (the PCI bus layer must bound it by itself).
constexpr std::size_t kMaxReceiveBuffer = core::kReceiveHeaderBytes + 2436;

// A receive buffer as the chip posts it. On PCI the chip is trusted: it writes the body length
// of its receive header itself, so the buffer says what it holds, and the header
// is always whole. On USB the
// device is not, and its messages keep whatever length they claim.
inline std::vector<std::uint8_t> ReceiveBuffer(const DriverBench& bench, const std::uint8_t* data,
                                               std::size_t size) {
    std::vector<std::uint8_t> buffer(data, data + size);
    if (!bench.usb_model) {
        constexpr std::size_t kHeader = core::kReceiveHeaderBytes;
        if (buffer.size() < kHeader) buffer.resize(kHeader, 0);  // the header is always whole
        buffer[core::rx::kDataLength] = static_cast<std::uint8_t>(buffer.size() - kHeader);
        buffer[core::rx::kDataLength + 1] =
            static_cast<std::uint8_t>((buffer.size() - kHeader) >> 8);
    }
    return buffer;
}

// Whether the driver took every frame posted on `bench`'s chip through its receive path: none
// waits in the chip, and on USB none waits on the IN pipe.
inline bool FramesTaken(DriverBench& bench) {
    sim::adapter::Chip& chip = bench.chip();
    if (chip.RxQueued() != 0 || chip.RxFid() != 0) return false;
    return !bench.usb_model || bench.usb_model->usb().QueuedIn() == 0;
}

}  // namespace fuzzbench
