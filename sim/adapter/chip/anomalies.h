// Accesses a chip would not expect. The chip never crashes on them: it ignores the write or
// answers an error, and records the access here so that tests can see it.
//
// Two kinds are kept apart. Host faults (`Unaligned`, `OutOfRange`, `WrongState`) are accesses a
// correct host never makes; every bench fails a test that leaves one behind. Accesses a host is
// required to make although the chip cannot serve them (`Tolerated`: the identity read of a chip
// that runs no firmware, a two-word probe of a closed auxiliary port) are only counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::adapter {

struct Anomalies {
    static constexpr std::size_t kKept = 8;  // host faults described in full

    std::uint64_t unaligned = 0;     // odd register offsets, odd aux addresses, wrong widths
    std::uint64_t out_of_range = 0;  // past a buffer or window, unknown FIDs and registers
    std::uint64_t wrong_state = 0;   // accesses the chip cannot serve in its current state
    std::uint64_t tolerated = 0;     // required accesses the chip answers with nothing
    std::string last;                // the latest host fault, for failure messages
    std::vector<std::string> first;  // the first kKept host faults
    // Told of each host fault as it happens (the lab puts it on its timeline).
    std::function<void(const std::string&)> on_fault;

    // Host faults; tolerated accesses are not among them.
    std::uint64_t Total() const { return unaligned + out_of_range + wrong_state; }
    void Unaligned(std::string what) { Fault(unaligned, std::move(what)); }
    void OutOfRange(std::string what) { Fault(out_of_range, std::move(what)); }
    void WrongState(std::string what) { Fault(wrong_state, std::move(what)); }
    void Tolerated() { ++tolerated; }
    // The host faults in words: "none", or the first few of them.
    std::string Describe() const {
        if (Total() == 0) return "none";
        std::string text = std::to_string(Total()) + " host fault(s):";
        for (const auto& f : first) text += " [" + f + "]";
        return text;
    }

  private:
    void Fault(std::uint64_t& counter, std::string what) {
        ++counter;
        if (on_fault) on_fault(what);
        if (first.size() < kKept) first.push_back(what);
        last = std::move(what);
    }
};

}  // namespace sim::adapter
