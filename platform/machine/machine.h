// One virtual machine: clock and scheduler, processor level, bus, disk, registry, device
// namespace and timeline.
//
// Platform services (the framework stand-ins) reach the machine they run on through
// Machine::Current(); exactly one machine is current at a time, the one most recently created.
#pragma once

#include "platform/machine/bus.h"
#include "platform/machine/cpu.h"
#include "platform/machine/device_namespace.h"
#include "platform/machine/fault_book.h"
#include "platform/machine/file_store.h"
#include "platform/machine/scheduler.h"
#include "platform/machine/timeline.h"
#include "platform/registry/registry.h"

namespace vm {

class Machine {
  public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine& Current();
    static bool HasCurrent();

    Scheduler& scheduler() { return scheduler_; }
    Cpu& cpu() { return cpu_; }
    IoBus& bus() { return bus_; }
    FileStore& files() { return files_; }
    Registry& registry() { return registry_; }
    DeviceNamespace& devices() { return devices_; }
    Timeline& timeline() { return timeline_; }
    // Every rule broken on this machine; handed to the fault sink when the machine goes.
    FaultBook& faults() { return faults_; }
    Nanoseconds Now() const { return scheduler_.Now(); }

    void RunFor(Nanoseconds duration) { scheduler_.RunFor(duration); }
    bool RunUntil(const std::function<bool()>& done, Nanoseconds limit) {
        return scheduler_.RunUntil(done, limit);
    }

  private:
    FaultBook faults_;
    Scheduler scheduler_;
    Cpu cpu_{&faults_};
    IoBus bus_;
    FileStore files_;
    Registry registry_;
    DeviceNamespace devices_;
    Timeline timeline_{scheduler_};
    Machine* previous_ = nullptr;
};

}  // namespace vm
