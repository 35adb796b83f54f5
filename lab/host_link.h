// The lab supplicant's place on the framework host, as a protocol bound to one adapter: sets
// go to the driver's set handler, frames to its send path, and what the driver indicated
// (frames and status) is read back every millisecond, as the service wakes after the framework
// delivers it.
#pragma once

#include <list>

#include "lab/wpa_supplicant.h"
#include "platform/ndis/host.h"

namespace lab {

class HostLink : public DriverLink {
  public:
    HostLink(ndis::FrameworkHost& host, ndis::Adapter* adapter);

    std::uint32_t Set(std::uint32_t oid, const Bytes& data) override;
    void Send(const Bytes& ethernet, std::function<void()> sent) override;
    MacAddress OwnAddress() override;

    // Hands the supplicant what the driver indicates from now on.
    void Attach(WpaSupplicant& supplicant);
    // Hands over what is pending now and counts afresh, for the framework host's
    // ForgetHistory; the sends still waiting keep their tickets.
    void CatchUpAndForget();

  private:
    void Poll();
    void Deliver();

    ndis::FrameworkHost& host_;
    ndis::Adapter* adapter_;
    WpaSupplicant* supplicant_ = nullptr;
    sim::air::OwnedEvents events_;
    std::size_t frames_seen_ = 0;
    std::size_t records_seen_ = 0;
    struct Waiting {
        const ndis::SendTicket* ticket;
        std::function<void()> sent;
    };
    std::list<Waiting> sends_;
};

}  // namespace lab
