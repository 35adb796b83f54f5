// The one processor of the virtual machine: its interrupt request level. Spin locks and the
// framework raise it; dispatch-level work (timers, interrupt delivery, bus completions) waits
// while it is at dispatch level or above.
#pragma once

#include <cstdint>

#include "platform/machine/fault_book.h"

namespace vm {

enum Irql : std::uint8_t { kPassiveLevel = 0, kApcLevel = 1, kDispatchLevel = 2, kDeviceLevel = 5 };

class Cpu {
  public:
    explicit Cpu(FaultBook* faults = nullptr) : faults_(faults) {}
    Irql Level() const { return level_; }
    // Returns the previous level. Raising to a lower level is a fault, recorded and ignored.
    Irql Raise(Irql level);
    // Lowering to a higher level is a fault, recorded and ignored.
    void Lower(Irql level);
    // Another context takes the processor: its own level comes back, whatever it is.
    void Restore(Irql level) { level_ = level; }
    std::uint64_t LevelFaults() const { return level_faults_; }

  private:
    void Fault(const char* text);

    FaultBook* faults_;
    Irql level_ = kPassiveLevel;
    std::uint64_t level_faults_ = 0;
};

}  // namespace vm
