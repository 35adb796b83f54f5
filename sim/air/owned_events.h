// Scheduler events that belong to one object: the object's destructor cancels the ones still
// queued, so no event ever runs against an object that is gone.
#pragma once

#include <functional>
#include <map>

#include "platform/machine/scheduler.h"

namespace sim::air {

class OwnedEvents {
  public:
    explicit OwnedEvents(vm::Scheduler& scheduler) : scheduler_(scheduler) {}
    ~OwnedEvents() { CancelAll(); }
    OwnedEvents(const OwnedEvents&) = delete;
    OwnedEvents& operator=(const OwnedEvents&) = delete;

    // Device events run whenever they fall due; dispatch events wait until the processor is below
    // dispatch level (what a protocol or service does must not land inside a driver's handler).
    void After(vm::Nanoseconds delay, std::function<void()> action,
               vm::EventKind kind = vm::EventKind::Device) {
        const std::uint64_t key = next_++;
        ids_[key] = scheduler_.After(delay, kind, [this, key, action] {
            ids_.erase(key);
            action();
        });
    }
    void CancelAll() {
        for (auto& [key, id] : ids_) scheduler_.Cancel(id);
        ids_.clear();
    }
    vm::Scheduler& scheduler() { return scheduler_; }

  private:
    vm::Scheduler& scheduler_;
    std::map<std::uint64_t, vm::Scheduler::EventId> ids_;
    std::uint64_t next_ = 1;
};

}  // namespace sim::air
