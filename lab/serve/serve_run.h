// airlab's serving run: the scenario in real time, the relay's requests answered as they come.
#pragma once

#include <csignal>

#include "lab/lab_options.h"
#include "lab/lab_session.h"

namespace lab {

// Runs the loaded session until its length (--seconds; none: until `stop` or until the relay
// that came has gone) and gives airlab's exit status.
int RunServing(Session& session, const Options& options, const volatile std::sig_atomic_t& stop);

}  // namespace lab
