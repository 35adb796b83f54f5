// The lab's adapters on USB: installed as airusb's, on a port of the machine's USB stack, and
// unplugged and plugged in again as scenario events say.
#include "lab/card_setup.h"
#include "lab/lab_adapter.h"
#include "platform/ndis/host_adapter.h"

namespace lab {

namespace {

sim::adapter::FirmwareState UsbFirmwareOf(const std::string& state) {
    // A USB adapter always boots a primary image of its own.
    return state == "station" ? sim::adapter::FirmwareState::kStation
                              : sim::adapter::FirmwareState::kPrimary;
}

}  // namespace

void LabAdapter::SetUpUsb(sim::air::Medium& medium, int index, win32::Platform platform,
                          usb::UsbStack& usb) {
    sim::adapter::UsbAdapterOptions o;
    o.chip.mac = entry_.address;
    o.chip.platform_id = entry_.platform_id != 0 ? entry_.platform_id : o.chip.platform_id;
    o.chip.power_on = UsbFirmwareOf(entry_.firmware);
    usb_ = std::make_unique<UsbCard>(machine_, usb, medium, entry_.name, o);

    win32::InstalledAdapter installation;
    installation.instance = vm::Printf("%04d", index);
    installation.description = "Velor 802.11b USB Adapter";
    installation.service = "airusb" + std::to_string(index + 1);
    installation.guid = vm::Printf("{5645c000-0000-4000-8000-%012d}", index + 1);
    installed_ = win32::InstallAdapter(machine_.registry(), platform, installation);
    WriteParameters(*machine_.registry().Create(installed_.parameters_key), entry_);

    ndis::AdapterConfig config;
    config.name = entry_.name;
    config.driver = "airusb";
    config.registry_key = installed_.parameters_key;
    config.device_name = installed_.device_name;
    config.adapter_name = installed_.adapter_name;
    config.physical_device = usb_->DeviceObject();
    adapter_ = host_.CreateAdapter(config);
}

void LabAdapter::Unplug() {
    if (!usb_ || !usb_->plugged()) return;
    usb_->Unplug();
    unplugging_ = true;
    // The framework hears of the removal from the bus and halts the adapter.
    if (started_) host_.PnPEvent(adapter_, NdisDevicePnPEventSurpriseRemoved);
    Stop();
    unplugging_ = false;
}

void LabAdapter::Replug() {
    if (!usb_ || usb_->plugged()) return;
    if (unplugging_) {
        events_.After(
            vm::kMillisecond, [this] { Replug(); }, vm::EventKind::Dispatch);
        return;
    }
    usb_->Replug();
    adapter_->config.physical_device = usb_->DeviceObject();
    Start();
}

}  // namespace lab
