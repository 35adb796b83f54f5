#include "lab/lab_session.h"

namespace lab {

Session::Session(std::FILE* out) : out_(out) {
    machine_.timeline().SetSink([this](const vm::TimelineEntry& e) {
        std::fprintf(out_, "%s\n", vm::Timeline::Format(e).c_str());
    });
}

Session::~Session() { machine_.timeline().SetSink(nullptr); }

bool Session::Load(const Options& options, std::string& error) {
    const std::string name = options.scenario.empty() ? "default" : options.scenario;
    if (name != "default") {
        error = "unknown scenario \"" + name + "\" (built in: default)";
        return false;
    }
    if (options.seconds > 0) length_ = static_cast<vm::Nanoseconds>(options.seconds * 1e9);
    machine_.timeline().Add("lab", "scenario " + name);
    return true;
}

void Session::Run() {
    machine_.RunFor(length_);
    machine_.timeline().Add("lab", "end of run");
}

}  // namespace lab
