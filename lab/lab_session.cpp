/*
 * Builds one lab run from the options, runs it in virtual time and gathers the faults it turned
 * up. Load has to succeed first: it makes the world, loads the drivers and creates the adapters
 * that Start and the scenario's events then act on. Events find their adapter by name, and a
 * card's fault goes both on the timeline and into the list that Faults merges with the other
 * sources. Finish stops everything once and adds the closing line, and Conclude relies on that
 * before it turns the faults into an exit status.
 */
#include "lab/lab_session.h"

#include <algorithm>

#include "PCIDriver/airpci.h"
#include "USBDriver/airusb.h"
#include "sim/air/ip_host.h"
#include "sim/air/wired_host.h"

namespace lab {

Session::Session(std::FILE* out) : out_(out) {
    machine_.timeline().SetSink([this](const vm::TimelineEntry& e) {
        std::fprintf(out_, "%s\n", vm::Timeline::Format(e).c_str());
    });
}

Session::~Session() {
    // Finish still writes to the timeline, so the sink is taken off only after it.
    Finish();
    machine_.timeline().SetSink(nullptr);
}

void Session::Finish() {
    if (finished_) return;
    // Set before the work, so that the destructor after Conclude neither stops the adapters again
    // nor repeats the fault line.
    finished_ = true;
    for (auto& a : adapters_) a->Stop();
    if (world_) world_->StopCapture();
    const std::vector<std::string> faults = Faults();
    if (faults.empty()) return;
    machine_.timeline().Add("lab", vm::Printf("%zu host fault(s) in this run, the first: %s",
                                              faults.size(), faults.front().c_str()));
}

std::vector<std::string> Session::Faults() {
    // Built afresh on each call and grouped by source, not by time; the timeline has the order in
    // which things happened.
    std::vector<std::string> faults = host_.FaultLog();
    faults.insert(faults.end(), model_faults_.begin(), model_faults_.end());
    for (const std::string& fault : usb_.Faults()) faults.push_back("usb: " + fault);
    const std::uint64_t levels = machine_.cpu().LevelFaults();
    if (levels != 0) {
        faults.push_back(vm::Printf("processor: %llu level change(s) the wrong way",
                                    static_cast<unsigned long long>(levels)));
    }
    return faults;
}

LabAdapter* Session::FindAdapter(const std::string& name) {
    // The first adapter of that name wins, and null means there is none; the event handlers in
    // Load check for it.
    for (auto& a : adapters_) {
        if (a->name() == name) return a.get();
    }
    return nullptr;
}

bool Session::Load(const Options& options, std::string& error) {
    // The bare word "default" always means the built-in scenario, so a file of exactly that name
    // needs a longer path, such as "./default".
    const bool builtin = options.scenario.empty() || options.scenario == "default";
    ScenarioResult loaded = builtin ? LoadDefaultScenario() : LoadScenarioFile(options.scenario);
    if (!loaded) {
        error = loaded.error;
        return false;
    }
    const Scenario& scenario = *loaded.scenario;
    // Copied, because the loaded scenario is a local that ends with this function.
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
    std::string whose;
    // The option wins over the scenario, and the scenario over the default; 0 or less counts as
    // not given. With 2.5 seconds the length is 2500000000 ns. `whose` tells CheckFits which
    // setting to name in its message.
    if (options.seconds > 0) {
        length_ = static_cast<vm::Nanoseconds>(options.seconds * 1e9);
        length_given_ = true;
        whose = vm::Printf("--seconds %g", options.seconds);
    } else if (scenario.length != 0) {
        length_ = scenario.length;
        whose = "the scenario's 'seconds' on line " + std::to_string(scenario.length_line);
    } else {
        length_ = kDefaultLength;
        whose = "the default: give the scenario 'seconds = N', or run it with --seconds N";
    }
    // A story cut short looks like a story that went wrong: refuse it. A TAP run without
    // --seconds runs until it is interrupted.
    if (!options.tap || length_given_) {
        error = scenario.CheckFits(length_, whose);
        if (!error.empty()) return false;
    }
    world_ = BuildAir(machine_, scenario);
    for (const auto& ap : world_->access_points()) {
        ap->SetTrace([this, source = "ap " + ap->name()](const std::string& text) {
            machine_.timeline().Add(source, text);
        });
    }
    if (!options.capture_path.empty() && !world_->StartCapture(options.capture_path, &error))
        return false;
    machine_.timeline().Add("lab",
                            "scenario " + (builtin ? std::string("default") : scenario.source));

    const auto on_usb = [](const AdapterEntry& a) { return a.bus == "usb"; };
    // all_of holds for an empty list and any_of does not, so a scenario without adapters loads
    // neither driver, while a mixed one loads both.
    if (!std::all_of(scenario.adapters.begin(), scenario.adapters.end(), on_usb)) {
        host_.LoadDriver("airpci", airpci::DriverEntry,
                         "HKLM\\System\\CurrentControlSet\\Services\\airpci");
    }
    if (std::any_of(scenario.adapters.begin(), scenario.adapters.end(), on_usb)) {
        host_.LoadDriver("airusb", airusb::DriverEntry,
                         "HKLM\\System\\CurrentControlSet\\Services\\airusb");
    }
    // Counts across both buses, so no two adapters share a number. On USB, index 0 gives instance
    // "0000" and service "airusb1".
    int index = 0;
    for (const AdapterEntry& entry : scenario.adapters) {
        adapters_.push_back(std::make_unique<LabAdapter>(machine_, host_, world_->medium(), entry,
                                                         index++, system_.platform(), &usb_));
        // Accesses no correct host makes are a fault of the driver under test: said where they
        // happen.
        adapters_.back()->OnModelFault([this, name = entry.name](const std::string& what) {
            // `name` is captured by value, since the scenario entry it comes from is gone when the
            // machine runs.
            machine_.timeline().Add(name + " card", "host fault: " + what);
            model_faults_.push_back(name + " card: " + what);
        });
    }
    world_->ScheduleEvents(
        [this](const std::string& name) {
            if (LabAdapter* a = FindAdapter(name)) a->Pull();
        },
        [this](const EventEntry& ping) {
            LabAdapter* a = FindAdapter(ping.radio);
            const sim::air::WiredHost* target = world_->FindWiredHost(ping.host);
            const auto own = sim::air::ParseIpv4(ping.ip);
            // A ping with an unknown adapter, an unknown wired host or an address that does not
            // parse is dropped without a message.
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
    // The adapters are still running after this; Finish is what halts them.
    End();
}

void Session::Start() {
    for (auto& a : adapters_) a->Start();
}

void Session::End() {
    // world_ is null until Load has got as far as building it.
    if (world_ && world_->CapturedFrames() > 0) {
        machine_.timeline().Add(
            "lab", vm::Printf("end of run, %zu frames captured", world_->CapturedFrames()));
    } else {
        machine_.timeline().Add("lab", "end of run");
    }
}

int Conclude(Session& session, std::FILE* err) {
    session.Finish();
    const std::vector<std::string> faults = session.Faults();
    if (faults.empty()) return 0;
    std::fprintf(err,
                 "airlab: the run failed: %zu host fault(s) (each on the timeline where it "
                 "happened):\n",
                 faults.size());
    // With 13 faults, ten are printed and then "... and 3 more"; with exactly ten there is no last
    // line.
    constexpr std::size_t kShown = 10;
    for (std::size_t i = 0; i < faults.size() && i < kShown; ++i)
        std::fprintf(err, "  %s\n", faults[i].c_str());
    if (faults.size() > kShown) std::fprintf(err, "  ... and %zu more\n", faults.size() - kShown);
    return 1;
}

}  // namespace lab
