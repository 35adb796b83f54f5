// A small miniport written for the framework host tests. It drives every host path: registration,
// Initialize (failing on demand), interrupts, a pending send, a pending query, a hang and its
// reset, and halt.
#pragma once

#include <vector>

#include "platform/ndis/host.h"

namespace testmini {

constexpr NDIS_OID kOidPendingQuery = 0xFF000001;
constexpr NDIS_OID kOidImmediateQuery = 0xFF000002;
constexpr NDIS_OID kOidFillBuffer = 0xFF000003;  // byte i = i ^ 0x5A over the whole buffer
constexpr NDIS_OID kOidOverReport = 0xFF000004;  // claims 8 bytes more than the buffer holds
constexpr char kBridgeDescription[] = "test adapter";
constexpr USHORT kEventReceive = 0x0001;
constexpr USHORT kEventSendDone = 0x0004;
constexpr USHORT kEventFatal = 0x0008;
constexpr USHORT kEnableMask = 0x000F;

struct Context {
    NDIS_HANDLE handle;
    ULONG_PTR port;
    NDIS_MINIPORT_INTERRUPT interrupt;
    NDIS_MINIPORT_TIMER request_timer;
    NDIS_MINIPORT_TIMER reset_timer;
    NDIS_MINIPORT_TIMER periodic_timer;
    NDIS_SPIN_LOCK lock;
    PNDIS_PACKET pending_send;
    BOOLEAN hung;
    ULONG ticks;
    ULONG event_log[32];  // events seen by the deferred handler, in order
    ULONG event_count;
    ULONG sequence[64];  // 1 = ISR, 2 = deferred handler, 3 = enable
    ULONG sequence_count;
    UCHAR receive_frame[64];
    PVOID bridge;      // Win9x bridge registration, when one was made
    ULONG in_handler;  // handlers of this adapter running now
    ULONG reentries;   // handlers entered while another ran
};

// Knobs a test sets before loading the driver.
struct Knobs {
    ULONG initialize_failure = 0;  // non-zero: Initialize fails with this status after allocating
    bool use_bridge = false;       // registers each adapter with the Win9x bridge when present
    // Answers queries before the miniport's own codes; NDIS_STATUS_INVALID_OID passes them on.
    NDIS_STATUS(*extra_query)
    (NDIS_OID oid, PVOID buffer, ULONG length, PULONG written, PULONG needed) = nullptr;
    // Called inside the deferred handler after each receive indication, as a protocol's receive
    // handler runs there.
    void (*on_receive)(Context* c) = nullptr;
    ULONG initialize_sleep_ms = 0;  // Initialize sleeps this long at its end
    // One framework rule the miniport breaks, for the host's checks.
    enum class Misstep {
        kNone,
        kLeakBlock,        // Initialize allocates a block that Halt never frees
        kLeakLock,         // Halt never frees its spin lock
        kFailLeaking,      // Initialize fails without freeing its context
        kWaitAtDispatch,   // the immediate query waits on an event
        kSleepAtDispatch,  // the immediate query sleeps
        kCompleteTwice,    // a finished send is completed twice
        kReturnWithLock,   // a set returns with the spin lock held
        kStartWithLock,    // Initialize returns with the spin lock held
        kLeakTimer,        // Halt leaves the periodic timer set and its context allocated
        kFreeSetTimer,     // Halt frees its context with the periodic timer set
        kLeakPorts,        // Halt leaves its port range registered
        kResetNeverEnds,   // a reset pends and never completes
    } misstep = Misstep::kNone;
};
Knobs& knobs();
Context* last_context();

NDIS_STATUS DriverEntry(DRIVER_OBJECT* DriverObject, UNICODE_STRING* RegistryPath);

}  // namespace testmini
