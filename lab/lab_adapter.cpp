/*
 * Builds one simulated card, installs it in the machine's registry and drives it through the
 * framework host. The constructor makes the card and its registry keys first, because the
 * framework adapter's configuration is derived from both. Start initializes the driver, opens the
 * packet filter and, for an entry with a network, puts the link and the supplicant on top; Stop
 * removes those two before it halts the driver. Ping and Request do nothing unless the adapter is
 * started, and report on the machine's timeline. USB adapters leave the common path early in the
 * constructor and in Pull.
 */
#include "lab/lab_adapter.h"

#include <algorithm>

#include "core/adapter_context.h"
#include "core/requests/oids.h"
#include "lab/card_setup.h"
#include "platform/ndis/host_adapter.h"
#include "sim/air/medium.h"

namespace lab {

namespace {

// A string other than "pci" or "isa" counts as a PC Card, so an unknown bus name is not reported
// here. The constructor handles "usb" before it calls this.
sim::adapter::BusType BusOf(const std::string& bus) {
    if (bus == "pci") return sim::adapter::BusType::kPci;
    if (bus == "isa") return sim::adapter::BusType::kIsa;
    return sim::adapter::BusType::kPcCard;
}

// Station firmware is the fallback for each string but "none" and "primary", the empty one
// included.
sim::adapter::FirmwareState FirmwareOf(const std::string& state) {
    if (state == "none") return sim::adapter::FirmwareState::kNone;
    if (state == "primary") return sim::adapter::FirmwareState::kPrimary;
    return sim::adapter::FirmwareState::kStation;
}

// The installation's description of a card, which applications filter adapters by.
const char* DescriptionOf(sim::adapter::BusType bus) {
    switch (bus) {
        case sim::adapter::BusType::kPci:
            return "Velor 802.11b PCI Adapter";
        case sim::adapter::BusType::kIsa:
            return "Velor 802.11b ISA Adapter";
        default:
            return "Velor 802.11b PC Card";
    }
}

}  // namespace

// A number becomes a DWORD value. Anything else has to be a string, since std::get throws when the
// variant holds another type.
void WriteParameters(vm::RegKey& key, const AdapterEntry& entry) {
    for (const auto& [keyword, value] : entry.parameters) {
        if (const auto* number = std::get_if<std::uint32_t>(&value)) {
            key.SetValue(keyword, vm::RegValue::Dword(*number));
        } else {
            key.SetValue(keyword, vm::RegValue::StringUtf8(std::get<std::string>(value)));
        }
    }
}

LabAdapter::LabAdapter(vm::Machine& machine, ndis::FrameworkHost& host, sim::air::Medium& medium,
                       const AdapterEntry& entry, int index, win32::Platform platform,
                       usb::UsbStack* usb)
    : machine_(machine), host_(host), entry_(entry), events_(machine.scheduler()) {
    // This path skips the rest of the constructor, where card_ and port_ are made, so code shared
    // by both kinds of adapter has to test usb_ before it touches card_, as chip() does.
    if (entry.bus == "usb") {
        SetUpUsb(medium, index, platform, *usb);
        return;
    }
    sim::adapter::AdapterOptions o;
    o.bus = BusOf(entry.bus);
    // Ports, attribute memory, interrupts and slots step upwards with the index, the memory window
    // downwards. Index 2 gets port 0x380, memory 0xFEBEE000, attribute memory 0xD8000, interrupt
    // 12 and slot 5.
    o.io_base = 0x300 + 0x40u * static_cast<unsigned>(index);
    o.memory_base = 0xFEBF0000u - 0x1000u * static_cast<unsigned>(index);
    o.attribute_base = 0xD4000 + 0x2000u * static_cast<unsigned>(index);
    o.interrupt = 10 + static_cast<std::uint32_t>(index);
    o.slot = 3 + static_cast<std::uint32_t>(index);
    o.chip.mac = entry.address;
    // Zero in the entry means that the scenario names no platform, and the chip model's own
    // default stays.
    o.chip.platform_id = entry.platform_id != 0 ? entry.platform_id : o.chip.platform_id;
    o.chip.power_on = FirmwareOf(entry.firmware);
    card_ = std::make_unique<sim::adapter::Adapter>(machine, o);
    // The trace holds its own copy of the name but only a reference to the machine, which
    // therefore has to outlive the card.
    card_->chip().SetTrace([&machine, source = entry.name + " card"](const std::string& text) {
        machine.timeline().Add(source, text);
    });
    port_ = medium.Attach(entry.name, card_->listener(), 1);
    card_->AttachRadio(port_.get());

    // The adapter installed as Windows holds it, so that programs find it; its installation writes
    // the card's bus parameters, and the scenario may override any parameter.
    win32::InstalledAdapter installation;
    // The instance counts from 0, the service and the GUID from 1: index 1 gives instance "0001",
    // service "airpci2" and a GUID ending in 000000000002.
    installation.instance = vm::Printf("%04d", index);
    installation.description = DescriptionOf(o.bus);
    installation.service = "airpci" + std::to_string(index + 1);
    installation.guid = vm::Printf("{5645c000-0000-4000-8000-%012d}", index + 1);
    installed_ = win32::InstallAdapter(machine.registry(), platform, installation);
    vm::RegKey* key = machine.registry().Create(installed_.parameters_key);
    WriteBusParameters(*key, o);
    WriteParameters(*key, entry);

    ndis::AdapterConfig config = AdapterFromParameters(entry.name, *card_);
    config.registry_key = installed_.parameters_key;
    config.device_name = installed_.device_name;
    config.adapter_name = installed_.adapter_name;
    adapter_ = host.CreateAdapter(config);
}

LabAdapter::~LabAdapter() = default;

// The filter 0x0B is the sum of directed (1), multicast (2) and broadcast (8), passed as a 32-bit
// little-endian number. When initialization fails, started_ stays false, no supplicant is made and
// the caller gets the driver's status.
NDIS_STATUS LabAdapter::Start() {
    const NDIS_STATUS status = host_.Initialize(adapter_);
    started_ = status == NDIS_STATUS_SUCCESS;
    // The lab plays the protocol bound to the adapter: once bound, a protocol asks for directed,
    // multicast and broadcast frames through the packet filter.
    if (started_) host_.Set(adapter_, core::OID_GEN_CURRENT_PACKET_FILTER, {0x0B, 0, 0, 0});
    // The supplicant is built on a reference to the link, so the link comes first. Attach precedes
    // the supplicant's Start so that whatever Start sets off lands behind the link's cursors and
    // is delivered.
    if (started_ && entry_.supplicant) {
        link_ = std::make_unique<HostLink>(host_, adapter_);
        SupplicantConfig config;
        config.ssid = entry_.supplicant->ssid;
        config.passphrase = entry_.supplicant->passphrase;
        supplicant_ = std::make_unique<WpaSupplicant>(
            machine_.scheduler(), *link_, config,
            [this, source = entry_.name + " supplicant"](const std::string& text) {
                machine_.timeline().Add(source, text);
            });
        link_->Attach(*supplicant_);
        supplicant_->Start();
    }
    return status;
}

// Teardown runs against the order of Start: the supplicant uses the link, and the link uses the
// adapter. Clearing started_ makes a second Stop skip the halt.
void LabAdapter::Stop() {
    supplicant_.reset();
    link_.reset();
    if (started_) host_.Halt(adapter_);
    started_ = false;
}

// The ARP request goes out at once and the echo requests follow after 1, 2 and so on up to `count`
// seconds. A count of 0 sends the ARP request alone.
void LabAdapter::Ping(const sim::air::IpIdentity& target, const sim::air::Ipv4& own_ip, int count) {
    if (!started_) return;
    auto* context = static_cast<core::AdapterContext*>(adapter_->context());
    // A protocol bound again after a restart sets its filter again before it sends.
    if (context->datapath.packet_filter == 0)
        host_.Set(adapter_, core::OID_GEN_CURRENT_PACKET_FILTER, {0x0B, 0, 0, 0});
    sim::air::IpIdentity self{{}, own_ip};
    // The sender's address comes from the driver's context, so the frames carry the address the
    // driver uses now, which may differ from the one in the scenario entry.
    std::copy_n(context->connection.current_address, 6, self.mac.begin());
    const std::string to = vm::Printf("%u.%u.%u.%u", unsigned{target.ip[0]}, unsigned{target.ip[1]},
                                      unsigned{target.ip[2]}, unsigned{target.ip[3]});
    host_.Send(adapter_, {sim::air::BuildEthernet(sim::air::ArpRequest(self, target.ip))});
    // The pinging program's sends reach the driver as the framework passes them, never inside
    // one of its handlers: as dispatch events.
    for (int n = 1; n <= count; ++n) {
        const auto sequence = static_cast<std::uint16_t>(n);
        // The event captures the identities and the text by value because it fires long after Ping
        // has returned.
        events_.After(
            static_cast<vm::Nanoseconds>(n) * vm::kSecond,
            [this, self, target, to, sequence] {
                // The count is taken before the send, so a reply that arrives while Send is still
                // running is found, and older frames are left out of the search.
                const std::size_t seen = adapter_->received().size();
                sim::air::Bytes data(32);
                for (std::size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<std::uint8_t>(i);
                const ndis::SendTicket* ticket =
                    host_.Send(adapter_, {sim::air::BuildEthernet(sim::air::EchoRequest(
                                             self, target.mac, target.ip, 0x1AB, sequence, data))});
                // A send the framework or the driver refused at once never went out.
                const bool refused =
                    ticket != nullptr && ticket->completed && ticket->status != NDIS_STATUS_SUCCESS;
                machine_.timeline().Add(
                    entry_.name,
                    refused
                        ? vm::Printf("ping %s: echo request %u not sent (%s)", to.c_str(),
                                     unsigned{sequence}, NdisStatusName(ticket->status))
                        : vm::Printf("ping %s: echo request %u", to.c_str(), unsigned{sequence}));
                // The answer is looked for half a second later: request 1 leaves at 1 s and is
                // judged at 1.5 s, before request 2 leaves at 2 s. A refused request is judged
                // too, so its "not sent" line is followed by a "no reply" line.
                events_.After(500 * vm::kMillisecond, [this, to, sequence, seen] {
                    bool answered = false;
                    const auto& received = adapter_->received();
                    for (std::size_t i = seen; i < received.size() && !answered; ++i) {
                        const auto frame = sim::air::ParseEthernet(received[i].bytes);
                        const auto reply = frame ? sim::air::ParseEchoReply(*frame) : std::nullopt;
                        // A frame that does not parse as an echo reply, or has another sequence
                        // number, leaves this false and the scan goes on; the first match ends it.
                        answered = reply && reply->sequence == sequence;
                    }
                    machine_.timeline().Add(
                        entry_.name,
                        vm::Printf(answered ? "ping %s: echo reply %u" : "ping %s: no reply to %u",
                                   to.c_str(), unsigned{sequence}));
                });
            },
            vm::EventKind::Dispatch);
    }
}

// Sets and queries share the path up to the status line. Only a successful query goes on to have
// its answer described.
void LabAdapter::Request(const EventEntry& request) {
    if (!started_) return;
    const bool set = request.action == EventAction::kSet;
    std::string shown = request.oid_name;
    const std::string value = DescribeValue(request.value);
    if (!value.empty()) shown += " " + value;
    ndis::RequestResult result;
    if (set) {
        std::vector<std::uint8_t> buffer;
        std::string error;  // the scenario's values were checked when it was loaded
        EncodeSetValue(request.oid, request.value, request.key_index, buffer, error);
        result = host_.Set(adapter_, request.oid, std::move(buffer));
    } else {
        result = host_.Query(adapter_, request.oid, request.length);
    }
    machine_.timeline().Add(entry_.name, vm::Printf("%s %s: %s", set ? "set" : "query",
                                                    shown.c_str(), NdisStatusName(result.status)));
    // With either of these statuses the driver also reports the size it wanted, which gets a line
    // of its own.
    if (result.status == NDIS_STATUS_BUFFER_TOO_SHORT ||
        result.status == NDIS_STATUS_INVALID_LENGTH) {
        machine_.timeline().Add(
            entry_.name,
            vm::Printf("  needs %u bytes", static_cast<unsigned>(result.bytes_needed)));
    }
    if (set || result.status != NDIS_STATUS_SUCCESS) return;
    // The buffer is cut to what the driver says it wrote: 6 bytes done in a 64-byte buffer leaves
    // 6 to describe. The minimum keeps a reported count larger than the buffer from growing it
    // with zeros.
    result.buffer.resize(std::min<std::size_t>(result.bytes_done, result.buffer.size()));
    for (const std::string& line : DescribeAnswer(request.oid, result.buffer))
        machine_.timeline().Add(entry_.name, "  " + line);
}

// For a card in a slot the hook is a single member of the chip model, so a later call replaces the
// earlier hook.
void LabAdapter::OnModelFault(std::function<void(const std::string&)> hook) {
    if (usb_) {
        usb_->OnModelFault(std::move(hook));
    } else {
        card_->chip().anomalies().on_fault = std::move(hook);
    }
}

// Pulling a card from its slot changes just the card model. The framework host is not told here
// and started_ stays set, so Ping and Request still reach the driver afterwards.
void LabAdapter::Pull() {
    if (usb_) {
        Unplug();
        return;
    }
    machine_.timeline().Add(entry_.name + " card", "pulled out of its slot");
    card_->Pull();
}

}  // namespace lab
