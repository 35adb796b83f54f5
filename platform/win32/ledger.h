// What a process holds: every registry key, handle, service handle, loaded library, heap block and
// window it opened, with what it is, where it was opened (the call stack, resolved to functions and
// lines when reported) and the library or program whose code was running then. What is still
// held when its library is freed or its process ends has leaked: a fault.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace win32 {

// Faults the Win32 stand-in finds in the programs it runs (leaks, waits that would last for ever).
// Tests send them to the running test as failures; without a sink they are printed and counted.
using FaultSink = std::function<void(const std::string& fault)>;
// Installs `sink` and returns the one it replaces.
FaultSink SetFaultSink(FaultSink sink);
void ReportFault(const std::string& fault);
// Faults that reached no sink since the start.
std::uint64_t UnsunkFaults();

class Ledger {
  public:
    enum class Kind { Key, Handle, Service, Library, Heap, Window };

    // Records a resource opened now; `owner` names the library or program whose code runs.
    void Open(Kind kind, std::uintptr_t value, std::string what, std::string owner);
    void Close(Kind kind, std::uintptr_t value);
    // Says anew what a held resource is (a window's caption, known only after it was made).
    void Rename(Kind kind, std::uintptr_t value, std::string what);
    std::size_t Count() const { return held_.size(); }

    // The faults for what `owner` still holds (every owner when null), each naming the resource
    // and where it was opened; those reported are not reported again.
    std::vector<std::string> TakeLeaks(const std::string* owner);

  private:
    static constexpr int kFrames = 12;
    struct Held {
        std::string what;
        std::string owner;
        void* frames[kFrames];
        int depth = 0;
    };
    std::map<std::pair<Kind, std::uintptr_t>, Held> held_;
};

}  // namespace win32
