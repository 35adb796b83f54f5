// A run in which a driver breaks a rule fails: the fault on the timeline where it happened, a
// count at the end, a summary for standard error and a non-zero exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "platform/ndis/host_adapter.h"

namespace {

struct Outcome {
    std::string timeline;
    std::string err;
    int status = -1;
    std::size_t faults = 0;
};

// Runs `scenario` (empty: the default) for its own length; `fault` runs at `at` into the run.
Outcome RunWithFault(const std::string& scenario, vm::Nanoseconds at,
                     const std::function<void(lab::Session&)>& fault) {
    char* text = nullptr;
    std::size_t size = 0;
    char* errText = nullptr;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::FILE* err = open_memstream(&errText, &errSize);
    Outcome outcome;
    {
        lab::Session session(out);
        lab::Options options;
        options.scenario = scenario;
        std::string error;
        EXPECT_TRUE(session.Load(options, error)) << error;
        if (fault) {
            session.machine().scheduler().At(at, vm::EventKind::Device,
                                             [&session, &fault] { fault(session); });
        }
        session.Run();
        outcome.status = lab::Conclude(session, err);
        outcome.faults = session.Faults().size();
    }
    std::fclose(out);
    std::fclose(err);
    outcome.timeline.assign(text, size);
    outcome.err.assign(errText, errSize);
    std::free(text);
    std::free(errText);
    return outcome;
}

TEST(RunFaults, ACleanRunSucceedsQuietly) {
    const Outcome o = RunWithFault("", 0, {});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.faults, 0u);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.timeline.find("host fault"), std::string::npos) << o.timeline;
    // The run's end, then the adapters halting as the machine goes down.
    const std::size_t end = o.timeline.find("  lab          end of run\n");
    ASSERT_NE(end, std::string::npos) << o.timeline;
    EXPECT_NE(o.timeline.find("airpci#1     halted", end), std::string::npos) << o.timeline;
}

TEST(RunFaults, AFaultFailsTheRunAndShowsWhereItHappened) {
    struct Case {
        const char* name;
        std::string scenario;
        vm::Nanoseconds at;
        std::function<void(lab::Session&)> fault;
        const char* line;     // on the timeline, at `at`
        const char* summary;  // on standard error
    };
    const std::string replug = std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/usb-replug.toml";
    const Case cases[] = {
        {"adapter model", "", 1500 * vm::kMillisecond,
         [](lab::Session& s) { s.FindAdapter("airpci#1")->chip().anomalies().OutOfRange("FID 9"); },
         "    1.500000  airpci#1 card host fault: FID 9", "  airpci#1 card: FID 9\n"},
        {"framework", "", 2 * vm::kSecond,
         [](lab::Session& s) {
             s.host().ExpectFault(vm::FaultKind::kMisuse);
             s.host().Fault(s.FindAdapter("airusb#1")->framework_adapter(), "a rule");
         },
         "    2.000000  airusb#1     framework rule broken: a rule", "  airusb#1: a rule\n"},
        // A USB adapter plugged in again is a new device: its faults count too.
        {"replugged model", replug, 9 * vm::kSecond,
         [](lab::Session& s) { s.FindAdapter("airusb#1")->chip().anomalies().WrongState("late"); },
         "    9.000000  airusb#1 card host fault: late", "  airusb#1 card: late\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = RunWithFault(c.scenario, c.at, c.fault);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.faults, 1u);
        const std::size_t where = o.timeline.find(c.line);
        ASSERT_NE(where, std::string::npos) << o.timeline;
        EXPECT_LT(where, o.timeline.find("end of run")) << o.timeline;
        // Counted once more at the very end, after the adapters halted.
        EXPECT_NE(o.timeline.find("lab          1 host fault(s) in this run, the first: ",
                                  o.timeline.rfind("halted")),
                  std::string::npos)
            << o.timeline;
        EXPECT_EQ(o.err.rfind("airlab: the run failed: 1 host fault(s)", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.summary), std::string::npos) << o.err;
    }
}

TEST(RunFaults, TheSummaryShowsTheFirstTenAndCountsTheRest) {
    for (const int count : {10, 12}) {
        SCOPED_TRACE(count);
        const Outcome o = RunWithFault("", vm::kSecond, [count](lab::Session& s) {
            s.host().ExpectFault(vm::FaultKind::kMisuse);
            for (int i = 0; i < count; ++i) s.host().Fault(nullptr, "rule " + std::to_string(i));
        });
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(std::to_string(count) + " host fault(s)"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("  ndis: rule 9\n"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("rule 10"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("more"),
                  count > 10 ? o.err.find("... and 2 more\n") + 10 : std::string::npos)
            << o.err;
    }
}

}  // namespace
