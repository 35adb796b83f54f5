// The user-mode half of a virtual machine: the Win32 system the library and the applets run on.
// It answers as a chosen platform class, keeps the handle table, named objects, the process heap,
// installed programs and libraries, and reaches the machine's registry, device namespace and
// clock. Exactly one system is current at a time, the one most recently created; the Win32
// functions of windows.h act on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/win32/ledger.h"
#include "platform/win32/windows.h"

namespace win32 {

enum class Platform {
    Win32s,   // the Win9x-family flag with major version 3
    Win9x,    // Windows 95 / 98
    Nt4,      // Windows NT 4.0
    Win2000,  // Windows 2000 and later
};
const char* PlatformName(Platform platform);

// A synchronisation object a handle can name; the kernel side (a test driver) may hold one too.
class EventObject {
  public:
    EventObject(bool manual_reset, bool signalled) : manual_(manual_reset), signalled_(signalled) {}
    void Set() { signalled_ = true; }
    void Reset() { signalled_ = false; }
    bool signalled() const { return signalled_; }
    // Takes the signal for a waiter: an auto-reset event drops it.
    bool Take();

  private:
    bool manual_;
    bool signalled_;
};

// Open registry keys: each handle remembers its path in the machine's registry and its access.
struct KeyHandle {
    std::string path;
    REGSAM access;
};
class KeyTable {
  public:
    std::uintptr_t Add(std::string path, REGSAM access) {
        const std::uintptr_t value = next_;
        next_ += 4;
        keys_[value] = KeyHandle{std::move(path), access};
        return value;
    }
    const KeyHandle* Find(std::uintptr_t value) const {
        const auto it = keys_.find(value);
        return it == keys_.end() ? nullptr : &it->second;
    }
    bool Remove(std::uintptr_t value) { return keys_.erase(value) != 0; }
    std::size_t Count() const { return keys_.size(); }

  private:
    std::map<std::uintptr_t, KeyHandle> keys_;
    std::uintptr_t next_ = 0x10000;
};

struct Export {
    std::string name;
    FARPROC function;
};

class System {
  public:
    explicit System(vm::Machine& machine, Platform platform = Platform::Win2000);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    static System& Current();
    vm::Machine& machine() { return machine_; }

    Platform platform() const { return platform_; }
    void SetPlatform(Platform platform) { platform_ = platform; }

    // ---- libraries and programs installed on the system ----
    // `entry`, when given, runs as the library's code when it is mapped (true: its first load)
    // and unmapped (false: its last free), as a library's entry point does.
    using LibraryEntry = std::function<void(bool attach)>;
    void InstallLibrary(const std::string& file_name, std::vector<Export> exports,
                        LibraryEntry entry = nullptr);
    // Runs `main` with the command line, from an event, when a process starts the program.
    void InstallProgram(const std::string& file_name,
                        std::function<DWORD(const std::string& command_line)> main = nullptr);
    struct StartedProcess {
        DWORD id;
        std::string command_line;
    };
    const std::vector<StartedProcess>& started() const { return started_; }

    // ---- services known to the service control manager, by name, with their state ----
    void InstallService(const std::string& name, DWORD state);
    void RemoveService(const std::string& name);
    // SERVICE_RUNNING, SERVICE_STOPPED, ...; 0 for a service that is not installed.
    DWORD ServiceState(const std::string& name) const;
    std::size_t OpenServiceHandles() const { return service_handles_.size(); }

    // ---- kernel side of named events (a driver creating or signalling them) ----
    std::shared_ptr<EventObject> KernelEvent(const std::u16string& name, bool manual_reset);
    // The event behind a ring-0 handle given out by OpenVxDHandle, or a user handle.
    std::shared_ptr<EventObject> EventOf(std::uint32_t handle) const;

    // ---- process heap accounting and injected failure ----
    std::size_t HeapBlocks() const { return heap_.size(); }
    // Decides for each allocation (its size and 0-based index) whether it fails.
    void SetHeapFailure(std::function<bool(std::size_t size, std::uint64_t index)> fail) {
        fail_heap_ = std::move(fail);
    }
    std::size_t OpenHandles() const { return handles_.size(); }
    std::size_t OpenKeys() const { return keys.Count(); }

    // ---- registry enumeration order ----
    // Windows promises no order of subkeys; the stand-in enumerates in an order drawn from the
    // seed (the same for the same seed and key contents). Seed 0 enumerates in name order.
    void SetEnumerationSeed(std::uint64_t seed) { enumeration_seed_ = seed; }
    std::uint64_t enumeration_seed() const { return enumeration_seed_; }

    // ---- faults: leaks and waits that would last for ever ----
    // Everything the process still holds when the system goes (its end) is a leak, and so is
    // what a library's or program's code opened and still holds when that library is freed or
    // that program ends. A test that expects a fault names it by a part of its text: each
    // expectation takes one fault, and one never seen is a fault too.
    void ExpectFault(std::string part) { expected_.push_back({std::move(part), false}); }
    void Fault(const std::string& fault);
    Ledger ledger;
    // The library or program whose code runs (empty: the process's own).
    const std::string& Running() const;
    void EnterCode(std::string owner) { running_.push_back(std::move(owner)); }
    void LeaveCode() { running_.pop_back(); }
    // Reports what `owner` still holds.
    void CheckLeaks(const std::string& owner);

    // ---- used by the Win32 functions ----
    struct Object;
    HANDLE AddHandle(std::shared_ptr<Object> object);
    std::shared_ptr<Object> Find(HANDLE handle) const;
    bool Close(HANDLE handle);
    std::shared_ptr<Object> FindNamed(const std::u16string& name) const;
    void Name(const std::u16string& name, const std::shared_ptr<Object>& object);
    DWORD last_error = ERROR_SUCCESS;
    KeyTable keys;
    std::map<std::uintptr_t, SIZE_T> heap_;
    std::uint64_t heap_count_ = 0;
    std::function<bool(std::size_t, std::uint64_t)> fail_heap_;
    struct Library {
        std::string name;  // upper case
        std::vector<Export> exports;
        LibraryEntry entry;
        int loads = 0;  // LoadLibraryA calls not yet matched by FreeLibrary
    };
    std::vector<Library> libraries_;  // a module handle stands for its index here
    struct Program {
        std::function<DWORD(const std::string&)> main;
    };
    std::map<std::string, Program> programs_;
    std::vector<StartedProcess> started_;
    std::map<std::uint32_t, std::weak_ptr<Object>> vxd_handles_;
    std::uint32_t next_vxd_handle_ = 0xC1000000;
    DWORD next_process_id_ = 0x200;
    std::map<std::string, DWORD> services_;                  // upper-case name -> state
    std::map<std::uintptr_t, std::string> service_handles_;  // "" for the manager itself
    std::uintptr_t next_service_handle_ = 0x5C0000;

  private:
    vm::Machine& machine_;
    Platform platform_;
    System* previous_ = nullptr;
    std::map<std::uintptr_t, std::shared_ptr<Object>> handles_;
    std::uintptr_t next_handle_ = 0x100;
    std::map<std::u16string, std::weak_ptr<Object>> named_;
    std::vector<std::shared_ptr<Object>> kernel_objects_;  // named objects a driver created
    std::vector<std::string> running_;
    std::uint64_t enumeration_seed_ = 1;
    struct Expected {
        std::string part;
        bool seen;
    };
    std::vector<Expected> expected_;
};

// Marks the code of a library's export or a program's main as running while it lives, so that
// what it opens is charged to it.
class RunningCode {
  public:
    explicit RunningCode(std::string owner) { System::Current().EnterCode(std::move(owner)); }
    ~RunningCode() { System::Current().LeaveCode(); }
    RunningCode(const RunningCode&) = delete;
    RunningCode& operator=(const RunningCode&) = delete;
};

// The library that exports `function` (upper case), or empty.
std::string LibraryOfExport(FARPROC function);

// An export whose calls run as its library's code: what they open is charged to the library
// and must be closed by the time it is freed.
template <auto F, typename = decltype(F)>
struct ExportEntry;
template <auto F, typename R, typename... A>
struct ExportEntry<F, R (*)(A...)> {
    static R Call(A... arguments) {
        RunningCode running(LibraryOfExport(reinterpret_cast<FARPROC>(&Call)));
        return F(arguments...);
    }
};
template <auto F>
Export Exported(std::string name) {
    return {std::move(name), reinterpret_cast<FARPROC>(&ExportEntry<F>::Call)};
}

}  // namespace win32
