// Stories of concurrent driver work, each run under a schedule chosen by a seed. A story reports
// what it saw go wrong (lost or double completions, sends that never leave, requests never
// answered, anything left held); the rules the host and the USB stack check go into the
// machine's fault book as always.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace explore {

struct StoryResult {
    std::vector<std::string> failures;  // the story's own findings
    std::vector<std::string> faults;    // the fault book's, and the USB stack's
    std::vector<std::string> trace;     // every switch point, when asked for
    std::uint64_t switches = 0;
};

using StoryFunction = StoryResult (*)(std::uint64_t seed, bool trace);

struct Story {
    const char* name;
    StoryFunction run;
};

const std::vector<Story>& Stories();
const Story* FindStory(const std::string& name);

}  // namespace explore
