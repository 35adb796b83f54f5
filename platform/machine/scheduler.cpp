/*
 * Runs timed actions on a virtual clock, ordered by due time and then by id. The index finds a
 * queued event's key from its id, so queue and index must change together. Dispatch events that
 * fall due while dispatch is barred move to a held list and run in arrival order.
 */
#include "platform/machine/scheduler.h"

#include <algorithm>

namespace vm {

Scheduler::EventId Scheduler::At(Nanoseconds when, EventKind kind, Action action) {
    const EventId id = next_seq_++;
    // A time in the past becomes now, behind events already queued for this moment.
    const Key key{std::max(when, now_), id};
    queue_.emplace(key, Event{id, kind, std::move(action)});
    index_.emplace(id, key);
    return id;
}

bool Scheduler::Cancel(EventId id) {
    auto it = index_.find(id);
    if (it != index_.end()) {
        queue_.erase(it->second);
        index_.erase(it);
        return true;
    }
    auto held =
        std::find_if(held_.begin(), held_.end(), [id](const Event& e) { return e.id == id; });
    if (held != held_.end()) {
        held_.erase(held);
        return true;
    }
    return false;
}

bool Scheduler::IsPending(EventId id) const {
    if (index_.count(id) != 0) return true;
    return std::any_of(held_.begin(), held_.end(), [id](const Event& e) { return e.id == id; });
}

bool Scheduler::RunOne(Nanoseconds limit) {
    // Held dispatch events are older than anything still queued, so they go first once allowed.
    if (!held_.empty() && DispatchAllowed()) {
        Event event = std::move(held_.front());
        held_.pop_front();
        ++events_run_;
        event.action();
        return true;
    }
    while (!queue_.empty()) {
        auto it = queue_.begin();
        if (it->first.first > limit) return false;
        Event event = std::move(it->second);
        // A stall inside an earlier event may already have carried time past this event: it runs
        // late.
        now_ = std::max(now_, it->first.first);
        // The event leaves both tables before its action runs, so the action can schedule, cancel
        // or advance time freely.
        index_.erase(event.id);
        queue_.erase(it);
        if (event.kind == EventKind::Dispatch && !DispatchAllowed()) {
            held_.push_back(std::move(event));
            continue;
        }
        ++events_run_;
        event.action();
        return true;
    }
    return false;
}

// From 100, Advance(50) runs events due up to and including 150. If one at 140 itself advances by
// 80, the clock stays at 220 rather than dropping back.
void Scheduler::Advance(Nanoseconds delta) {
    const Nanoseconds target = now_ + delta;
    while (RunOne(target)) {
    }
    now_ = std::max(now_, target);
}

bool Scheduler::RunUntil(const std::function<bool()>& done, Nanoseconds limit) {
    const Nanoseconds target = now_ + limit;
    if (done()) return true;
    while (RunOne(target)) {
        if (done()) return true;
    }
    now_ = std::max(now_, target);
    // The condition may depend on the clock, which has just moved, so it is asked once more.
    return done();
}

}  // namespace vm
