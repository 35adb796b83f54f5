/*
 * Runs a set of contexts one at a time, each on its own thread, passing a baton held in running_
 * under mutex_. A switch point goes through Yield, which has Choose pick the next context and
 * HandTo swap the slots, wake its thread and park the caller. Contexts are added with Spawn before
 * Run, which starts the threads, hands out the first baton and waits until the last context to end
 * returns it as -1. The draws come from one seeded generator, so the same seed and bodies repeat
 * the same switches.
 */
#include "platform/machine/explorer.h"

#include <thread>

#include "platform/machine/machine.h"

namespace vm {

namespace {
Explorer* g_active = nullptr;
thread_local int t_context = -1;  // the context this thread runs, -1 outside every context
}  // namespace

struct Explorer::Context {
    std::string name;
    std::function<void()> body;
    std::thread thread;
    // One value per entry of the explorer's slots_, in the same order.
    std::vector<std::intptr_t> slots;
    // Points at the predicate given to SpinUntil, which clears it before returning; null means not
    // blocked.
    const std::function<bool()>* waiting = nullptr;
    bool finished = false;
    bool forced = false;  // its wait was ended by a deadlock
};

Explorer::Explorer(Machine& machine, std::uint64_t seed, std::vector<ContextSlot> slots)
    : machine_(machine), random_(seed), slots_(std::move(slots)) {
    // The processor level is every context's own.
    Cpu& cpu = machine_.cpu();
    slots_.push_back({[&cpu] { return static_cast<std::intptr_t>(cpu.Level()); },
                      [&cpu](std::intptr_t v) { cpu.Restore(static_cast<Irql>(v)); }});
    // How eager this schedule is to switch: some seeds switch at almost every point, others
    // let a context run long stretches, which is where the rarer interleavings hide.
    static constexpr double kEagerness[] = {0.02, 0.1, 0.3, 0.6};
    // This draw comes from the schedule's own generator, so the seed fixes the eagerness too.
    switch_chance_ = kEagerness[random_() % 4];
}

Explorer::~Explorer() {
    for (auto& c : contexts_)
        if (c->thread.joinable()) c->thread.join();
}

Explorer* Explorer::Active() {
    return g_active;
}

void Explorer::Spawn(std::string name, std::function<void()> body) {
    auto c = std::make_unique<Context>();
    c->name = std::move(name);
    c->body = std::move(body);
    contexts_.push_back(std::move(c));
}

void Explorer::SaveSlots(Context& c) {
    for (std::size_t i = 0; i < slots_.size(); ++i) c.slots[i] = slots_[i].get();
}

void Explorer::LoadSlots(const Context& c) {
    for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].set(c.slots[i]);
}

// Choose calls this with mutex_ held, often on another context's thread, so a waiting predicate
// must not reach a switch point: Yield would lock mutex_ a second time.
bool Explorer::Runnable(const Context& c) const {
    return !c.finished && (c.waiting == nullptr || c.forced || (*c.waiting)());
}

int Explorer::Choose(int self, bool pass) {
    std::vector<int> others;
    for (int i = 0; i < static_cast<int>(contexts_.size()); ++i)
        if (i != self && Runnable(*contexts_[i])) others.push_back(i);
    const bool self_can = self >= 0 && Runnable(*contexts_[self]);
    if (others.empty()) {
        if (self_can) return self;
        int waiter = -1;
        for (int i = 0; i < static_cast<int>(contexts_.size()); ++i)
            if (!contexts_[i]->finished) waiter = waiter < 0 ? i : waiter;
        if (waiter < 0) return self;  // all done: the baton goes back to the caller
        // Nobody can run while work remains: each waiter spins on a lock another waiter holds.
        failed_ = true;
        machine_.faults().Add(
            FaultKind::kDeadlock, "explorer",
            "no context can run: " + contexts_[waiter]->name + " waits at " + waiting_what_);
        // Every waiter becomes runnable, so the run can go on after the fault; each clears its
        // mark on leaving SpinUntil.
        for (auto& c : contexts_)
            if (!c->finished && c->waiting != nullptr) c->forced = true;
        return self >= 0 && !contexts_[self]->finished ? self : waiter;
    }
    // With a chance of 0.3, a draw of 0.45 stays and 0.1 switches. A pass or a blocked context
    // takes no draw here.
    if (self_can && !pass &&
        std::uniform_real_distribution<double>(0, 1)(random_) >= switch_chance_)
        return self;
    // With contexts 0 to 2 runnable and self 1, others is {0, 2}; a draw of 7 gives index 1, so
    // context 2.
    return others[random_() % others.size()];
}

void Explorer::Note(std::string entry) {
    // Virtual nanoseconds are cut to whole microseconds: 2,500 becomes 2 us.
    entry = std::to_string(machine_.Now() / 1000) + " us " + entry;
    if (echo_ != nullptr) std::fprintf(echo_, "  %s\n", entry.c_str());
    trace_.push_back(std::move(entry));
}

// The slots are saved before the next context's are loaded, since both use the same live state.
// The wait releases mutex_, and its predicate ignores wake-ups meant for other contexts.
void Explorer::HandTo(int self, int next, std::unique_lock<std::mutex>& lock) {
    if (self >= 0) SaveSlots(*contexts_[self]);
    if (next >= 0) LoadSlots(*contexts_[next]);
    running_ = next;
    turn_.notify_all();
    if (self >= 0) turn_.wait(lock, [&] { return running_ == self; });
}

void Explorer::Yield(const char* what, bool pass) {
    const int self = t_context;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) return;
    // Counts every yield, also those where the context stays; with the default limit the 200,001st
    // ends scheduling.
    if (++switches_ > switch_limit_) {
        // A run without end: schedules stop here and every context runs on to its end.
        failed_ = true;
        stopped_ = true;
        machine_.faults().Add(FaultKind::kDeadlock, "explorer",
                              "no end after " + std::to_string(switch_limit_) + " switch points");
        return;
    }
    const int next = Choose(self, pass);
    if (keep_trace_)
        Note(contexts_[self]->name + ": " + what +
             (next == self ? "" : " -> " + contexts_[next]->name));
    if (next == self) return;
    HandTo(self, next, lock);
}

void Explorer::Point(const char* what) {
    Explorer* e = g_active;
    if (e == nullptr || t_context < 0) return;
    e->Yield(what);
}

bool Explorer::Coin() {
    Explorer* e = g_active;
    if (e == nullptr || t_context < 0) return false;
    std::unique_lock<std::mutex> lock(e->mutex_);
    // Uses up a draw of the schedule's generator, so an added or dropped call shifts the later
    // choices.
    return (e->random_() & 1) != 0;
}

int Explorer::CurrentContext() {
    return g_active == nullptr ? -1 : t_context;
}

void Explorer::Pass(const char* what) {
    Explorer* e = g_active;
    if (e == nullptr || t_context < 0) return;
    e->Yield(what, true);
}

void Explorer::SpinUntil(const std::function<bool()>& free, const char* what) {
    Explorer* e = g_active;
    if (e == nullptr || t_context < 0) return;
    Context& self = *e->contexts_[t_context];
    while (!free() && !self.forced && !e->stopped_) {
        // Set only around the yield, so that Choose passes over this context while the predicate
        // fails.
        self.waiting = &free;
        e->waiting_what_ = what;
        e->Yield(what);
        self.waiting = nullptr;
    }
    self.forced = false;
}

bool Explorer::OthersRunnable() {
    Explorer* e = g_active;
    if (e == nullptr || t_context < 0) return false;
    for (int i = 0; i < static_cast<int>(e->contexts_.size()); ++i)
        if (i != t_context && e->Runnable(*e->contexts_[i])) return true;
    return false;
}

void Explorer::ContextMain(int index) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        turn_.wait(lock, [&] { return running_ == index; });
    }
    t_context = index;
    contexts_[index]->body();
    t_context = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    contexts_[index]->finished = true;
    contexts_[index]->waiting = nullptr;
    // finished is already set, so this context cannot be picked; -1 comes back when none is left.
    int next = Choose(-1);
    if (keep_trace_) Note(contexts_[index]->name + ": ends");
    // The last one hands the baton back to the explorer's caller.
    SaveSlots(*contexts_[index]);
    if (next >= 0) LoadSlots(*contexts_[next]);
    running_ = next;
    turn_.notify_all();
}

bool Explorer::Run() {
    previous_ = g_active;
    g_active = this;
    std::vector<std::intptr_t> initial;
    for (const auto& s : slots_) initial.push_back(s.get());
    for (auto& c : contexts_) c->slots = initial;
    // running_ is still -1, so the new threads park in ContextMain until a baton is handed out.
    for (int i = 0; i < static_cast<int>(contexts_.size()); ++i)
        contexts_[i]->thread = std::thread([this, i] { ContextMain(i); });
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const int first = Choose(-1);
        if (first >= 0) {
            LoadSlots(*contexts_[first]);
            running_ = first;
            turn_.notify_all();
            turn_.wait(lock, [&] { return running_ == kController; });
        }
    }
    for (auto& c : contexts_) c->thread.join();
    // The caller goes on as it was before the contexts ran.
    for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].set(initial[i]);
    g_active = previous_;
    return !failed_;
}

}  // namespace vm
