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
    explicit Session(std::FILE* out);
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
    vm::Nanoseconds length_ = 10 * vm::kSecond;
    bool length_given_ = false;
};

}  // namespace lab
