/*
 * Runs miniport drivers against a simulated machine: it calls their entry routines, binds them to
 * adapters, and carries initialize, reset, halt, send, query and set calls into their handlers.
 * Those calls go through CallMiniport, which sets the interrupt level, marks the adapter as
 * current and checks what the handler left behind. While a serialized miniport is busy, sends,
 * requests, resets and hang checks wait in the adapter's held queue until the outermost handler
 * returns. Allocations and spin locks are charged to the current adapter, so a failed Initialize
 * or a Halt can report leftovers through Fault. A driver must be registered before CreateAdapter,
 * and Initialize must succeed before traffic reaches the miniport.
 */
#include "platform/ndis/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ndis/host_adapter.h"

namespace ndis {

namespace {
// The host that Current returns; null while no host exists.
FrameworkHost* g_host = nullptr;

std::string PnPEventName(NDIS_DEVICE_PNP_EVENT event) {
    switch (event) {
        case NdisDevicePnPEventQueryRemoved:
            return "NdisDevicePnPEventQueryRemoved";
        case NdisDevicePnPEventRemoved:
            return "NdisDevicePnPEventRemoved";
        case NdisDevicePnPEventSurpriseRemoved:
            return "NdisDevicePnPEventSurpriseRemoved";
        case NdisDevicePnPEventQueryStopped:
            return "NdisDevicePnPEventQueryStopped";
        case NdisDevicePnPEventStopped:
            return "NdisDevicePnPEventStopped";
        case NdisDevicePnPEventPowerProfileChanged:
            return "NdisDevicePnPEventPowerProfileChanged";
        default:
            // An event outside the named set is shown as its number, so the timeline still tells
            // which one arrived.
            return std::to_string(static_cast<unsigned>(event));
    }
}

constexpr std::uint8_t kUninitialisedFill = 0xA5;  // fresh memory is never zero by accident
// How long a halt waits for a pended reset to end before it halts with it pending (a fault).
constexpr vm::Nanoseconds kHaltResetWait = 10 * vm::kSecond;
}  // namespace

// Hosts nest like a stack: the new one becomes current and remembers the one before it. They must
// be destroyed in reverse order of creation, or the destructor would restore a pointer to a host
// that is gone.
FrameworkHost::FrameworkHost(vm::Machine& machine) : machine_(machine), previous_(g_host) {
    g_host = this;
}

// The scheduled hang checks capture this host and an adapter pointer, so they have to be cancelled
// before either goes away. An event id of zero means nothing is queued.
FrameworkHost::~FrameworkHost() {
    for (auto& adapter : adapters_) {
        WithdrawDevice(adapter.get());
        if (adapter->hang_event != 0) machine_.scheduler().Cancel(adapter->hang_event);
        for (NDIS_MINIPORT_TIMER* timer : adapter->timers) {
            if (timer->EventId != 0) machine_.scheduler().Cancel(timer->EventId);
        }
    }
    // Blocks are freed after the timers are cancelled, because a timer visited above can lie
    // inside one of them.
    for (auto& [address, block] : allocations_) std::free(address);
    g_host = previous_;
}

// Aborts rather than returning null, so callers can use the reference without a check.
FrameworkHost& FrameworkHost::Current() {
    if (g_host == nullptr) {
        std::fprintf(stderr, "framework service used with no framework host\n");
        std::abort();
    }
    return *g_host;
}

// ---- records ----

void FrameworkHost::AddRecord(RecordKind kind, const Adapter* adapter, ULONG status,
                              std::vector<ULONG> values, std::vector<std::uint8_t> data,
                              std::string text) {
    Record r;
    r.time = machine_.Now();
    r.kind = kind;
    // The name is copied into the record, so the record does not depend on the adapter afterwards.
    // An event with no adapter gets an empty name.
    r.adapter = adapter != nullptr ? adapter->name() : std::string();
    r.status = status;
    r.values = std::move(values);
    r.data = std::move(data);
    r.text = std::move(text);
    records_.push_back(std::move(r));
}

// Reports one broken rule in four places: the timeline, the host's own log, the machine's fault
// list and the records. It does not stop execution, so callers must still recover or return after
// it.
void FrameworkHost::Fault(const Adapter* adapter, std::string text, vm::FaultKind kind) {
    Timeline(adapter, "framework rule broken: " + text);
    const std::string source = adapter != nullptr ? adapter->name() : std::string("ndis");
    fault_log_.push_back(source + ": " + text);
    machine_.faults().Add(kind, source, text);
    // The text is moved here, so this step has to stay after the other uses of it.
    AddRecord(RecordKind::Fault, adapter, 0, {}, {}, std::move(text));
}

void FrameworkHost::Timeline(const Adapter* adapter, const std::string& text) {
    machine_.timeline().Add(adapter != nullptr ? adapter->name() : "ndis", text);
}

// An empty adapter name matches records of all adapters. The result holds copies, which stay valid
// after ForgetHistory clears the originals.
std::vector<Record> FrameworkHost::RecordsOf(RecordKind kind, const std::string& adapter) const {
    std::vector<Record> out;
    for (const Record& r : records_) {
        if (r.kind == kind && (adapter.empty() || r.adapter == adapter)) out.push_back(r);
    }
    return out;
}

std::size_t FrameworkHost::CountOf(RecordKind kind, const std::string& adapter) const {
    return RecordsOf(kind, adapter).size();
}

// ---- memory ----

namespace {
std::string SiteOf(const vm::SourceSite& site) {
    std::string file = site.file;
    // For "src/PCIDriver/initialize.cpp" the last slash is at 13 and the one before it at 3, so
    // the text from 4 on is kept: "PCIDriver/initialize.cpp". With fewer than two slashes the path
    // stays whole. The test for a slash at 0 keeps slash - 1 from wrapping round.
    const std::size_t slash = file.find_last_of('/');
    if (slash != std::string::npos) {
        // The folder and the file: "PCIDriver/initialize.cpp:54".
        const std::size_t folder =
            slash == 0 ? std::string::npos : file.find_last_of('/', slash - 1);
        if (folder != std::string::npos) file = file.substr(folder + 1);
    }
    return file + ":" + std::to_string(site.line);
}
}  // namespace

// The index given to the failure hook counts attempts, including those the hook makes fail, so a
// test can pick out one particular allocation. Both a refusal by the hook and a real lack of
// memory return null and leave no entry.
void* FrameworkHost::Allocate(UINT length, vm::SourceSite site) {
    const std::uint64_t index = allocation_count_++;
    if (fail_allocation_ && fail_allocation_(length, index)) return nullptr;
    // A request for zero bytes still takes one, since malloc(0) may return null and that would
    // look like a failure.
    void* block = std::malloc(length == 0 ? 1 : length);
    if (block == nullptr) return nullptr;
    std::memset(block, kUninitialisedFill, length);
    // The owner is whichever adapter CallMiniport has made current. CheckReleased later matches on
    // it, and Free compares the length stored here.
    allocations_[block] = Block{length, current_, SiteOf(site)};
    return block;
}

// Reuses Block for its owner and site; the length has no meaning for a lock. Tracking the same
// address again replaces the earlier entry.
void FrameworkHost::TrackSpinLock(const NDIS_SPIN_LOCK* lock, vm::SourceSite site) {
    spin_locks_[lock] = Block{0, current_, SiteOf(site)};
}

void FrameworkHost::ForgetSpinLock(const NDIS_SPIN_LOCK* lock) {
    spin_locks_.erase(lock);
}

// Reports what the adapter still owns, with memory grouped by allocation site: three 16-byte
// blocks from one source line give a single fault of 3 blocks and 48 bytes, not three faults.
void FrameworkHost::CheckReleased(Adapter* adapter, const char* after) {
    std::map<std::string, std::pair<std::size_t, std::size_t>> blocks;  // site: count, bytes
    for (const auto& [address, block] : allocations_) {
        if (block.adapter != adapter) continue;
        ++blocks[block.site].first;
        blocks[block.site].second += block.length;
    }
    for (const auto& [site, left] : blocks) {
        Fault(adapter,
              vm::Printf("%s left %zu block(s) of %zu bytes from NdisAllocateMemory at %s", after,
                         left.first, left.second, site.c_str()),
              vm::FaultKind::kLeak);
    }
    // The iterator is advanced by hand because the loop erases entries as it goes.
    for (auto it = spin_locks_.begin(); it != spin_locks_.end();) {
        if (it->second.adapter != adapter) {
            ++it;
            continue;
        }
        Fault(adapter,
              vm::Printf("%s left a spin lock from %s never freed", after, it->second.site.c_str()),
              vm::FaultKind::kLeak);
        // A reported lock is dropped, so a later check does not report it again. Memory blocks
        // stay in their table, where a late Free can still find them.
        it = spin_locks_.erase(it);
    }
}

// Returns false, without touching the memory, for an address not in the table. A wrong length is
// reported, but the block is still released and the recorded length is the one used for the timer
// checks.
bool FrameworkHost::Free(void* address, UINT length) {
    auto it = allocations_.find(address);
    if (it == allocations_.end()) {
        Fault(nullptr, "NdisFreeMemory of a block that is not allocated (double free?)",
              vm::FaultKind::kMemory);
        return false;
    }
    if (it->second.length != length) {
        Fault(nullptr,
              vm::Printf("NdisFreeMemory with length %u for a block of %u", length,
                         it->second.length),
              vm::FaultKind::kMemory);
    }
    // A timer still queued inside the freed block would fire into freed memory.
    const auto* begin = static_cast<const std::uint8_t*>(address);
    for (auto& adapter : adapters_) {
        for (NDIS_MINIPORT_TIMER* timer : adapter->timers) {
            const auto* t = reinterpret_cast<const std::uint8_t*>(timer);
            // The block is a half-open range: with a start of 0x1000 and a length of 0x40, a timer
            // at 0x103F is inside and one at 0x1040 is not.
            if (t >= begin && t < begin + it->second.length && timer->EventId != 0) {
                Fault(adapter.get(), "memory freed while a timer in it is still queued",
                      vm::FaultKind::kTimer);
                machine_.scheduler().Cancel(timer->EventId);
                timer->EventId = 0;
            }
        }
        const auto inside = [&](const NDIS_MINIPORT_TIMER* timer) {
            const auto* t = reinterpret_cast<const std::uint8_t*>(timer);
            return t >= begin && t < begin + it->second.length;
        };
        // Idle timers inside the block are dropped too, since the adapter's list would otherwise
        // point into freed memory.
        std::erase_if(adapter->timers, inside);
        // A timer call waiting for a busy miniport has already left the scheduler, so cancelling
        // the event would not stop it; it is removed from the held queue here. Held calls with no
        // timer are kept.
        std::erase_if(adapter->held, [&](const Adapter::HeldCall& held) {
            return held.timer != nullptr && inside(held.timer);
        });
    }
    // The timer fields above are read from inside this block, and the lambdas use the table entry,
    // so both the free and the erase must come last.
    std::free(address);
    allocations_.erase(it);
    return true;
}

std::size_t FrameworkHost::OutstandingBytes() const {
    std::size_t total = 0;
    for (const auto& [address, block] : allocations_) total += block.length;
    return total;
}

// ---- mapped register space and port ranges ----

void FrameworkHost::AddMapping(const void* base, UINT length, std::uint64_t physical) {
    mappings_[reinterpret_cast<std::uintptr_t>(base)] = Mapping{length, physical};
}

// The base must be exactly the one given to AddMapping; another address inside the range removes
// nothing.
void FrameworkHost::RemoveMapping(const void* base) {
    mappings_.erase(reinterpret_cast<std::uintptr_t>(base));
}

bool FrameworkHost::TranslateMapped(const volatile void* address, UINT width,
                                    std::uint64_t& physical) const {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // upper_bound finds the first mapping that starts above the address, so the one before it is
    // the only one that can contain it, provided mappings do not overlap. If there is none before
    // it, the address lies below all mappings.
    auto it = mappings_.upper_bound(a);
    if (it == mappings_.begin()) return false;
    --it;
    const std::uintptr_t offset = a - it->first;
    // The whole access must fit. In a mapping of 0x100 bytes, offset 0xFC with width 4 ends at
    // 0x100 and passes, while offset 0xFE with width 4 ends at 0x102 and is refused. On refusal
    // the output is left untouched.
    if (offset + width > it->second.length) return false;
    physical = it->second.physical + offset;
    return true;
}

bool FrameworkHost::PortRangeInUse(UINT base, UINT count) const {
    for (const auto& adapter : adapters_) {
        for (const auto& range : adapter->port_ranges) {
            // Two half-open ranges overlap when each starts before the other ends. With 0x300 to
            // 0x31F taken, a request at 0x31F collides and one at 0x320 does not.
            if (base < range.base + range.count && range.base < base + count) return true;
        }
    }
    return false;
}

// ---- drivers ----

NDIS_STATUS FrameworkHost::LoadDriver(const std::string& name, DriverEntryFunction entry,
                                      const std::string& registry_path) {
    auto driver = std::make_unique<DriverRecord>();
    driver->name = name;
    // The record owns the characters that the driver's string points to, so this buffer must not
    // be changed or resized while the driver may read it.
    driver->registry_path = vm::Utf16(registry_path);
    driver->object.Name = driver->name.c_str();
    driver->registry_path_string.Buffer = driver->registry_path.data();
    // Lengths are in bytes, not characters: a path of 10 UTF-16 units gives 20. No terminator is
    // counted.
    driver->registry_path_string.Length = static_cast<USHORT>(driver->registry_path.size() * 2);
    driver->registry_path_string.MaximumLength = driver->registry_path_string.Length;
    // The record lives on the heap, so this pointer stays valid when the list of drivers grows; it
    // also serves as the driver's wrapper handle.
    DriverRecord* raw = driver.get();
    drivers_.push_back(std::move(driver));
    // Set just for the duration of the entry call, which is how OpenWrapper knows the driver that
    // is asking. The record stays in the list whatever status the entry routine returns.
    loading_ = raw;
    const NDIS_STATUS status = entry(&raw->object, &raw->registry_path_string);
    loading_ = nullptr;
    machine_.timeline().Add(name, vm::Printf("DriverEntry -> %s", NdisStatusName(status)));
    return status;
}

bool FrameworkHost::DriverRegistered(const std::string& name) const {
    for (const auto& d : drivers_) {
        if (d->name == name && d->registered) return true;
    }
    return false;
}

// The handle is compared with known records and never dereferenced, so an unknown value gives null
// instead of a bad read.
FrameworkHost::DriverRecord* FrameworkHost::FindDriverByWrapper(NDIS_HANDLE wrapper) {
    for (auto& d : drivers_) {
        if (d.get() == wrapper) return d.get();
    }
    return nullptr;
}

// The wrapper handle given to a driver is its DriverRecord; DriverEntry runs inside LoadDriver.
NDIS_HANDLE FrameworkHost::OpenWrapper() {
    // Outside a DriverEntry call there is no driver to open a wrapper for.
    if (loading_ == nullptr) return nullptr;
    loading_->wrapper_open = true;
    return loading_;
}

// Looks the handle up by comparison, as FindDriverByWrapper does; an unknown handle gives null.
Adapter* FrameworkHost::FindAdapter(NDIS_HANDLE handle) const {
    for (const auto& a : adapters_) {
        if (a.get() == handle) return a.get();
    }
    return nullptr;
}

// ---- adapters ----

Adapter* FrameworkHost::CreateAdapter(AdapterConfig config) {
    auto adapter = std::make_unique<Adapter>();
    adapter->config = std::move(config);
    adapter->host = this;
    std::string name = adapter->config.adapter_name;
    // The default name uses the count before this adapter is added: the first is \DEVICE\0000, the
    // third \DEVICE\0002.
    if (name.empty()) name = vm::Printf("\\DEVICE\\%04zu", adapters_.size());
    adapter->adapter_name = vm::Utf16(name);
    // The binding is made here, once, to a driver that has already registered; if several share
    // the name, the last one wins. With no match the pointer keeps its initial value, and
    // Initialize turns a null one away.
    for (auto& d : drivers_) {
        if (d->name == adapter->config.driver && d->registered) adapter->driver = d.get();
    }
    adapters_.push_back(std::move(adapter));
    return adapters_.back().get();
}

// Exposes the current adapter and the count of held spin locks as getter and setter pairs over an
// integer. Both values describe the handler that is running, so they have to be saved and restored
// together when execution switches context.
std::vector<vm::ContextSlot> FrameworkHost::ContextSlots() {
    return {{[this] { return reinterpret_cast<std::intptr_t>(current_); },
             [this](std::intptr_t v) { current_ = reinterpret_cast<Adapter*>(v); }},
            {[this] { return static_cast<std::intptr_t>(spin_locks_held_); },
             [this](std::intptr_t v) { spin_locks_held_ = static_cast<int>(v); }}};
}

// A deserialized miniport is never busy and can be entered again at any time. A serialized one is
// busy from the start of a handler until the outermost one has returned.
bool FrameworkHost::Busy(const Adapter* adapter) const {
    return (adapter->attribute_flags & NDIS_ATTRIBUTE_DESERIALIZE) == 0 &&
           adapter->handlers_running > 0;
}

// The timer ties a held call to the timer it came from, so that Free can drop the call if that
// timer's memory goes away.
void FrameworkHost::Hold(Adapter* adapter, std::function<void()> call, NDIS_MINIPORT_TIMER* timer) {
    adapter->held.push_back(Adapter::HeldCall{std::move(call), timer});
}

void FrameworkHost::CallMiniport(Adapter* adapter, vm::Irql level,
                                 const std::function<void()>& call) {
    // Every road in holds its call while the miniport is busy; one that does not is the host's
    // own fault, and it shows here.
    if (Busy(adapter))
        Fault(adapter, "a serialized miniport entered while one of its handlers runs",
              vm::FaultKind::kSerialization);
    // A count rather than a flag, since handlers can nest, or overlap in a deserialized miniport.
    ++adapter->handlers_running;
    Adapter* const outer = current_;
    current_ = adapter;
    const vm::Irql old = machine_.cpu().Level();
    // The level is only ever raised for the call: a passive-level call made at dispatch level runs
    // at dispatch level.
    const vm::Irql entered = level > old ? level : old;
    if (level > old) machine_.cpu().Raise(level);
    // The count on entry is the baseline, not zero, because the code that led here may itself hold
    // a lock.
    const int locks = spin_locks_held_;
    call();
    if (spin_locks_held_ > locks) {
        Fault(adapter, "a handler returned to the framework with a spin lock held",
              vm::FaultKind::kSpinLock);
        // Put back after the fault, so that the same lock is not blamed on the next handler.
        spin_locks_held_ = locks;
    }
    if (machine_.cpu().Level() != entered) {
        Fault(adapter,
              vm::Printf("a handler returned to the framework at level %u, entered at %u (a spin "
                         "lock still held?)",
                         machine_.cpu().Level(), entered),
              vm::FaultKind::kSpinLock);
        // The handler may have come back above or below the level it was entered at. Dropping to
        // passive first and then raising reaches the right level from either side.
        machine_.cpu().Lower(vm::kPassiveLevel);
        machine_.cpu().Raise(entered);
    }
    if (level > old) machine_.cpu().Lower(old);
    current_ = outer;
    --adapter->handlers_running;
    // Held calls run after the level and the current adapter are restored, so they start from the
    // caller's state and not from that of the finished handler.
    if (adapter->handlers_running == 0) RunHeld(adapter);
}

// Lets one lifecycle step run at a time. A second one is refused with a fault and false, not
// queued, so the caller must not carry on as if it had happened. The step's name is kept until
// CallMiniport returns, so calls drained at its end still count as inside the step.
bool FrameworkHost::Lifecycle(Adapter* adapter, const char* what,
                              const std::function<void()>& call) {
    if (adapter->lifecycle != nullptr) {
        Fault(adapter, vm::Printf("%s asked for while %s runs: refused", what, adapter->lifecycle),
              vm::FaultKind::kSerialization);
        return false;
    }
    adapter->lifecycle = what;
    CallMiniport(adapter, vm::kPassiveLevel, call);
    adapter->lifecycle = nullptr;
    return true;
}

void FrameworkHost::RunHeld(Adapter* adapter) {
    // Busy is tested again on each round, since a call may leave a handler running.
    while (!adapter->held.empty() && !Busy(adapter)) {
        Adapter::HeldCall next = std::move(adapter->held.front());
        // The entry leaves the queue before it runs, because the call can add to the queue, drain
        // it through a nested CallMiniport, or remove entries through Free.
        adapter->held.pop_front();
        next.call();
    }
}

void FrameworkHost::AtDispatch(const std::function<void()>& call) {
    const vm::Irql old = machine_.cpu().Raise(vm::kDispatchLevel);
    call();
    machine_.cpu().Lower(old);
}

NDIS_STATUS FrameworkHost::Initialize(Adapter* adapter) {
    if (adapter->driver == nullptr) {
        Timeline(adapter, "no registered driver named " + adapter->config.driver);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    const auto& ch = adapter->driver->characteristics;
    adapter->halted = false;  // started again after a Halt
    std::vector<NDIS_MEDIUM> media = adapter->config.media;
    // Starts out of range, so a driver that succeeds without choosing a medium is caught by the
    // check below.
    UINT selected = 0xFFFFFFFF;
    NDIS_STATUS open_error = NDIS_STATUS_SUCCESS;
    if (adapter->running) {
        Fault(adapter, "Initialize of an adapter that runs: refused",
              vm::FaultKind::kSerialization);
        return NDIS_STATUS_FAILURE;
    }
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    if (!Lifecycle(adapter, "Initialize", [&] {
            // The adapter pointer serves both as the miniport handle and as the configuration
            // context; FindAdapter turns it back into an adapter.
            status = ch.InitializeHandler(&open_error, &selected, media.data(),
                                          static_cast<UINT>(media.size()), adapter, adapter);
        }))
        return NDIS_STATUS_FAILURE;
    AddRecord(RecordKind::InitializeResult, adapter, status, {selected});
    Timeline(adapter, vm::Printf("Initialize -> %s", NdisStatusName(status)));
    if (status != NDIS_STATUS_SUCCESS) {
        adapter->config_sessions.clear();
        // No Halt will follow a failed Initialize, so the driver must have released everything
        // itself by now.
        CheckReleased(adapter, "a failed Initialize");
        if (adapter->interrupt != nullptr)
            Fault(adapter, "a failed Initialize left its interrupt registered",
                  vm::FaultKind::kLeak);
        if (!adapter->port_ranges.empty())
            Fault(adapter, "a failed Initialize left a port range registered",
                  vm::FaultKind::kLeak);
        if (!adapter->mappings.empty())
            Fault(adapter, "a failed Initialize left register space mapped", vm::FaultKind::kLeak);
        return status;
    }
    // With two media offered, indexes 0 and 1 are valid. This fault and the next are reports only;
    // the adapter still goes on to run.
    if (selected >= media.size())
        Fault(adapter, "Initialize succeeded without a valid medium index");
    if (!adapter->attributes_set) Fault(adapter, "Initialize succeeded without NdisMSetAttributes");
    // Must be set before the hang check can fire, since HangCheck stops its own chain when the
    // adapter is not running.
    adapter->running = true;
    PublishDevice(adapter);
    StartHangCheck(adapter);
    return status;
}

// Queues one single event, so HangCheck has to arm the next one itself. The id is kept for Halt
// and the destructor to cancel.
void FrameworkHost::StartHangCheck(Adapter* adapter) {
    const vm::Nanoseconds period = adapter->hang_check_seconds * vm::kSecond;
    adapter->hang_event = machine_.scheduler().After(period, vm::EventKind::Dispatch,
                                                     [this, adapter] { HangCheck(adapter); });
}

void FrameworkHost::HangCheck(Adapter* adapter) {
    // The event has fired, so its id must not be cancelled later.
    adapter->hang_event = 0;
    if (!adapter->running) return;
    // A held check arms no new event until it runs, so checks do not pile up behind a long
    // handler.
    if (Busy(adapter)) {
        Hold(adapter, [this, adapter] { HangCheck(adapter); });
        return;
    }
    const auto& ch = adapter->driver->characteristics;
    if (!adapter->resetting && ch.CheckForHangHandler != nullptr) {
        BOOLEAN hung = FALSE;
        CallMiniport(adapter, vm::kDispatchLevel,
                     [&] { hung = ch.CheckForHangHandler(adapter->miniport_context); });
        if (hung) {
            AddRecord(RecordKind::HangDetected, adapter, 0);
            Timeline(adapter, "hang detected, resetting");
            // Armed before the reset, because Reset may pend or be held; the return below keeps a
            // second check from being armed.
            StartHangCheck(adapter);
            Reset(adapter);
            return;
        }
    }
    StartHangCheck(adapter);
}

NDIS_STATUS FrameworkHost::Reset(Adapter* adapter) {
    // An adapter that is not running gets the same answer as one already resetting, and its
    // miniport is not entered.
    if (!adapter->running || adapter->resetting) return NDIS_STATUS_RESET_IN_PROGRESS;
    if (Busy(adapter)) {
        // The held call starts again from the top, so it rechecks whether the adapter still runs.
        // Its outcome shows in the records and the timeline, not in a return value.
        Hold(adapter, [this, adapter] { Reset(adapter); });
        Timeline(adapter, "reset held until the miniport is free");
        return NDIS_STATUS_PENDING;
    }
    // Set before the handler is entered. Calls held meanwhile are drained at the end of
    // CallMiniport, and a send among them that still finds this set is answered with reset in
    // progress.
    adapter->resetting = true;
    adapter->reset_pending = false;
    BOOLEAN addressing = FALSE;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    CallMiniport(adapter, vm::kDispatchLevel, [&] {
        status =
            adapter->driver->characteristics.ResetHandler(&addressing, adapter->miniport_context);
    });
    if (status != NDIS_STATUS_PENDING) {
        adapter->resetting = false;
        KickDeviceRequests(adapter);
        AddRecord(RecordKind::ResetComplete, adapter, status, {addressing});
        Timeline(adapter, vm::Printf("reset -> %s", NdisStatusName(status)));
        return status;
    }
    // The resetting flag stays set here, which keeps sends and requests out of the miniport and
    // makes Halt wait.
    adapter->reset_pending = true;
    Timeline(adapter, "reset pending");
    return NDIS_STATUS_PENDING;
}

void FrameworkHost::Halt(Adapter* adapter) {
    if (!adapter->running) return;
    // The framework halts no miniport while its reset pends: the halt waits for the reset to end.
    if (adapter->resetting && !Busy(adapter)) {
        machine_.RunUntil([&] { return !adapter->resetting; }, kHaltResetWait);
        if (adapter->resetting)
            Fault(adapter, "a pended reset never completed; halted with it pending",
                  vm::FaultKind::kCompletion);
    }
    if (!Lifecycle(adapter, "Halt", [&] {
            // Cancelled inside the step and before the handler, so no check fires while the driver
            // tears down, yet a refused halt leaves the check armed.
            if (adapter->hang_event != 0) machine_.scheduler().Cancel(adapter->hang_event);
            adapter->hang_event = 0;
            adapter->driver->characteristics.HaltHandler(adapter->miniport_context);
        }))
        return;
    adapter->running = false;
    adapter->halted = true;
    WithdrawDevice(adapter);
    AddRecord(RecordKind::Halted, adapter, 0);
    Timeline(adapter, "halted");
    // The leftovers are looked at once the halt handler has returned, since releasing them is that
    // handler's job.
    if (adapter->interrupt != nullptr)
        Fault(adapter, "halt left its interrupt registered", vm::FaultKind::kLeak);
    if (!adapter->mappings.empty())
        Fault(adapter, "halt left register space mapped", vm::FaultKind::kLeak);
    if (!adapter->port_ranges.empty())
        Fault(adapter, "halt left a port range registered", vm::FaultKind::kLeak);
    if (adapter->shutdown_handler != nullptr)
        Fault(adapter, "halt left its shutdown handler registered", vm::FaultKind::kLeak);
    for (NDIS_MINIPORT_TIMER* timer : adapter->timers) {
        if (timer->EventId != 0) Fault(adapter, "halt left a timer queued", vm::FaultKind::kLeak);
    }
    for (const PendingSend& send : adapter->sends) {
        if (!send.ticket.completed)
            Fault(adapter, "halt left a send uncompleted", vm::FaultKind::kCompletion);
    }
    CheckReleased(adapter, "halt");
    // Nothing reaches a halted miniport.
    adapter->held.clear();
}

// A handler the driver registered itself takes precedence; the one in the characteristics is used
// just for NDIS 5.1 and a running adapter. Either is called directly, without the holding and
// level changes of CallMiniport.
void FrameworkHost::Shutdown(Adapter* adapter) {
    const auto& ch = adapter->driver->characteristics;
    if (adapter->shutdown_handler != nullptr) {
        adapter->shutdown_handler(adapter->shutdown_context);
    } else if (ch.MajorNdisVersion == 5 && ch.MinorNdisVersion == 1 &&
               ch.AdapterShutdownHandler != nullptr && adapter->running) {
        ch.AdapterShutdownHandler(adapter->miniport_context);
    } else {
        return;
    }
    Timeline(adapter, "shut down");
}

void FrameworkHost::PnPEvent(Adapter* adapter, NDIS_DEVICE_PNP_EVENT event,
                             std::vector<std::uint8_t> info) {
    const auto& ch = adapter->driver->characteristics;
    // The PnP notification handler belongs to the NDIS 5.1 characteristics, so for other versions
    // the event is dropped without a trace.
    if (!adapter->running || ch.MajorNdisVersion != 5 || ch.MinorNdisVersion != 1 ||
        ch.PnPEventNotifyHandler == nullptr)
        return;
    Timeline(adapter, "PnP event " + PnPEventName(event));
    // The event is already on the timeline, even if the step is now refused because another one is
    // running.
    Lifecycle(adapter, "a PnP event", [&] {
        ch.PnPEventNotifyHandler(adapter->miniport_context, event,
                                 info.empty() ? nullptr : info.data(),
                                 static_cast<ULONG>(info.size()));
    });
}

// ---- sends and requests ----

void FrameworkHost::ForgetHistory(Adapter* adapter) {
    // Uncompleted sends stay, because the driver may still own their packets or a held call may
    // refer to them. Ticket pointers from Send to completed sends are invalid after this.
    adapter->sends.remove_if([](const PendingSend& send) { return send.ticket.completed; });
    adapter->frames.clear();
    records_.clear();
}

SendTicket* FrameworkHost::Send(Adapter* adapter,
                                const std::vector<std::vector<std::uint8_t>>& chain) {
    adapter->sends.emplace_back();
    // The reference and the returned ticket pointer rely on list entries keeping their address
    // while later sends are added.
    PendingSend& send = adapter->sends.back();
    send.ticket.id = next_ticket_++;
    send.packet = std::make_unique<NDIS_PACKET>();
    std::memset(send.packet.get(), 0, sizeof(NDIS_PACKET));
    // The framework leaves the miniport's reserved area as it was: whatever the driver caches there
    // it must initialise itself.
    std::memset(send.packet->MiniportReserved, kUninitialisedFill,
                sizeof send.packet->MiniportReserved);
    for (const auto& piece : chain) {
        // The packet's buffers point at this copy, so the caller's data may go away as soon as
        // Send returns, even if the driver completes the packet much later.
        send.data.push_back(piece);
        auto buffer = std::make_unique<NDIS_BUFFER>();
        *buffer = NDIS_BUFFER{nullptr, send.data.back().data(), 0, static_cast<UINT>(piece.size())};
        NdisChainBufferAtBack(send.packet.get(), buffer.get());
        send.buffers.push_back(std::move(buffer));
    }
    if (Busy(adapter)) {
        Hold(adapter, [this, adapter, &send] { DeliverSend(adapter, send); });
    } else {
        DeliverSend(adapter, send);
    }
    return &send.ticket;
}

void FrameworkHost::DeliverSend(Adapter* adapter, PendingSend& send) {
    // Checked at delivery and not in Send, since a held send can run after the adapter's state has
    // changed. The ticket is closed at once with the reason.
    if (!adapter->running || adapter->resetting) {
        send.ticket.completed = true;
        send.ticket.status =
            adapter->resetting ? NDIS_STATUS_RESET_IN_PROGRESS : NDIS_STATUS_ADAPTER_NOT_READY;
        return;
    }
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    const auto& ch = adapter->driver->characteristics;
    if ((adapter->attribute_flags & NDIS_ATTRIBUTE_DESERIALIZE) != 0 &&
        ch.SendPacketsHandler != nullptr) {
        // A deserialized miniport owns every packet it is given until it completes it.
        PNDIS_PACKET packets[1] = {send.packet.get()};
        // This handler returns no status, so the ticket stays open here until the driver completes
        // the packet.
        CallMiniport(adapter, vm::kDispatchLevel,
                     [&] { ch.SendPacketsHandler(adapter->miniport_context, packets, 1); });
        return;
    }
    CallMiniport(adapter, vm::kDispatchLevel,
                 [&] { status = ch.SendHandler(adapter->miniport_context, send.packet.get(), 0); });
    // A final status closes the ticket now; a pending one leaves it open for a later completion.
    if (status != NDIS_STATUS_PENDING) {
        send.ticket.completed = true;
        send.ticket.status = status;
    }
}

// The framework gives a miniport no request while its reset runs: a protocol's request waits
// for the reset to end. One the reset outlasts `wait` for is answered reset in progress, and
// never reaches the miniport.
void FrameworkHost::WaitOutReset(Adapter* adapter, vm::Nanoseconds wait) {
    // Also ends when the adapter stops running, so a halt does not leave the caller waiting for
    // the full time.
    machine_.RunUntil([&] { return !adapter->running || !adapter->resetting; }, wait);
}

RequestResult FrameworkHost::Query(Adapter* adapter, NDIS_OID oid, ULONG buffer_length,
                                   vm::Nanoseconds wait) {
    return Query(adapter, oid, std::vector<std::uint8_t>(buffer_length, 0), wait);
}

// Carries one query to the miniport and waits up to `wait` for a pended answer. The checks run in
// order: refuse if stopped or occupied, hold if busy, refuse if still resetting, then enter the
// handler.
RequestResult FrameworkHost::Query(Adapter* adapter, NDIS_OID oid, std::vector<std::uint8_t> data,
                                   vm::Nanoseconds wait) {
    RequestResult result;
    // Not done while busy: the caller is then inside a handler, which could not return during the
    // wait.
    if (!Busy(adapter)) WaitOutReset(adapter, wait);
    // One request at a time, also while a handler still runs on another processor.
    if (!adapter->running || adapter->query_pending || adapter->set_pending ||
        adapter->request_in_handler) {
        result.status = NDIS_STATUS_ADAPTER_NOT_READY;
        return result;
    }
    if (Busy(adapter)) {
        // Made from inside one of the miniport's handlers: held, and answered through its
        // completion record when it pends.
        Hold(adapter, [this, adapter, oid, data] { Query(adapter, oid, data, 0); });
        result.pended = true;
        return result;
    }
    if (adapter->resetting) {
        result.status = NDIS_STATUS_RESET_IN_PROGRESS;
        return result;
    }
    // Taken before the move below, which leaves `data` without its contents.
    const auto buffer_length = static_cast<ULONG>(data.size());
    // The adapter owns the buffer, because a driver that pends keeps writing to it after the
    // handler has returned.
    adapter->request_buffer = std::move(data);
    adapter->request_done = adapter->request_needed = 0;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    adapter->request_in_handler = true;
    // Together with the flag above, this tells a completion arriving from another context that the
    // handler has not returned yet.
    adapter->request_handler_context = vm::Explorer::CurrentContext();
    adapter->request_done_early = false;
    CallMiniport(adapter, vm::kDispatchLevel, [&] {
        status = adapter->driver->characteristics.QueryInformationHandler(
            adapter->miniport_context, oid, adapter->request_buffer.data(), buffer_length,
            &adapter->request_done, &adapter->request_needed);
    });
    adapter->request_in_handler = false;
    if (adapter->request_done_early) {
        adapter->request_done_early = false;
        // The completion came before the handler returned pending, so the answer is already there
        // and nothing is left to wait for. If the handler gave a final status as well, the request
        // was answered twice: that is a fault, and the handler's status stands.
        if (status == NDIS_STATUS_PENDING) {
            result.pended = true;
            status = adapter->request_status;
        } else {
            Fault(adapter,
                  "a query completed on another processor that its handler answered at once",
                  vm::FaultKind::kCompletion);
        }
    }
    if (status == NDIS_STATUS_PENDING) {
        result.pended = true;
        // Set before the machine runs, as the wait ends when this clears. If time runs out it
        // stays set, and further queries and sets are answered as not ready until it clears.
        adapter->query_pending = true;
        adapter->request_status = NDIS_STATUS_PENDING;
        machine_.RunUntil([&] { return !adapter->query_pending; }, wait);
        status = adapter->query_pending ? NDIS_STATUS_PENDING : adapter->request_status;
    }
    result.status = status;
    result.bytes_done = adapter->request_done;
    result.bytes_needed = adapter->request_needed;
    // Copied, not moved, since a driver whose query is still pending may write to the original.
    result.buffer = adapter->request_buffer;
    return result;
}

// Follows the same path as Query, with the data as input and its own pending flag. The two share
// the request buffer, counters and status, which is why either kind of pending request blocks
// both.
RequestResult FrameworkHost::Set(Adapter* adapter, NDIS_OID oid, std::vector<std::uint8_t> data,
                                 vm::Nanoseconds wait) {
    RequestResult result;
    if (!Busy(adapter)) WaitOutReset(adapter, wait);
    // One request at a time, also while a handler still runs on another processor.
    if (!adapter->running || adapter->query_pending || adapter->set_pending ||
        adapter->request_in_handler) {
        result.status = NDIS_STATUS_ADAPTER_NOT_READY;
        return result;
    }
    if (Busy(adapter)) {
        // Made from inside one of the miniport's handlers: held, and answered through its
        // completion record when it pends.
        Hold(adapter, [this, adapter, oid, data] { Set(adapter, oid, data, 0); });
        // As with Query, the held call's own result is dropped, and the caller learns just that it
        // pended.
        result.pended = true;
        return result;
    }
    if (adapter->resetting) {
        result.status = NDIS_STATUS_RESET_IN_PROGRESS;
        return result;
    }
    // Moved to the adapter so the bytes outlive this call if the driver pends; the size passed to
    // the handler is therefore read from there.
    adapter->request_buffer = std::move(data);
    adapter->request_done = adapter->request_needed = 0;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    adapter->request_in_handler = true;
    adapter->request_handler_context = vm::Explorer::CurrentContext();
    adapter->request_done_early = false;
    CallMiniport(adapter, vm::kDispatchLevel, [&] {
        status = adapter->driver->characteristics.SetInformationHandler(
            adapter->miniport_context, oid, adapter->request_buffer.data(),
            static_cast<ULONG>(adapter->request_buffer.size()), &adapter->request_done,
            &adapter->request_needed);
    });
    adapter->request_in_handler = false;
    if (adapter->request_done_early) {
        adapter->request_done_early = false;
        if (status == NDIS_STATUS_PENDING) {
            result.pended = true;
            status = adapter->request_status;
        } else {
            Fault(adapter, "a set completed on another processor that its handler answered at once",
                  vm::FaultKind::kCompletion);
        }
    }
    if (status == NDIS_STATUS_PENDING) {
        result.pended = true;
        adapter->set_pending = true;
        adapter->request_status = NDIS_STATUS_PENDING;
        machine_.RunUntil([&] { return !adapter->set_pending; }, wait);
        // When the wait runs out the caller gets pending, and the byte counts below are those
        // known so far.
        status = adapter->set_pending ? NDIS_STATUS_PENDING : adapter->request_status;
    }
    result.status = status;
    result.bytes_done = adapter->request_done;
    result.bytes_needed = adapter->request_needed;
    result.buffer = adapter->request_buffer;
    return result;
}

}  // namespace ndis
