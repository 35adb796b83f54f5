// The rules the software under test broke on one machine, by kind, as a driver verifier keeps
// them. When the machine goes, every fault of a kind nobody said to expect is handed to the fault
// sink (tests install one that fails the running test), and so is an expected kind that never
// happened.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vm {

enum class FaultKind : std::uint8_t {
    kLevel,          // a service called at a processor level it may not be called at
    kSerialization,  // a serialized miniport entered while one of its handlers runs
    kCompletion,     // a packet, request or reset completed twice, never, or unasked
    kIndication,     // a status or receive indication outside the framework's rules
    kTimer,          // a timer used uninitialised, freed while set, left queued
    kSpinLock,       // a lock taken twice, released unheld, freed held, held across a return
    kLeak,           // something the driver allocated or registered left at its end
    kMemory,         // memory freed twice, with the wrong length, or never allocated
    kHandle,         // a handle or address the framework never gave out
    kUsb,            // a rule of the I/O manager or the USB stack
    kMisuse,         // any other framework rule
    kDeadlock,       // no context can run while work remains, or a run without end
};

const char* FaultKindName(FaultKind kind);

struct FaultEntry {
    FaultKind kind;
    std::string source;  // adapter or service area
    std::string text;
};

class FaultBook {
  public:
    // Whatever the book hands on at the machine's end; none installed: nothing. Returns the
    // sink it replaces.
    using Sink = void (*)(const std::string& what);
    static Sink SetSink(Sink sink);

    void Add(FaultKind kind, std::string source, std::string text);
    // A test that provokes a fault of `kind` names it; it must then happen at least once.
    void Expect(FaultKind kind) { expected_.insert(kind); }
    bool Expected(FaultKind kind) const { return expected_.count(kind) != 0; }
    const std::vector<FaultEntry>& Entries() const { return entries_; }
    std::size_t CountOf(FaultKind kind) const;
    // Each unexpected fault, "<source>: <text> [<kind>]", then each expected kind that never
    // happened.
    std::vector<std::string> Unexpected() const;
    // Hands Unexpected() to the sink (once).
    void Report();

  private:
    std::vector<FaultEntry> entries_;
    std::set<FaultKind> expected_;
    bool reported_ = false;
};

}  // namespace vm
