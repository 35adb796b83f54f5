/*
 * Tracks the current machine: each new one remembers its predecessor and restores it when
 * destroyed, so lifetimes must nest.
 */
#include "platform/machine/machine.h"

#include <cstdio>
#include <cstdlib>

namespace vm {

namespace {
Machine* g_current = nullptr;
}

Machine::Machine() : previous_(g_current) {
    g_current = this;
    scheduler_.SetDispatchAllowed([this] { return cpu_.Level() < kDispatchLevel; });
}

Machine::~Machine() {
    // Reported first, while this machine is still the current one for the sink.
    faults_.Report();
    g_current = previous_;
}

Machine& Machine::Current() {
    if (g_current == nullptr) {
        std::fprintf(stderr, "platform service used with no virtual machine\n");
        std::abort();
    }
    return *g_current;
}

bool Machine::HasCurrent() {
    return g_current != nullptr;
}

}  // namespace vm
