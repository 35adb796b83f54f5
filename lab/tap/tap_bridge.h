// The lab's TAP mode: Linux network stacks on both ends of the simulated air. The scenario's
// first adapter appears as a TAP interface in a namespace made for the station (frames the
// kernel sends there are sends to the driver, the driver's receive indications are frames to
// the kernel), and the wired side of the access points as a TAP in a second namespace, in place
// of their modelled wired hosts. The machine runs paced to the wall clock.
#pragma once

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab_session.h"
#include "lab/tap/net_namespace.h"

namespace lab {

class TapBridge {
  public:
    // Makes namespaces NAME-sta and NAME-wired with their TAPs (both called velor0) and
    // addresses: each wired host's address on the wired side, the next address up in the same
    // /24 on the station's. Nothing and a reason when it cannot.
    static std::unique_ptr<TapBridge> Open(Session& session, const std::string& name,
                                           std::string& error);
    ~TapBridge();
    TapBridge(const TapBridge&) = delete;
    TapBridge& operator=(const TapBridge&) = delete;

    enum class Ending { kLength, kInterrupted, kTapGone };
    // Runs the started session in real time until `length` of virtual time (0: no end) has
    // passed, `stop` is set (by a signal), or a TAP disappears.
    Ending Run(vm::Nanoseconds length, const volatile std::sig_atomic_t& stop);

    struct Counters {
        std::uint64_t to_driver = 0, from_driver = 0;  // station side
        std::uint64_t to_air = 0, to_wire = 0;         // wired side
        std::uint64_t runts = 0;                       // frames shorter than a header, dropped
    };
    const Counters& counters() const { return counters_; }

  private:
    explicit TapBridge(Session& session) : session_(session) {}
    bool Pump();  // false when a TAP is gone
    bool FromStation();
    bool FromWire();
    bool ToStation();
    bool Write(int fd, const std::vector<std::uint8_t>& frame);
    void Trim();

    Session& session_;
    LabAdapter* adapter_ = nullptr;
    std::unique_ptr<NetNamespace> station_ns_, wired_ns_;
    int station_fd_ = -1, wired_fd_ = -1;
    std::vector<sim::air::WiredHost*> hosts_;
    std::deque<const ndis::SendTicket*> in_flight_;
    std::size_t delivered_ = 0;
    std::deque<std::vector<std::uint8_t>> to_wire_;
    Counters counters_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
};

}  // namespace lab
