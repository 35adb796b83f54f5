// The driver core's sequences that the bus layers' lifecycle calls at fixed points: firmware load,
// bring-up and port disable, the transmit pump and send completion, key slots and crypto state,
// link status, event dispatch and the Win9x bridge. The table is filled with the core's own
// functions; an entry is null only while that part of the core is not in the build, and callers
// then act as the part's absence means (a start that needs it fails; nothing else is done).
#pragma once

#include "core/adapter_context.h"
#include "core/datapath/software_crypto.h"

namespace core {

struct CoreSequences {
    NDIS_STATUS (*LoadAdapterFirmware)(AdapterContext* adapter);
    void (*FreeFirmwareSegments)(AdapterContext* adapter);
    // The configuration sequence from its first step; returns its status, StepMarker says where it
    // ended.
    NDIS_STATUS (*BringUpAdapter)(AdapterContext* adapter, NDIS_STATUS proceed, UCHAR wait);
    NDIS_STATUS (*DisablePort)(AdapterContext* adapter, NDIS_STATUS proceed, UCHAR wait);
    void (*RunTransmitPump)(AdapterContext* adapter, BOOLEAN complete_unsent);
    void (*CompleteAllSends)(AdapterContext* adapter, NDIS_STATUS status);
    void (*InitializeCrypto)(AdapterContext* adapter);
    void (*InvalidateKeySlots)(AdapterContext* adapter);
    PNDIS_TIMER_FUNCTION CountermeasureTimer;
    void (*InitializeLinkStatus)(AdapterContext* adapter);
    void (*DispatchEvents)(AdapterContext* adapter);
    PVOID (*RegisterWithBridge)(AdapterContext* adapter);
    void (*ReleaseBridge)(AdapterContext* adapter, PVOID registration);
    // Receive processing of a frame read by event dispatch: `frame` holds the 60-byte receive
    // header and the body, `total_length` bytes in all. TRUE: the buffer goes back to the pool now.
    BOOLEAN (*ReceiveFrame)(AdapterContext* adapter, UCHAR* frame, ULONG total_length);
    // Software frame encryption; null while it is not in the build.
    const SoftwareCrypto* SoftwareEncryption;
};

// The table the drivers use: the core's own sequences.
extern const CoreSequences kCoreSequences;

}  // namespace core
