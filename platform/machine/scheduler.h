// Virtual time and the event queue of one virtual machine.
//
// Time moves only when somebody asks: a processor stall or sleep advances it, a test or the lab
// runs the machine for a while or until a condition holds. Events due at the same instant run in
// the order they were scheduled, so the same inputs always give the same run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

namespace vm {

using Nanoseconds = std::uint64_t;
constexpr Nanoseconds kMicrosecond = 1'000;
constexpr Nanoseconds kMillisecond = 1'000'000;
constexpr Nanoseconds kSecond = 1'000'000'000;

// Device events model hardware and run whenever they fall due. Dispatch events (timers, interrupt
// delivery, bus completions) stand for work the processor does at dispatch level: they wait while
// the processor is already at dispatch level or above, as they would on a single processor.
enum class EventKind { Device, Dispatch };

class Scheduler {
  public:
    using EventId = std::uint64_t;
    using Action = std::function<void()>;

    Nanoseconds Now() const { return now_; }

    EventId At(Nanoseconds when, EventKind kind, Action action);
    EventId After(Nanoseconds delay, EventKind kind, Action action) {
        return At(now_ + delay, kind, std::move(action));
    }
    // Removes a queued event; true when it was still waiting (queued or held).
    bool Cancel(EventId id);
    bool IsPending(EventId id) const;

    // Moves time forward by `delta`, running every event that falls due on the way. Used by the
    // processor stall and sleep services, so it may be called from inside an event.
    void Advance(Nanoseconds delta);
    // Runs the machine for `duration` of virtual time.
    void RunFor(Nanoseconds duration) { Advance(duration); }
    // Runs until `done` holds (checked before the first event and after each one) or `limit` of
    // virtual time has passed. Returns whether `done` held.
    bool RunUntil(const std::function<bool()>& done, Nanoseconds limit);
    // Runs whatever is due now, held dispatch events included when allowed.
    void RunDue() { Advance(0); }

    // The processor level gate for dispatch events; set by the platform's processor model.
    void SetDispatchAllowed(std::function<bool()> allowed) {
        dispatch_allowed_ = std::move(allowed);
    }

    std::size_t QueuedCount() const { return queue_.size() + held_.size(); }
    std::uint64_t EventsRun() const { return events_run_; }

  private:
    struct Event {
        EventId id;
        EventKind kind;
        Action action;
    };
    using Key = std::pair<Nanoseconds, std::uint64_t>;

    bool DispatchAllowed() const { return !dispatch_allowed_ || dispatch_allowed_(); }
    // Runs one event due at or before `limit`; false when nothing could run.
    bool RunOne(Nanoseconds limit);

    Nanoseconds now_ = 0;
    std::uint64_t next_seq_ = 1;
    std::uint64_t events_run_ = 0;
    std::map<Key, Event> queue_;
    std::map<EventId, Key> index_;
    std::deque<Event> held_;  // dispatch events that fell due while dispatch was not allowed
    std::function<bool()> dispatch_allowed_;
};

}  // namespace vm
