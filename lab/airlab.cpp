// airlab: runs the virtual lab and prints its timeline.
#include <csignal>
#include <cstdio>

#include "lab/lab_applets.h"
#include "lab/lab_metafile.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "lab/serve/serve_run.h"
#include "lab/tap/tap_bridge.h"
#include "platform/win32/ledger.h"

namespace {

// Set by the signal handler and passed to the TAP and serving runs, which end their loops on it.
// Volatile sig_atomic_t is what a handler may portably write, so OnSignal does nothing else.
volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) {
    interrupted = 1;
}

// TAP mode: the namespaces and interfaces go when the run ends, however it ends short of a
// kill that cannot be caught.
// A real-time run is watched as it goes and ends cleanly on a signal.
void PrepareRealTime() {
    // Line buffering shows each finished line at once even when stdout is a pipe or a file, where
    // full buffering would hold it back.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The flags stay zero, so SA_RESTART is off and a blocking wait can return early with EINTR
    // instead of sleeping on past the signal.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int RunWithTaps(lab::Session& session, const lab::Options& options) {
    std::string error;
    // Must come before Open: once the handlers are in, a signal only sets the flag and no longer
    // kills the process with interfaces left behind.
    PrepareRealTime();
    auto bridge = lab::TapBridge::Open(session, options.tap_name, error);
    if (!bridge) {
        std::fprintf(stderr, "airlab: --tap: %s\n", error.c_str());
        return 2;
    }
    std::fflush(stdout);
    session.Start();
    // A length of 0 stands for a session that was given none.
    const auto ending = bridge->Run(session.length_given() ? session.length() : 0, interrupted);
    const char* why = ending == lab::TapBridge::Ending::kTapGone       ? "a TAP interface went away"
                      : ending == lab::TapBridge::Ending::kInterrupted ? "interrupted"
                                                                       : "its length";
    const auto& c = bridge->counters();
    session.machine().timeline().Add(
        "lab", vm::Printf("tap: run ended (%s); %llu frames to the driver, %llu from it, %llu to "
                          "the air, %llu to the wire, %llu runts dropped",
                          why, static_cast<unsigned long long>(c.to_driver),
                          static_cast<unsigned long long>(c.from_driver),
                          static_cast<unsigned long long>(c.to_air),
                          static_cast<unsigned long long>(c.to_wire),
                          static_cast<unsigned long long>(c.runts)));
    session.End();
    const int status = lab::Conclude(session, stderr);
    // Conclude has already run by now, so its report comes out even when a vanished interface
    // forces the status to 1.
    return ending == lab::TapBridge::Ending::kTapGone ? 1 : status;
}

// Returns 2 when the run could not be set up, 1 when only saving the registry failed, and
// otherwise what the chosen mode or Conclude reports.
int RunLab(int argc, char** argv) {
    std::string error;
    const auto options = lab::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "airlab: %s\n\n%s", error.c_str(), lab::Usage());
        return 2;
    }
    if (options->help) {
        std::fputs(lab::Usage(), stdout);
        return 0;
    }
    if (options->command == "metafile") return lab::WriteBuiltinMetafile(options->command_args[0]);
    if (options->tap && !lab::MayMakeTaps(error)) {
        std::fprintf(stderr, "airlab: --tap refused: %s\n", error.c_str());
        return 2;
    }
    lab::Session session(stdout);
    if (!session.Load(*options, error)) {
        std::fprintf(stderr, "airlab: %s\n", error.c_str());
        return 2;
    }
    // Goes after Load and before any mode starts, so the run begins with the imported values in
    // place.
    if (!options->registry_in.empty() &&
        !lab::LoadRegistryFile(session, options->registry_in, error)) {
        std::fprintf(stderr, "airlab: --registry: %s\n", error.c_str());
        return 2;
    }
    if (options->tap) return RunWithTaps(session, *options);
    if (!options->serve.empty()) {
        PrepareRealTime();
        return lab::RunServing(session, *options, interrupted);
    }
    // Screenshots need the person too, even when the session has no steps.
    if (!session.steps().empty() || !options->screenshots.empty()) {
        if (!lab::RunWithPerson(session, options->screenshots, error)) {
            std::fprintf(stderr, "airlab: --screenshots: %s\n", error.c_str());
            return 2;
        }
    } else {
        session.Run();
    }
    // With no output file the short circuit counts as saved. A failed save still lets Conclude
    // report before the status becomes 1.
    const bool saved = options->registry_out.empty() ||
                       lab::SaveRegistryFile(session, options->registry_out, error);
    if (!saved) std::fprintf(stderr, "airlab: --save-registry: %s\n", error.c_str());
    const int status = lab::Conclude(session, stderr);
    return saved ? status : 1;
}

}  // namespace

// A leak or an endless wait in the programs the lab ran fails the run, even one that ended well.
int main(int argc, char** argv) {
    const int status = RunLab(argc, argv);
    // RunLab has destroyed its session by now, so faults found during that teardown count. A
    // status of 1 or 2 passes through unchanged.
    return status == 0 && win32::UnsunkFaults() != 0 ? 1 : status;
}
