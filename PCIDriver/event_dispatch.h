// Event dispatch of airpci: the deferred interrupt handler's loop that serves the chip's events
// one at a time and hands frames, information records and freed transmit buffers on.
#pragma once

#include <span>

#include "core/adapter_context.h"

namespace airpci {

// TRUE when the loop ended normally, FALSE after a fatal event or a failed buffer read.
BOOLEAN DispatchEvents(core::AdapterContext* adapter);

// Passes an information record to its handler by type, then runs the transmit pump with
// completion of unsent packets allowed.
void HandleInformationRecord(core::AdapterContext* adapter, std::span<const UCHAR> record);

}  // namespace airpci
