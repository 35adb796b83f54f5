// airusb's receive path: frames are worked on inside the read buffer they arrived in and indicated
// later, from the completion timer, through the deferred receive queue.
#pragma once

#include "USBDriver/airusb.h"

namespace airusb {

// Puts one record per read buffer on the free list and empties the deferred queue.
void InitializeReceiveRecords(UsbAdapter* adapter);
// The transport's received-frame path.
core::ReceiveBufferFate ReceiveMessage(UsbAdapter* adapter, UCHAR* message, ULONG length);
// The core's hand-over of an accepted frame (see BusOperations::defer_indication).
core::ReceiveBufferFate DeferIndication(core::AdapterContext* adapter, UCHAR* buffer, UCHAR* frame,
                                        ULONG length);
// Indicates every deferred frame and gives its read buffer back (completion timer).
void IndicateDeferredReceives(UsbAdapter* adapter);
// Gives every deferred frame's read buffer back without indicating it (halt).
void DropDeferredReceives(UsbAdapter* adapter);

}  // namespace airusb
