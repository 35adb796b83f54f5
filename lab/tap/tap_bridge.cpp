#include "lab/tap/tap_bridge.h"

#include <unistd.h>

#include <cerrno>

#include "lab/real_time.h"
#include "platform/ndis/host_adapter.h"
#include "sim/air/medium.h"

namespace lab {

namespace {

constexpr const char* kInterface = "velor0";
constexpr ULONG kOidPacketFilter = 0x0001010E;
constexpr std::uint8_t kDirectedMulticastBroadcast = 0x0B;
constexpr std::size_t kHeaderBytes = 14;
// Sends handed to the driver and not yet completed: enough to keep the air busy, few enough
// that the kernel's own queue, not the driver's, holds the rest (and TCP sees the air's pace).
constexpr std::size_t kMaxInFlight = 8;
// Frames waiting for the air before the wired side is read no further.
constexpr std::size_t kMaxOnAir = 16;
// Indicated frames and sends kept before the framework host forgets them.
constexpr std::size_t kTrimAt = 4096;

std::string Address(const sim::air::Ipv4& ip, int add) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string((ip[3] + add) & 0xFF) + "/24";
}

}  // namespace

std::unique_ptr<TapBridge> TapBridge::Open(Session& session, const std::string& name,
                                           std::string& error) {
    AirWorld* world = session.world();
    const Scenario& scenario = world->scenario();
    std::unique_ptr<TapBridge> bridge(new TapBridge(session));
    if (!scenario.adapters.empty())
        bridge->adapter_ = session.FindAdapter(scenario.adapters.front().name);
    for (const auto& ap : scenario.access_points) {
        if (ap.wired_host) bridge->hosts_.push_back(world->FindWiredHost(ap.wired_host->name));
    }
    if (bridge->adapter_ == nullptr || bridge->hosts_.empty()) {
        error = "--tap needs an adapter and an access point with a wired host in the scenario";
        return nullptr;
    }
    bridge->station_ns_ = NetNamespace::Create(name + "-sta", error);
    if (!bridge->station_ns_) return nullptr;
    bridge->wired_ns_ = NetNamespace::Create(name + "-wired", error);
    if (!bridge->wired_ns_) return nullptr;
    const AdapterEntry& entry = bridge->adapter_->entry();
    bridge->station_fd_ =
        bridge->station_ns_->OpenTap(kInterface, sim::air::FormatMac(entry.address), error);
    if (bridge->station_fd_ < 0) return nullptr;
    const sim::air::WiredHost* first = bridge->hosts_.front();
    bridge->wired_fd_ =
        bridge->wired_ns_->OpenTap(kInterface, sim::air::FormatMac(first->identity().mac), error);
    if (bridge->wired_fd_ < 0) return nullptr;
    std::string addresses;
    for (sim::air::WiredHost* host : bridge->hosts_) {
        const std::string wired = Address(host->identity().ip, 0);
        const std::string station = Address(host->identity().ip, 1);
        if (!bridge->wired_ns_->AddAddress(kInterface, wired, error) ||
            !bridge->station_ns_->AddAddress(kInterface, station, error))
            return nullptr;
        addresses += " " + station + " -> " + wired;
        host->Divert([raw = bridge.get()](const sim::air::EthernetFrame& frame) {
            raw->to_wire_.push_back(sim::air::BuildEthernet(frame));
        });
    }
    session.machine().timeline().Add("lab", "tap: " + entry.name + " is " + kInterface +
                                                " in namespace " + name + "-sta, the wired side " +
                                                kInterface + " in " + name + "-wired:" + addresses);
    return bridge;
}

TapBridge::~TapBridge() {
    for (sim::air::WiredHost* host : hosts_) host->Divert(nullptr);
    if (station_fd_ >= 0) close(station_fd_);
    if (wired_fd_ >= 0) close(wired_fd_);
}

TapBridge::Ending TapBridge::Run(vm::Nanoseconds length, const volatile std::sig_atomic_t& stop) {
    vm::Machine& machine = session_.machine();
    ndis::Adapter* adapter = adapter_->framework_adapter();
    // A protocol bound to the adapter asks for directed, multicast and broadcast frames.
    const auto set =
        session_.host().Set(adapter, kOidPacketFilter, {kDirectedMulticastBroadcast, 0, 0, 0});
    machine.timeline().Add("lab", vm::Printf("tap: packet filter set, status 0x%08X",
                                             static_cast<unsigned>(set.status)));
    delivered_ = adapter->received().size();
    const int watch[] = {station_fd_, wired_fd_};
    switch (RunInRealTime(
        machine, length, stop, [this] { return Pump(); }, watch)) {
        case RealTimeEnd::kLength:
            return Ending::kLength;
        case RealTimeEnd::kInterrupted:
            return Ending::kInterrupted;
        case RealTimeEnd::kPumpEnded:
            break;
    }
    return Ending::kTapGone;
}

bool TapBridge::Pump() {
    if (!ToStation() || !FromStation() || !FromWire()) return false;
    for (; !to_wire_.empty(); to_wire_.pop_front()) {
        if (!Write(wired_fd_, to_wire_.front())) return false;
        ++counters_.to_wire;
    }
    Trim();
    return true;
}

bool TapBridge::Write(int fd, const std::vector<std::uint8_t>& frame) {
    if (write(fd, frame.data(), frame.size()) >= 0) return true;
    // A full queue in the kernel drops the frame, as a busy wire would; a TAP that went away
    // ends the run.
    return errno == EAGAIN || errno == EINTR || errno == ENOBUFS || errno == EINVAL ||
           errno == EMSGSIZE;
}

bool TapBridge::ToStation() {
    const auto& frames = adapter_->framework_adapter()->received();
    for (; delivered_ < frames.size(); ++delivered_) {
        if (!Write(station_fd_, frames[delivered_].bytes)) return false;
        ++counters_.from_driver;
    }
    return true;
}

bool TapBridge::FromStation() {
    while (!in_flight_.empty() && in_flight_.front()->completed) in_flight_.pop_front();
    ndis::FrameworkHost& host = session_.host();
    ndis::Adapter* adapter = adapter_->framework_adapter();
    while (in_flight_.size() < kMaxInFlight) {
        const ssize_t n = read(station_fd_, buffer_.data(), buffer_.size());
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        if (static_cast<std::size_t>(n) < kHeaderBytes) {
            // The framework never hands a protocol's packet shorter than its header down.
            ++counters_.runts;
            continue;
        }
        // Every other size goes to the driver, which sends or refuses it as its send path does.
        const ndis::SendTicket* ticket =
            host.Send(adapter, {std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + n)});
        ++counters_.to_driver;
        if (ticket != nullptr && !ticket->completed) in_flight_.push_back(ticket);
    }
    return true;
}

bool TapBridge::FromWire() {
    sim::air::Medium& medium = session_.world()->medium();
    while (medium.FramesInFlight() < kMaxOnAir) {
        const ssize_t n = read(wired_fd_, buffer_.data(), buffer_.size());
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        const auto frame = sim::air::ParseEthernet(
            sim::air::ByteView(buffer_.data(), static_cast<std::size_t>(n)));
        if (!frame) {
            ++counters_.runts;
            continue;
        }
        // The wired segment is one switch: every access point hears what the kernel sends.
        for (sim::air::WiredHost* host : hosts_) host->Send(*frame);
        ++counters_.to_air;
    }
    return true;
}

void TapBridge::Trim() {
    ndis::Adapter* adapter = adapter_->framework_adapter();
    if (adapter->received().size() < kTrimAt && adapter->sends.size() < kTrimAt) return;
    // Everyone reading the framework host's history catches up first.
    if (HostLink* link = adapter_->link()) link->CatchUpAndForget();
    std::erase_if(in_flight_, [](const ndis::SendTicket* t) { return t->completed; });
    session_.host().ForgetHistory(adapter);
    delivered_ = 0;
}

}  // namespace lab
