// Concurrency explored deterministically: a driver's concurrent entry points run as cooperative
// contexts, as if on two processors, and switch only at platform calls (spin locks, timers, USB
// submission and completion, status indications, register and port access). Which context runs
// after each switch point is chosen by a generator seeded by the test, so a schedule that breaks
// a rule is one number that replays it exactly.
//
// Each context is a real thread, but only the one holding the baton runs, so a run is as
// sequential as a plain one and the sanitizers see ordinary hand-offs between threads. The
// processor level and whatever else a platform layer keeps per processor (its context slots) are
// saved and restored at every switch. Without an explorer the switch points cost one test.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace vm {

class Machine;

// Per-processor state of a platform layer: read when a context is switched out, written back
// when it runs again. A new context starts with the values the explorer found when it started.
struct ContextSlot {
    std::function<std::intptr_t()> get;
    std::function<void(std::intptr_t)> set;
};

class Explorer {
  public:
    Explorer(Machine& machine, std::uint64_t seed, std::vector<ContextSlot> slots = {});
    ~Explorer();
    Explorer(const Explorer&) = delete;
    Explorer& operator=(const Explorer&) = delete;

    // The explorer whose contexts are running, or null.
    static Explorer* Active();
    // A switch point: the schedule may hand the processor to another runnable context.
    static void Point(const char* what);
    // Spins (yielding to the others) until `free` holds. A context waiting for a lock another
    // context holds is not runnable; when no context can run, that is a deadlock: recorded, and
    // the waiter goes on as if the lock were free (the single-processor host's rule).
    static void SpinUntil(const std::function<bool()>& free, const char* what);
    // A seeded coin for a platform choice the schedule makes (false outside every context).
    static bool Coin();
    // The context running now, -1 outside every context (a plain run).
    static int CurrentContext();
    // Hands the processor to another runnable context, if there is one.
    static void Pass(const char* what);
    // Whether a context other than the one running could run now (a waiter need not advance
    // time while another processor still has work).
    static bool OthersRunnable();

    void Spawn(std::string name, std::function<void()> body);
    // Runs every context to its end under the seeded schedule; false when a deadlock or a run
    // without end was met (both recorded as faults).
    bool Run();
    // "<context>: <switch point>" for every switch made, for a replayed seed.
    const std::vector<std::string>& Trace() const { return trace_; }
    std::uint64_t Switches() const { return switches_; }
    // A run that makes more switches than this is taken for a livelock.
    void SetSwitchLimit(std::uint64_t limit) { switch_limit_ = limit; }
    // With `echo`, each entry is written there as it is made too (a replay that a sanitizer
    // ends still shows the schedule up to the fault).
    void KeepTrace(bool keep, std::FILE* echo = nullptr) {
        keep_trace_ = keep;
        echo_ = echo;
    }

  private:
    struct Context;
    static constexpr int kController = -1;

    void Yield(const char* what, bool pass = false);
    void Note(std::string entry);
    void HandTo(int self, int next, std::unique_lock<std::mutex>& lock);
    bool Runnable(const Context& c) const;
    // The context to run after `self` (-1: none runs yet, or `self` ended).
    int Choose(int self, bool pass = false);
    void SaveSlots(Context& c);
    void LoadSlots(const Context& c);
    void ContextMain(int index);

    Machine& machine_;
    std::mt19937_64 random_;
    std::vector<ContextSlot> slots_;
    std::vector<std::unique_ptr<Context>> contexts_;
    std::vector<std::string> trace_;
    std::mutex mutex_;
    std::condition_variable turn_;
    int running_ = kController;
    std::uint64_t switches_ = 0;
    std::uint64_t switch_limit_ = 200'000;
    double switch_chance_ = 0.5;
    bool failed_ = false;
    bool stopped_ = false;
    bool keep_trace_ = false;
    std::string waiting_what_;
    std::FILE* echo_ = nullptr;
    Explorer* previous_ = nullptr;
};

}  // namespace vm
