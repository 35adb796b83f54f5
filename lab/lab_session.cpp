#include "lab/lab_session.h"

#include <algorithm>

#include "PCIDriver/airpci.h"
#include "USBDriver/airusb.h"
#include "sim/air/ip_host.h"
#include "sim/air/wired_host.h"

namespace lab {

Session::Session(std::FILE* out) : out_(out) {
    // Subkeys in name order, as the NT registry keeps them in practice: a scenario's first
    // adapter is the one a person there sees first.
    system_.SetEnumerationSeed(0);
    machine_.timeline().SetSink([this](const vm::TimelineEntry& e) {
        std::fprintf(out_, "%s\n", vm::Timeline::Format(e).c_str());
    });
}

Session::~Session() {
    for (auto& a : adapters_) a->Stop();
    // Accesses no correct host makes are a fault of the driver under test: say so loudly.
    for (auto& a : adapters_) {
        const sim::adapter::Anomalies& seen = a->chip().anomalies();
        if (seen.Total() != 0)
            std::fprintf(out_, "%s: host fault: %s\n", a->name().c_str(), seen.Describe().c_str());
    }
    for (const std::string& fault : usb_.Faults())
        std::fprintf(out_, "usb: host fault: %s\n", fault.c_str());
    if (world_) world_->StopCapture();
    machine_.timeline().SetSink(nullptr);
}

LabAdapter* Session::FindAdapter(const std::string& name) {
    for (auto& a : adapters_) {
        if (a->name() == name) return a.get();
    }
    return nullptr;
}

bool Session::Load(const Options& options, std::string& error) {
    const bool builtin = options.scenario.empty() || options.scenario == "default";
    ScenarioResult loaded = builtin ? LoadDefaultScenario() : LoadScenarioFile(options.scenario);
    if (!loaded) {
        error = loaded.error;
        return false;
    }
    const Scenario& scenario = *loaded.scenario;
    steps_ = scenario.steps;
    if (scenario.adapters.empty() && scenario.access_points.empty() && scenario.peers.empty()) {
        error = scenario.source +
                ": the scenario puts nothing on the air (no adapter, access point or peer)";
        return false;
    }
    if (scenario.adapters.size() > LabAdapter::kMaxAdapters) {
        error = scenario.source + ": the lab has interrupt lines for at most " +
                std::to_string(LabAdapter::kMaxAdapters) + " adapters, and the scenario has " +
                std::to_string(scenario.adapters.size());
        return false;
    }
    world_ = BuildAir(machine_, scenario);
    for (const auto& ap : world_->access_points()) {
        ap->SetTrace([this, source = "ap " + ap->name()](const std::string& text) {
            machine_.timeline().Add(source, text);
        });
    }
    if (!options.capture_path.empty() && !world_->StartCapture(options.capture_path, &error))
        return false;
    if (options.seconds > 0) {
        length_ = static_cast<vm::Nanoseconds>(options.seconds * 1e9);
        length_given_ = true;
    }
    machine_.timeline().Add("lab",
                            "scenario " + (builtin ? std::string("default") : scenario.source));

    const auto on_usb = [](const AdapterEntry& a) { return a.bus == "usb"; };
    if (!std::all_of(scenario.adapters.begin(), scenario.adapters.end(), on_usb)) {
        host_.LoadDriver("airpci", airpci::DriverEntry,
                         "HKLM\\System\\CurrentControlSet\\Services\\airpci");
    }
    if (std::any_of(scenario.adapters.begin(), scenario.adapters.end(), on_usb)) {
        host_.LoadDriver("airusb", airusb::DriverEntry,
                         "HKLM\\System\\CurrentControlSet\\Services\\airusb");
    }
    int index = 0;
    for (const AdapterEntry& entry : scenario.adapters) {
        adapters_.push_back(std::make_unique<LabAdapter>(machine_, host_, world_->medium(), entry,
                                                         index++, system_.platform(), &usb_));
    }
    world_->ScheduleEvents(
        [this](const std::string& name) {
            if (LabAdapter* a = FindAdapter(name)) a->Pull();
        },
        [this](const EventEntry& ping) {
            LabAdapter* a = FindAdapter(ping.radio);
            const sim::air::WiredHost* target = world_->FindWiredHost(ping.host);
            const auto own = sim::air::ParseIpv4(ping.ip);
            if (a != nullptr && target != nullptr && own)
                a->Ping(target->identity(), *own, ping.count);
        },
        [this](const EventEntry& request) {
            if (LabAdapter* a = FindAdapter(request.radio)) a->Request(request);
        },
        [this](const EventEntry& plug) {
            LabAdapter* a = FindAdapter(plug.radio);
            if (a == nullptr) return;
            if (plug.action == EventAction::kUnplug) {
                a->Unplug();
            } else {
                a->Replug();
            }
        });
    return true;
}

void Session::Run() {
    Start();
    machine_.RunFor(length_);
    End();
}

void Session::Start() {
    for (auto& a : adapters_) a->Start();
}

void Session::End() {
    if (world_ && world_->CapturedFrames() > 0) {
        machine_.timeline().Add(
            "lab", vm::Printf("end of run, %zu frames captured", world_->CapturedFrames()));
    } else {
        machine_.timeline().Add("lab", "end of run");
    }
}

}  // namespace lab
