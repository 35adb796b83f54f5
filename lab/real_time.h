// A run paced to the wall clock, for programs outside the machine that take part as it goes (the
// TAP interfaces, the relay on Wine).
#pragma once

#include <csignal>
#include <functional>
#include <span>

#include "platform/machine/machine.h"

namespace lab {

enum class RealTimeEnd {
    kLength,       // `length` of virtual time passed
    kInterrupted,  // `stop` was set (by a signal)
    kPumpEnded,    // the pump said so, or a watched descriptor failed or hung up
};

// Runs the started machine until one of the ends above, 0 `length` being no end. After each slice
// `pump` moves what the outside sent and what the machine answered; between slices the run waits
// up to a millisecond for one of `watch` to be readable. A watched descriptor that fails or hangs
// up gets one more pump (to read what is left and say why) and ends the run.
RealTimeEnd RunInRealTime(vm::Machine& machine, vm::Nanoseconds length,
                          const volatile std::sig_atomic_t& stop, const std::function<bool()>& pump,
                          std::span<const int> watch);

}  // namespace lab
