// Runs every story (or one) under a range of seeds and prints a table: story, seeds run,
// failures, the first failing seed. `--seed N` replays one schedule with its trace.
//
//   explore [SEEDS] [--story NAME] [--seed N]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/machine/fault_book.h"
#include "tests/explore/stories.h"

namespace {

// The story reads the fault book itself before its machine goes.
void Ignore(const std::string&) {}

// Serves the replay only; RunSeed builds the failure and fault lines in the same format to send
// them through its pipe.
void Print(const explore::StoryResult& r) {
    for (const std::string& t : r.trace) std::printf("  %s\n", t.c_str());
    for (const std::string& f : r.failures) std::printf("  failure: %s\n", f.c_str());
    for (const std::string& f : r.faults) std::printf("  fault: %s\n", f.c_str());
}

// Runs one seed in a child process, so that a sanitizer's abort fails that seed alone. What the
// child found comes back through a pipe; empty when it passed.
std::string RunSeed(const explore::Story& story, std::uint64_t seed) {
    int fds[2];
    if (pipe(fds) != 0) return "explore: no pipe";
    // Text still buffered here would be copied into the child and could be printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return "explore: no fork";
    if (child == 0) {
        close(fds[0]);
        const explore::StoryResult r = story.run(seed, false);
        std::string out;
        for (const std::string& f : r.failures) out += "  failure: " + f + "\n";
        for (const std::string& f : r.faults) out += "  fault: " + f + "\n";
        // A write may take fewer bytes than offered, so the loop goes on from what has been
        // accepted.
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Leaves without running the exit handlers or flushing the stdio buffers inherited from
        // the parent.
        _exit(out.empty() ? 0 : 1);
    }
    // The parent's copy of the write end must go first: while it is open, the read loop never sees
    // end of file and would hang.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    // Reading comes before waiting. A child with more output than the pipe holds blocks in write
    // until someone reads, so waiting first could deadlock.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has not exited normally, so it counts as failed even if it wrote
    // nothing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (out.empty()) out = "  failure: the run died (a sanitizer report above names why)\n";
    return out;
}

int Usage() {
    std::fprintf(stderr, "usage: explore [SEEDS] [--story NAME] [--seed N]\n");
    // 2 means a bad command line, while 1 is kept for stories that failed.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before any fork, so the child processes inherit it.
    vm::FaultBook::SetSink(Ignore);
    std::uint64_t seeds = 300;
    std::string story;
    bool replay = false;
    std::uint64_t seed = 0;
    // Options may come in any order. One missing its value falls through to the last branch, where
    // "--story" doesn't parse as a number and leads to the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--story" && i + 1 < argc) {
            story = argv[++i];
        } else if (arg == "--seed" && i + 1 < argc) {
            replay = true;
            seed = std::strtoull(argv[++i], &end, 10);
            if (*end != '\0') return Usage();
        } else {
            seeds = std::strtoull(arg.c_str(), &end, 10);
            // Refuses trailing characters, as in "12x", and a count of zero, which would run
            // nothing and report success.
            if (*end != '\0' || seeds == 0) return Usage();
        }
    }
    // Checked up front because the loops below skip stories that don't match: an unknown name
    // would run none and exit with 0.
    if (!story.empty() && explore::FindStory(story) == nullptr) {
        std::fprintf(stderr, "explore: no story named %s\n", story.c_str());
        return 2;
    }
    bool failed = false;
    // A replay runs in this process, without a fork, and ignores SEEDS. With no story named, the
    // seed is replayed for each of them.
    if (replay) {
        for (const explore::Story& s : explore::Stories()) {
            if (!story.empty() && story != s.name) continue;
            const explore::StoryResult r = s.run(seed, true);
            const bool bad = !r.failures.empty() || !r.faults.empty();
            failed = failed || bad;
            std::printf("%s, seed %llu: %s (%llu switch points, traced above)\n", s.name,
                        static_cast<unsigned long long>(seed), bad ? "FAILED" : "ok",
                        static_cast<unsigned long long>(r.switches));
            Print(r);
        }
        return failed ? 1 : 0;
    }
    std::printf("%-18s %8s %9s %s\n", "story", "seeds", "failures", "first failing seed");
    for (const explore::Story& s : explore::Stories()) {
        if (!story.empty() && story != s.name) continue;
        std::uint64_t failures = 0;
        std::string first = "-";
        std::string first_result;
        // Seeds count from 1, so the default runs 1 to 300.
        for (std::uint64_t n = 1; n <= seeds; ++n) {
            std::string found = RunSeed(s, n);
            if (found.empty()) continue;
            // Every failing seed is counted, but only the first keeps its number and text, to be
            // printed under the row.
            if (failures++ == 0) {
                first = std::to_string(n);
                first_result = std::move(found);
            }
        }
        std::printf("%-18s %8llu %9llu %s\n", s.name, static_cast<unsigned long long>(seeds),
                    static_cast<unsigned long long>(failures), first.c_str());
        std::printf("%s", first_result.c_str());
        // Shows each story's row as soon as it is done, even when the output goes to a file or
        // pipe.
        std::fflush(stdout);
        failed = failed || failures != 0;
    }
    return failed ? 1 : 0;
}
