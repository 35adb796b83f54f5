/*
 * Moves the processor level, where staying equal is allowed; a step the wrong way is counted,
 * recorded if a fault book exists, and leaves the level alone.
 */
#include "platform/machine/cpu.h"

namespace vm {

void Cpu::Fault(const char* text) {
    ++level_faults_;
    if (faults_ != nullptr) faults_->Add(FaultKind::kLevel, "cpu", text);
}

Irql Cpu::Raise(Irql level) {
    const Irql old = level_;
    if (level < level_) {
        Fault("processor level raised to a lower level");
        return old;
    }
    level_ = level;
    return old;
}

void Cpu::Lower(Irql level) {
    if (level > level_) {
        Fault("processor level lowered to a higher level");
        return;
    }
    level_ = level;
}

}  // namespace vm
