/*
 * Keeps the machine's virtual clock in step with the wall clock by running it in slices as long as
 * the real time that has gone by. Each turn runs the machine, pumps, checks the length and then
 * sleeps in poll.
 */
#include "lab/real_time.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace lab {

RealTimeEnd RunInRealTime(vm::Machine& machine, vm::Nanoseconds length,
                          const volatile std::sig_atomic_t& stop, const std::function<bool()>& pump,
                          std::span<const int> watch) {
    const vm::Nanoseconds start = machine.scheduler().Now();
    const auto wall_start = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    for (int fd : watch) fds.push_back({fd, POLLIN, 0});
    while (stop == 0) {
        const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - wall_start)
                              .count();
        // Measured from the start, not added up slice by slice, so time lost in the pump is caught
        // up: after a 5 ms delay the next slice is 5 ms longer.
        vm::Nanoseconds target = start + wall;
        if (length > 0 && target > start + length) target = start + length;
        if (target > machine.scheduler().Now()) machine.RunFor(target - machine.scheduler().Now());
        if (!pump()) return RealTimeEnd::kPumpEnded;
        if (length > 0 && machine.scheduler().Now() >= start + length) return RealTimeEnd::kLength;
        // A signal that interrupts the poll is no failure; the loop goes round and looks at
        // `stop`.
        if (poll(fds.data(), fds.size(), 1) < 0 && errno != EINTR) return RealTimeEnd::kPumpEnded;
        for (const pollfd& p : fds) {
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                pump();
                return RealTimeEnd::kPumpEnded;
            }
        }
    }
    return RealTimeEnd::kInterrupted;
}

}  // namespace lab
