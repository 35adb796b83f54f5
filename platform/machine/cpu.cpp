/*
 * Raise hands back the previous level for a later Lower; a move in the wrong direction changes
 * only the fault count.
 */
#include "platform/machine/cpu.h"

namespace vm {

Irql Cpu::Raise(Irql level) {
    const Irql old = level_;
    if (level < level_) {
        ++level_faults_;
        return old;
    }
    level_ = level;
    return old;
}

void Cpu::Lower(Irql level) {
    if (level > level_) {
        ++level_faults_;
        return;
    }
    level_ = level;
}

}  // namespace vm
