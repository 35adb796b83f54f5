/*
 * Answers questions about a loaded scenario and reads one from disk. Loading sorts out the ways a
 * path can fail, each with its own message, before the whole text goes to LoadScenarioText. The
 * fit check is separate, because it needs a run length that the caller supplies.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lab/scenario/scenario.h"

namespace lab {

// The pointer leads into `adapters`, so it holds only while that container is unchanged. With
// duplicate names the first entry wins.
const AdapterEntry* Scenario::FindAdapter(std::string_view name) const {
    for (const auto& a : adapters) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

namespace {

std::string Seconds(vm::Nanoseconds t) {
    std::ostringstream text;
    text << static_cast<double>(t) / 1e9 << " s";
    return text.str();
}

}  // namespace

// Returns an empty string when everything fits, otherwise the first misfit, with events looked at
// before steps.
std::string Scenario::CheckFits(vm::Nanoseconds run, const std::string& whose_length) const {
    const std::string end =
        " after the end of the run at " + Seconds(run) + " (" + whose_length + ")";
    for (const EventEntry& e : events) {
        // A ping's story is its last answer, half a second after its last echo request.
        const vm::Nanoseconds last =
            e.action == EventAction::kPing
                ? e.at + static_cast<vm::Nanoseconds>(e.count) * vm::kSecond + vm::kSecond / 2
                : e.at;
        // Strict: something due exactly at the end of the run does not fit. Three pings from 8 s
        // last until 11.5 s, so a run of 11.5 s is refused and one of 12 s passes.
        if (last < run) continue;
        // Only a ping can start before the end and still get here, since for other actions `last`
        // equals `e.at`.
        const std::string what = e.at < run ? "the pings of the event at " + Seconds(e.at) +
                                                  " go on until " + Seconds(last) + ","
                                            : "the event at " + Seconds(e.at) + " is";
        return source + ":" + std::to_string(e.line) + ": " + what + end;
    }
    for (const PersonStep& step : steps) {
        if (step.at < run) continue;
        return source + ":" + std::to_string(step.line) + ": the step at " + Seconds(step.at) +
               " is" + end;
    }
    return {};
}

ScenarioResult LoadScenarioFile(const std::string& path) {
    std::error_code ignored;
    // Asked first because on some platforms a directory opens as a stream and fails only when
    // read.
    if (std::filesystem::is_directory(path, ignored)) {
        ScenarioResult result;
        result.error = path + ": is a directory, not a scenario file";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ScenarioResult result;
        // Saved before the filesystem calls below can overwrite errno.
        const int why = errno;
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            result.error = path + ": no such file";
            // Success clears `error`, so the test below speaks of this call and not of exists().
            const auto here = std::filesystem::current_path(error);
            if (std::filesystem::path(path).is_relative() && !error)
                result.error += " in " + here.string();
        } else {
            result.error = path + ": cannot be read";
            if (why != 0) result.error += std::string(" (") + std::strerror(why) + ")";
        }
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadScenarioText(text.str(), path);
}

}  // namespace lab
