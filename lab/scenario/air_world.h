// The air of a scenario, built on a machine: the medium, its access points (with their wired
// hosts) and ad hoc peers, the link levels, the scripted range events, and the capture.
// The lab attaches each adapter's radio to medium() under the adapter's name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lab/scenario/scenario.h"
#include "platform/machine/machine.h"
#include "sim/air/access_point.h"
#include "sim/air/adhoc_peer.h"
#include "sim/air/capture.h"
#include "sim/air/medium.h"
#include "sim/air/owned_events.h"
#include "sim/air/wired_host.h"

namespace lab {

class AirWorld {
  public:
    AirWorld(vm::Machine& machine, const Scenario& scenario);
    ~AirWorld();
    AirWorld(const AirWorld&) = delete;
    AirWorld& operator=(const AirWorld&) = delete;

    sim::air::Medium& medium() { return *medium_; }
    const Scenario& scenario() const { return scenario_; }

    sim::air::AccessPoint* FindAccessPoint(std::string_view name);
    sim::air::AdhocPeer* FindPeer(std::string_view name);
    sim::air::WiredHost* FindWiredHost(std::string_view name);
    const std::vector<std::unique_ptr<sim::air::AccessPoint>>& access_points() const {
        return aps_;
    }
    const std::vector<std::unique_ptr<sim::air::AdhocPeer>>& peers() const { return peers_; }

    // Writes every frame on the air to `path` from now on; false and a reason when it cannot.
    bool StartCapture(const std::string& path, std::string* error);
    void StopCapture();
    std::size_t CapturedFrames() const { return capture_ ? capture_->FramesWritten() : captured_; }

    // Schedules the scenario's events at their virtual times (from time 0 of the machine).
    // Range events act on the medium; pulling a card, pinging, information requests and
    // unplugging or plugging in a USB adapter are the lab's, through `pull_card`, `ping`,
    // `request` and `plug`.
    void ScheduleEvents(std::function<void(const std::string& adapter)> pull_card = {},
                        std::function<void(const EventEntry& ping)> ping = {},
                        std::function<void(const EventEntry& request)> request = {},
                        std::function<void(const EventEntry& plug)> plug = {});

  private:
    void Apply(const EventEntry& event);

    Scenario scenario_;
    std::unique_ptr<sim::air::PcapWriter> capture_;
    std::size_t captured_ = 0;
    std::unique_ptr<sim::air::Medium> medium_;
    std::vector<std::unique_ptr<sim::air::WiredHost>> hosts_;
    std::vector<std::unique_ptr<sim::air::AccessPoint>> aps_;
    std::vector<std::unique_ptr<sim::air::AdhocPeer>> peers_;
    sim::air::OwnedEvents events_;
    std::function<void(const std::string&)> pull_card_;
    std::function<void(const EventEntry&)> ping_;
    std::function<void(const EventEntry&)> request_;
    std::function<void(const EventEntry&)> plug_;
};

// Builds and starts the air of `scenario` (access points beaconing, peers joining or creating).
std::unique_ptr<AirWorld> BuildAir(vm::Machine& machine, const Scenario& scenario);

}  // namespace lab
