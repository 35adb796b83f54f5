#include "core/core_sequences.h"

namespace core {

// Each part of the core enters its own sequences.
void AddFirmwareSequences(CoreSequences& sequences);
void AddConnectionSequences(CoreSequences& sequences);
void AddDataPathSequences(CoreSequences& sequences);

const CoreSequences kCoreSequences = [] {
    CoreSequences s{};
    AddFirmwareSequences(s);
    AddConnectionSequences(s);
    AddDataPathSequences(s);
    return s;
}();

}  // namespace core
