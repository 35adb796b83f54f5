// Event dispatch of airpci: the deferred interrupt handler's loop that serves the chip's events
// one at a time and hands frames, information records and freed transmit buffers on.
#pragma once

#include "core/adapter_context.h"
#include "core/core_sequences.h"

namespace airpci {

enum DispatchedEvent : USHORT {
    kEventReceive = 0x0001,
    kEventInformation = 0x0080,
    kEventFatalMask = 0x0F40,
};

// Receive header bytes at the start of every received frame buffer.
constexpr USHORT kReceiveHeaderBytes = 60;
constexpr USHORT kMaxReceiveBody = 2312;

// TRUE when the loop ended normally, FALSE after a fatal event or a failed buffer read.
BOOLEAN DispatchEventsLoop(core::AdapterContext* adapter);
// The form the sequence table holds.
void DispatchEvents(core::AdapterContext* adapter);

// The core's sequences with airpci's event dispatch: the table the driver runs with.
const core::CoreSequences& AirpciSequences();

}  // namespace airpci
