/*
 * Builds the radio world of one scenario and plays its scripted events on it. Construction sets
 * levels and wires up access points, wired hosts and peers without starting them; BuildAir then
 * starts them, access points first. ScheduleEvents queues each scripted event on the machine's
 * scheduler, and each comes back through Apply, which changes the air itself or passes the event
 * to a callback of the lab. A capture is a tap on the medium that this class owns, so it has to
 * leave the medium before it is destroyed.
 */
#include "lab/scenario/air_world.h"

namespace lab {

using namespace sim::air;

AirWorld::AirWorld(vm::Machine& machine, const Scenario& scenario)
    : scenario_(scenario),
      medium_(std::make_unique<Medium>(machine.scheduler(), scenario.seed)),
      events_(machine.scheduler()) {
    // Levels are kept by name, so they can be set before any radio of that name is attached. An
    // entry without signal_dbm leaves the medium's own level in force.
    for (const auto& a : scenario_.adapters) {
        if (a.signal_dbm) medium_->SetTransmitLevel(a.name, *a.signal_dbm);
    }
    for (const auto& item : scenario_.access_points) {
        if (item.signal_dbm) medium_->SetTransmitLevel(item.config.name, *item.signal_dbm);
        auto ap = std::make_unique<AccessPoint>(*medium_, item.config);
        if (item.wired_host) {
            // Hosts live on the heap, so the reference given to ConnectWired stays valid as hosts_
            // grows. hosts_ is also declared before aps_ and so outlives the access points.
            hosts_.push_back(
                std::make_unique<WiredHost>(item.wired_host->name, item.wired_host->identity));
            ap->ConnectWired(*hosts_.back());
        }
        aps_.push_back(std::move(ap));
    }
    for (const auto& item : scenario_.peers) {
        if (item.signal_dbm) medium_->SetTransmitLevel(item.config.name, *item.signal_dbm);
        peers_.push_back(std::make_unique<AdhocPeer>(*medium_, item.config));
    }
    for (const auto& link : scenario_.links) medium_->SetLink(link.a, link.b, link.levels);
}

AirWorld::~AirWorld() {
    // Queued events hold `this`, so none may remain once the members start to go.
    events_.CancelAll();
    if (capture_) medium_->RemoveTap(capture_.get());
}

AccessPoint* AirWorld::FindAccessPoint(std::string_view name) {
    for (auto& ap : aps_) {
        if (ap->name() == name) return ap.get();
    }
    return nullptr;
}

AdhocPeer* AirWorld::FindPeer(std::string_view name) {
    for (auto& p : peers_) {
        if (p->name() == name) return p.get();
    }
    return nullptr;
}

WiredHost* AirWorld::FindWiredHost(std::string_view name) {
    for (auto& h : hosts_) {
        if (h->name() == name) return h.get();
    }
    return nullptr;
}

bool AirWorld::StartCapture(const std::string& path, std::string* error) {
    // An earlier capture ends even if the new file then fails to open, so there is at most one
    // tap.
    StopCapture();
    capture_ = PcapWriter::Open(path, error);
    if (!capture_) return false;
    medium_->AddTap(capture_.get());
    return true;
}

void AirWorld::StopCapture() {
    if (!capture_) return;
    medium_->RemoveTap(capture_.get());
    // The count goes with the writer, so it is saved first for CapturedFrames to report
    // afterwards.
    captured_ = capture_->FramesWritten();
    capture_.reset();
}

void AirWorld::ScheduleEvents(std::function<void(const std::string&)> pull_card,
                              std::function<void(const EventEntry&)> ping,
                              std::function<void(const EventEntry&)> request,
                              std::function<void(const EventEntry&)> plug) {
    pull_card_ = std::move(pull_card);
    ping_ = std::move(ping);
    request_ = std::move(request);
    plug_ = std::move(plug);
    // Event times are absolute, while After takes a delay: at time 300, an event at 1000 waits 700
    // and one at 200 runs with delay 0.
    const vm::Nanoseconds now = events_.scheduler().Now();
    for (const auto& event : scenario_.events) {
        // What a protocol or the framework does (pings, requests, a USB adapter's removal and
        // return) waits until no driver handler runs; the air and a card's slot change at once.
        const bool outside_drivers =
            event.action == EventAction::kPing || event.action == EventAction::kQuery ||
            event.action == EventAction::kSet || event.action == EventAction::kUnplug ||
            event.action == EventAction::kReplug;
        events_.After(
            event.at > now ? event.at - now : 0, [this, event] { Apply(event); },
            outside_drivers ? vm::EventKind::Dispatch : vm::EventKind::Device);
    }
}

// Runs at the event's virtual time. An event whose callback was left empty is passed over.
void AirWorld::Apply(const EventEntry& event) {
    switch (event.action) {
        case EventAction::kOutOfRange:
        case EventAction::kInRange: {
            const bool in = event.action == EventAction::kInRange;
            // Without a second name the whole radio moves in or out of range; with one, just the
            // link between the two.
            if (event.other.empty()) {
                medium_->SetRadioInRange(event.radio, in);
            } else {
                medium_->SetLinkInRange(event.radio, event.other, in);
            }
            break;
        }
        case EventAction::kPullCard:
            if (pull_card_) pull_card_(event.radio);
            break;
        case EventAction::kPing:
            if (ping_) ping_(event);
            break;
        case EventAction::kQuery:
        case EventAction::kSet:
            if (request_) request_(event);
            break;
        case EventAction::kUnplug:
        case EventAction::kReplug:
            if (plug_) plug_(event);
            break;
        case EventAction::kBadMic: {
            AccessPoint* ap = FindAccessPoint(event.radio);
            const AdapterEntry* to = scenario_.FindAdapter(event.other);
            // Needs an access point as the sender and an adapter of the scenario as the target; if
            // either name is unknown, nothing is sent.
            if (ap != nullptr && to != nullptr) ap->SendWithBadMic(to->address);
            break;
        }
    }
}

std::unique_ptr<AirWorld> BuildAir(vm::Machine& machine, const Scenario& scenario) {
    // The constructor has set every link level by the time the first station starts.
    auto world = std::make_unique<AirWorld>(machine, scenario);
    for (const auto& ap : world->access_points()) ap->Start();
    for (const auto& peer : world->peers()) peer->Start();
    return world;
}

}  // namespace lab
