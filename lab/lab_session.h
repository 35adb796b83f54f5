// One run of the virtual lab: a machine, its framework host, the air of a scenario and its
// adapters with their driver.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab_adapter.h"
#include "lab/lab_options.h"
#include "lab/scenario/air_world.h"
#include "platform/machine/machine.h"
#include "platform/ndis/host.h"
#include "platform/usb/usb_stack.h"
#include "platform/win32/system.h"

namespace lab {

class Session {
  public:
    // How long a run lasts when neither the scenario ('seconds') nor --seconds says.
    static constexpr vm::Nanoseconds kDefaultLength = 10 * vm::kSecond;

    explicit Session(std::FILE* out);
    // Finishes the run when nobody did.
    ~Session();

    // Sets the scenario up; on bad input returns false with a message in `error`.
    bool Load(const Options& options, std::string& error);
    // Starts the adapters and runs for the scenario's length (or the --seconds override).
    void Run();
    // Run in two steps, for a caller that paces the machine itself: starting the adapters,
    // and the end-of-run line after it ran for length().
    void Start();
    void End();
    vm::Nanoseconds length() const { return length_; }
    // Whether --seconds set the length.
    bool length_given() const { return length_given_; }
    // Halts the adapters and ends the capture; every host or model fault of the run is known
    // after it, each on the timeline where it happened and their count on its last line.
    void Finish();
    // Rules the drivers broke in this run (framework, USB stack, adapter models, processor
    // level), one line each, "<where>: <what>"; complete after Finish.
    std::vector<std::string> Faults();

    vm::Machine& machine() { return machine_; }
    ndis::FrameworkHost& host() { return host_; }
    // The machine's user mode, where programs find the installed adapters and talk to them.
    win32::System& system() { return system_; }
    AirWorld* world() { return world_.get(); }
    LabAdapter* FindAdapter(const std::string& name);
    // What the scenario's person does, in time order.
    const std::vector<PersonStep>& steps() const { return steps_; }

  private:
    std::FILE* out_;
    vm::Machine machine_;
    ndis::FrameworkHost host_{machine_};
    win32::System system_{machine_, win32::Platform::Win2000};
    usb::UsbStack usb_{machine_};  // before the adapters: their USB ports go first
    std::unique_ptr<AirWorld> world_;
    std::vector<std::unique_ptr<LabAdapter>> adapters_;
    std::vector<PersonStep> steps_;
    vm::Nanoseconds length_ = kDefaultLength;
    bool length_given_ = false;
    bool finished_ = false;
    std::vector<std::string> model_faults_;  // adapter models', as they happened
};

// Finishes the run and gives airlab's exit status: 0 for a clean run; 1 when the drivers broke a
// rule, with a summary of the faults on `err`.
int Conclude(Session& session, std::FILE* err);

}  // namespace lab
