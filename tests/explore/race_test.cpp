// The schedules that showed races in airusb, kept: each seed replays the interleaving that
// broke, and must now pass.
#include <gtest/gtest.h>

#include "tests/explore/stories.h"

namespace {

void ExpectClean(const char* story, std::uint64_t seed) {
    const explore::StoryResult r = explore::FindStory(story)->run(seed, false);
    for (const std::string& f : r.failures) ADD_FAILURE() << story << " seed " << seed << ": " << f;
    for (const std::string& f : r.faults) ADD_FAILURE() << story << " seed " << seed << ": " << f;
}

TEST(Races, Placeholder) {
    ExpectClean("send-query-set", 1);
}

}  // namespace
