// A host on the wire behind an access point. It answers ARP and ICMP echo and keeps what it
// received, so tests can see traffic that crossed the bridge.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/air/ip_host.h"

namespace sim::air {

class WiredHost {
  public:
    WiredHost(std::string name, IpIdentity identity)
        : name_(std::move(name)), identity_(identity) {}

    const std::string& name() const { return name_; }
    const IpIdentity& identity() const { return identity_; }

    // Where the host's frames go (the access point's bridge).
    void ConnectTo(std::function<void(const EthernetFrame&)> wire) { wire_ = std::move(wire); }
    // A frame from the wire.
    void Receive(const EthernetFrame& frame);
    // A real network stands in for the host: every frame from the wire goes to `sink` as it is,
    // and the host answers nothing. An empty sink puts the host back.
    void Divert(std::function<void(const EthernetFrame&)> sink) { divert_ = std::move(sink); }
    void Send(const EthernetFrame& frame);

    const std::vector<EthernetFrame>& received() const { return received_; }
    std::uint64_t EchoReplies() const { return echo_replies_; }
    std::uint64_t ArpReplies() const { return arp_replies_; }

  private:
    std::string name_;
    IpIdentity identity_;
    std::function<void(const EthernetFrame&)> wire_;
    std::function<void(const EthernetFrame&)> divert_;
    std::vector<EthernetFrame> received_;
    std::uint64_t echo_replies_ = 0;
    std::uint64_t arp_replies_ = 0;
};

}  // namespace sim::air
