/*
 * Runs a loaded session in real time while a RelayServer answers device requests, until the length
 * has passed, a stop is asked for or the channel has ended. The server is opened before the
 * session starts, so a failure there returns 2 with the session not started.
 */
#include "lab/serve/serve_run.h"

#include <cstdio>

#include "lab/real_time.h"
#include "lab/serve/relay_server.h"

namespace lab {

int RunServing(Session& session, const Options& options, const volatile std::sig_atomic_t& stop) {
    std::string error;
    auto server = RelayServer::Open(session.machine(), options.serve, error);
    if (!server) {
        std::fprintf(stderr, "airlab: --serve: %s\n", error.c_str());
        return 2;
    }
    std::fflush(stdout);
    session.Start();
    const int watch[] = {server->input_fd()};
    const auto ending = RunInRealTime(
        session.machine(), session.length_given() ? session.length() : 0, stop,
        [&] { return server->Pump() != RelayServer::State::kEnded; }, watch);
    const char* why = ending == RealTimeEnd::kInterrupted ? "interrupted"
                      : ending == RealTimeEnd::kLength    ? "its length"
                                                          : "the channel ended";
    session.machine().timeline().Add(
        "lab", vm::Printf("serve: run ended (%s); %llu requests, %llu answered", why,
                          static_cast<unsigned long long>(server->counters().requests),
                          static_cast<unsigned long long>(server->counters().answered)));
    // The server goes while the session still stands, as its destructor has to detach the requests
    // in flight.
    server.reset();
    session.End();
    return Conclude(session, stderr);
}

}  // namespace lab
