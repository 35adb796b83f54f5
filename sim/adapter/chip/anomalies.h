// Counters of accesses a chip would not expect. The chip never crashes on them: it ignores the
// write or answers an error, and counts the access here so that tests can see it.
#pragma once

#include <cstdint>
#include <string>

namespace sim::adapter {

struct Anomalies {
    std::uint64_t unaligned = 0;     // odd register offsets, odd aux addresses, wrong widths
    std::uint64_t out_of_range = 0;  // past a buffer or window, unknown FIDs and registers
    std::uint64_t wrong_state = 0;   // accesses the chip cannot serve in its current state
    std::string last;                // what the latest one was, for failure messages

    std::uint64_t Total() const { return unaligned + out_of_range + wrong_state; }
    void Unaligned(std::string what) { ++unaligned, last = std::move(what); }
    void OutOfRange(std::string what) { ++out_of_range, last = std::move(what); }
    void WrongState(std::string what) { ++wrong_state, last = std::move(what); }
};

}  // namespace sim::adapter
