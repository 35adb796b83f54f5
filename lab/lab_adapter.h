// One adapter of a lab scenario: the simulated card on the bus, its radio on the air, its
// parameters in the registry and its framework adapter for the driver.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "lab/host_link.h"
#include "lab/scenario/scenario.h"
#include "lab/usb_card.h"
#include "lab/wpa_supplicant.h"
#include "platform/ndis/host.h"
#include "platform/usb/usb_stack.h"
#include "platform/win32/installed_adapters.h"
#include "sim/adapter/adapter.h"
#include "sim/air/ip_host.h"
#include "sim/air/owned_events.h"
#include "sim/radio/radio.h"

namespace sim::air {
class Medium;
}

namespace lab {

// Writes the scenario's parameters of an adapter over what its installation wrote.
void WriteParameters(vm::RegKey& key, const AdapterEntry& entry);

class LabAdapter {
  public:
    // Each card gets its own interrupt line from 10 upwards, and the driver takes lines up to 15.
    static constexpr std::size_t kMaxAdapters = 6;

    // `index` spreads the cards' ports, memory windows, interrupts and slots, and numbers the
    // adapter's installation on `platform`. An adapter on USB goes on a port of `usb`, which its
    // entry then needs.
    LabAdapter(vm::Machine& machine, ndis::FrameworkHost& host, sim::air::Medium& medium,
               const AdapterEntry& entry, int index, win32::Platform platform,
               usb::UsbStack* usb = nullptr);
    ~LabAdapter();

    const std::string& name() const { return entry_.name; }
    // The card in its slot (adapters on PCI, PC Card or ISA).
    sim::adapter::Adapter& card() { return *card_; }
    // The adapter on USB, or null.
    UsbCard* usb() { return usb_.get(); }
    sim::adapter::Chip& chip() { return usb_ ? usb_->model().chip() : card_->chip(); }
    ndis::Adapter* framework_adapter() { return adapter_; }
    // Where the installation put the adapter: its parameters key and its device for user mode.
    const win32::InstalledKeys& installed() const { return installed_; }
    // The adapter's supplicant, when the scenario gives it a WPA-PSK network.
    WpaSupplicant* supplicant() { return supplicant_.get(); }
    // The supplicant's place on the framework host, with it.
    HostLink* link() { return link_.get(); }
    const AdapterEntry& entry() const { return entry_; }
    NDIS_STATUS Start();
    void Stop();
    void Pull();
    // A USB adapter leaves its port (the framework learns of the surprise removal and halts it),
    // and comes back as a new device that the driver starts again.
    void Unplug();
    void Replug();
    // Pings `target` `count` times, one echo request a second after an ARP request, as `own_ip`;
    // requests and replies go on the timeline.
    void Ping(const sim::air::IpIdentity& target, const sim::air::Ipv4& own_ip, int count);
    // Sends a scripted query or set as a protocol would; the request, its status and a query's
    // answer go on the timeline.
    void Request(const EventEntry& request);
    // Told of each access to the adapter model that no correct host makes, also after a USB
    // adapter comes back as a new device.
    void OnModelFault(std::function<void(const std::string&)> hook);

  private:
    void SetUpUsb(sim::air::Medium& medium, int index, win32::Platform platform,
                  usb::UsbStack& usb);

    vm::Machine& machine_;
    ndis::FrameworkHost& host_;
    AdapterEntry entry_;
    std::unique_ptr<sim::adapter::Adapter> card_;
    std::unique_ptr<sim::RadioPort> port_;
    std::unique_ptr<UsbCard> usb_;
    win32::InstalledKeys installed_;
    ndis::Adapter* adapter_ = nullptr;
    bool started_ = false;
    // A removal under way: the driver's removal handlers sleep, and a plug-in due meanwhile
    // waits for them, as the system finishes one removal before it starts the device anew.
    bool unplugging_ = false;
    std::unique_ptr<HostLink> link_;
    std::unique_ptr<WpaSupplicant> supplicant_;
    sim::air::OwnedEvents events_;
};

}  // namespace lab
