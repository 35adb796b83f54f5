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

// A send that met a receive indication on the other processor stopped the transmit pump, and
// nothing started it again: the frames waited for a later send that never came.
TEST(Races, ASendStoppedByAReceiveIndicationIsPumpedWhenTheIndicationEnds) {
    ExpectClean("send-receive", 1);
}

// A write's completion started the send timer before it cleared its in-flight mark: the timer
// ran at once on the other processor, found the write still in flight and stopped the pump with
// frames queued, and nothing started it again.
TEST(Races, AWriteCompletionStartsTheSendTimerOnlyOnceTheWriteIsOver) {
    ExpectClean("send-receive", 206);
}

// The query handler showed its request pending before it marked itself running: a surprise
// removal on the other processor aborted the request in that window and completed, to the
// framework, a query whose handler then answered it at once as well.
TEST(Races, ARequestHandlerIsRunningBeforeItsRequestShowsAsPending) {
    ExpectClean("surprise-removal", 65);
}

// The answer came and completed the query on the other processor after its handler had decided
// to pend but before it had returned: the framework counts a request outstanding from the call
// of its handler, so that completion is the query's.
TEST(Races, ACompletionMayComeOnTheOtherProcessorBeforeItsHandlerReturns) {
    ExpectClean("power-request", 38);
    ExpectClean("halt-request", 38);
}

// A bulk IN completion that had cleared its in-flight mark was still resubmitting on the other
// processor when Halt saw the reads stopped and freed the bus under it.
TEST(Races, HaltWaitsForABulkCompletionStillRunningOnTheOtherProcessor) {
    ExpectClean("halt-receive", 103);
}

// A send timer callback on the other processor was still running (spinning on the pump's lock)
// when Halt, whose cancel found the timer no longer queued, freed the adapter under it.
TEST(Races, HaltWaitsForATimerCallbackStillRunningOnTheOtherProcessor) {
    ExpectClean("halt-traffic", 156);
    ExpectClean("halt-request", 35);
}

}  // namespace
