/*
 * Stamps each text with the scheduler's current virtual time, stores it and then passes the stored
 * entry to the sink if one is set.
 */
#include "platform/machine/timeline.h"

#include <cstdarg>

namespace vm {

void Timeline::Add(std::string source, std::string text) {
    entries_.push_back(TimelineEntry{scheduler_.Now(), std::move(source), std::move(text)});
    if (sink_) sink_(entries_.back());
}

std::string Timeline::Format(const TimelineEntry& entry) {
    const unsigned long long seconds = entry.time / kSecond;
    // For example, 12'345'678'000 ns gives 12 seconds and 345678 microseconds; anything below a
    // microsecond is cut off, not rounded.
    const unsigned long long micros = (entry.time % kSecond) / kMicrosecond;
    return Printf("%5llu.%06llu  %-12s %s", seconds, micros, entry.source.c_str(),
                  entry.text.c_str());
}

std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and the writing pass keeps the
    // original.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        // The extra byte is for the terminating zero that vsnprintf writes; the second resize
        // drops it again.
        out.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    return out;
}

}  // namespace vm
