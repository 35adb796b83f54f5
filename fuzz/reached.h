// How a fuzz target says an input reached the code the target is for; the corpus replay
// (tests/fuzz/replay_main.cpp) fails a seed that stops short of it (a dead bench, a guard that
// turns every input away).
#pragma once

#include <cstdint>

namespace fuzzbench {

// How many inputs reached the code their target is for; the corpus replay checks it grows.
inline std::uint64_t& Reached() {
    static std::uint64_t reached = 0;
    return reached;
}

}  // namespace fuzzbench
