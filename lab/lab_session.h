// One run of the virtual lab: a machine, its framework host, and whatever the scenario puts on it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "lab/lab_options.h"
#include "platform/machine/machine.h"
#include "platform/ndis/host.h"

namespace lab {

class Session {
public:
    explicit Session(std::FILE* out);
    ~Session();

    // Sets the scenario up; on bad input returns false with a message in `error`.
    bool Load(const Options& options, std::string& error);
    // Runs for the scenario's length (or the --seconds override) of virtual time.
    void Run();

    vm::Machine& machine() { return machine_; }
    ndis::FrameworkHost& host() { return host_; }

private:
    std::FILE* out_;
    vm::Machine machine_;
    ndis::FrameworkHost host_{machine_};
    vm::Nanoseconds length_ = 10 * vm::kSecond;
};

}  // namespace lab
