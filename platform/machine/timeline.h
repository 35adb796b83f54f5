// The machine's timeline: one line per thing that happened, stamped with virtual time and source.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/scheduler.h"

namespace vm {

struct TimelineEntry {
    Nanoseconds time;
    std::string source;  // for example "airpci#1" or "ap velor-lab"
    std::string text;
};

class Timeline {
  public:
    explicit Timeline(const Scheduler& scheduler) : scheduler_(scheduler) {}

    void Add(std::string source, std::string text);
    const std::vector<TimelineEntry>& Entries() const { return entries_; }
    // Called for every new entry as it is added (the lab prints as it goes).
    void SetSink(std::function<void(const TimelineEntry&)> sink) { sink_ = std::move(sink); }

    // "   12.345678  airpci#1  NDIS_STATUS_MEDIA_CONNECT"
    static std::string Format(const TimelineEntry& entry);

  private:
    const Scheduler& scheduler_;
    std::vector<TimelineEntry> entries_;
    std::function<void(const TimelineEntry&)> sink_;
};

// printf-style helper for timeline texts.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vm
