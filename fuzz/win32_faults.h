// Fails a fuzz input on any fault the Win32 stand-in reports while it runs (a leak, a wait that
// would last for ever), not only on what the target checks itself. Declared before the input's
// win32::System, so that what the system finds when it goes counts too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/ledger.h"

namespace fuzzbench {

class Win32Faults {
  public:
    Win32Faults() : before_(win32::UnsunkFaults()) {}
    ~Win32Faults() {
        if (win32::UnsunkFaults() == before_) return;
        std::fprintf(stderr, "fuzz finding: the Win32 stand-in reported a fault\n");
        std::abort();
    }
    Win32Faults(const Win32Faults&) = delete;
    Win32Faults& operator=(const Win32Faults&) = delete;

  private:
    std::uint64_t before_;
};

}  // namespace fuzzbench
