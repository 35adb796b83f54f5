/*
 * A small serialized NDIS 4.0 miniport for a port-mapped test device, which behaves properly or
 * commits one chosen misstep, as g_knobs says. DriverEntry registers the handlers, and Initialize
 * builds the Context that the others receive. An interrupt goes from Isr, which masks the device,
 * to HandleInterrupt, which serves one event, and EnableInterrupt unmasks it again. Sends, some
 * queries and resets are pended and completed later by an event or a timer. The Context records
 * order, events and reentries for tests to read through last_context().
 */
#include "tests/host/test_miniport.h"

#include "platform/bridge/bridge.h"
#include "tests/host/test_device.h"

namespace testmini {

namespace {

// One set of knobs for every adapter of the driver; the handlers read it afresh on each call, so a
// change through knobs() acts at once.
Knobs g_knobs;
Context* g_last = nullptr;
NDIS_HANDLE g_wrapper = nullptr;

// Marks one handler running; a second one at the same time is a reentry, which the framework of
// a serialized miniport never makes.
struct Entered {
    explicit Entered(Context* context) : c(context) {
        // The old value is tested: the first handler sees 0, one entering on top of it sees 1 and
        // counts a reentry.
        if (c->in_handler++ != 0) ++c->reentries;
    }
    ~Entered() { --c->in_handler; }
    // A copy would lower in_handler twice for a single entry.
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
    Context* c;
};

// Isr logs 1, HandleInterrupt 2 and EnableInterrupt 3, so the sequence shows their order. Entries
// after the 64th are dropped.
void Log(Context* c, ULONG what) {
    if (c->sequence_count < 64) c->sequence[c->sequence_count++] = what;
}

USHORT ReadReg(Context* c, ULONG reg) {
    USHORT v = 0;
    NdisRawReadPortUshort(c->port + reg, &v);
    return v;
}

void WriteReg(Context* c, ULONG reg, USHORT v) {
    NdisRawWritePortUshort(c->port + reg, v);
}

// Declared early because RegisterWithBridge hands Query to the bridge as its callback.
NDIS_STATUS Query(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length, PULONG written,
                  PULONG needed);

// Finishes a query that Query pended. The value is already in the caller's buffer by then, so only
// the status is delivered.
VOID RequestTimer(PVOID, PVOID context, PVOID, PVOID) {
    auto* c = static_cast<Context*>(context);
    const Entered entered(c);
    // A request the bridge brought is completed through the bridge only.
    if (c->bridge != nullptr && AirgateCompleteRequest(c->bridge, NDIS_STATUS_SUCCESS) != 0) return;
    NdisMQueryInformationComplete(c->handle, NDIS_STATUS_SUCCESS);
}

// The bridge knows an adapter by the four characters after the framework's "\DEVICE\" prefix.
void RegisterWithBridge(Context* c) {
    // Without a bridge of the expected version c->bridge stays null, and requests are completed
    // through the framework alone.
    if (!VxdLoaderLoadDevice(bridge::kBridgeFileName) ||
        AirgateGetVersion() != bridge::kBridgeVersion)
        return;
    NDIS_STRING name{};
    if (NdisMQueryAdapterInstanceName(&name, c->handle) != NDIS_STATUS_SUCCESS) return;
    char instance[5] = {};
    // Length counts bytes, two to a character. The prefix takes 8 characters, so "\DEVICE\0001"
    // has 12 and the loop copies indexes 8 to 11; the fifth byte of instance stays zero as the
    // terminator.
    const ULONG chars = name.Length / 2u;
    for (ULONG i = 0; i < 4 && 8 + i < chars; ++i)
        instance[i] = static_cast<char>(name.Buffer[8 + i]);
    c->bridge = AirgateRegister(c, instance, kBridgeDescription, Query);
}

VOID ResetTimer(PVOID, PVOID context, PVOID, PVOID) {
    auto* c = static_cast<Context*>(context);
    const Entered entered(c);
    // TRUE tells the framework that addressing was lost too, so it sets the packet filter and
    // multicast list again.
    NdisMResetComplete(c->handle, NDIS_STATUS_SUCCESS, TRUE);
}

VOID PeriodicTimer(PVOID, PVOID context, PVOID, PVOID) {
    auto* c = static_cast<Context*>(context);
    const Entered entered(c);
    NdisAcquireSpinLock(&c->lock);
    ++c->ticks;
    NdisReleaseSpinLock(&c->lock);
}

// Claims memory, ports and interrupt in that order, and a failed step gives back what the earlier
// ones took. The device stays masked by this driver until the lock and timers its handlers use are
// ready.
NDIS_STATUS Initialize(PNDIS_STATUS, PUINT selected, PNDIS_MEDIUM media, UINT count,
                       NDIS_HANDLE handle, NDIS_HANDLE config_context) {
    UINT i = 0;
    while (i < count && media[i] != NdisMedium802_3) ++i;
    if (i == count) return NDIS_STATUS_UNSUPPORTED_MEDIA;
    *selected = i;

    Context* c = nullptr;
    if (NdisAllocateMemory(reinterpret_cast<PVOID*>(&c), sizeof(Context), 0,
                           HighestAcceptableMax) != NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(handle, NDIS_ERROR_CODE_OUT_OF_RESOURCES, 0);
        return NDIS_STATUS_RESOURCES;
    }
    // The counters, pending_send, bridge and hung all rely on starting at zero.
    NdisZeroMemory(c, sizeof(Context));
    c->handle = handle;
    // This misstep returns with the Context still allocated.
    if (g_knobs.misstep == Knobs::Misstep::kFailLeaking) return NDIS_STATUS_FAILURE;
    if (g_knobs.initialize_failure != 0) {
        NdisWriteErrorLogEntry(handle, NDIS_ERROR_CODE_HARDWARE_FAILURE, 2, 7u,
                               g_knobs.initialize_failure);
        NdisFreeMemory(c, sizeof(Context), 0);
        return g_knobs.initialize_failure;
    }

    // The list type ends in a variable number of descriptors; the byte array gives them room.
    union {
        NDIS_RESOURCE_LIST list;
        UCHAR bytes[256];
    } resources;
    UINT size = sizeof resources;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NdisMQueryAdapterResources(&status, config_context, &resources.list, &size);
    ULONG port = 0;
    ULONG vector = 0;
    if (status == NDIS_STATUS_SUCCESS) {
        for (ULONG d = 0; d < resources.list.Count; ++d) {
            CM_PARTIAL_RESOURCE_DESCRIPTOR desc;
            // NdisResourceListSize(d) serves as the byte offset of descriptor d. If a type occurs
            // more than once, the last one wins.
            NdisMoveMemory(&desc, resources.bytes + NdisResourceListSize(d), sizeof desc);
            if (desc.Type == CmResourceTypePort)
                port = static_cast<ULONG>(desc.u.Port.Start.QuadPart);
            if (desc.Type == CmResourceTypeInterrupt) vector = desc.u.Interrupt.Vector;
        }
    }
    // Has to come before ports and interrupt are claimed. It also gives the framework c as the
    // context for the handlers.
    NdisMSetAttributes(handle, c, FALSE, NdisInterfaceIsa);
    PVOID offset = nullptr;
    if (status != NDIS_STATUS_SUCCESS ||
        NdisMRegisterIoPortRange(&offset, handle, port, 64) != NDIS_STATUS_SUCCESS) {
        NdisFreeMemory(c, sizeof(Context), 0);
        return NDIS_STATUS_ADAPTER_NOT_FOUND;
    }
    c->port = reinterpret_cast<ULONG_PTR>(offset);
    // The two TRUE values ask for Isr on each interrupt and allow a shared line, which is why Isr
    // must tell its own interrupts from others.
    if (NdisMRegisterInterrupt(&c->interrupt, handle, vector, vector, TRUE, TRUE,
                               NdisInterruptLevelSensitive) != NDIS_STATUS_SUCCESS) {
        NdisMDeregisterIoPortRange(handle, port, 64, offset);
        NdisFreeMemory(c, sizeof(Context), 0);
        return NDIS_STATUS_FAILURE;
    }
    NdisAllocateSpinLock(&c->lock);
    NdisMInitializeTimer(&c->request_timer, handle, RequestTimer, c);
    NdisMInitializeTimer(&c->reset_timer, handle, ResetTimer, c);
    NdisMInitializeTimer(&c->periodic_timer, handle, PeriodicTimer, c);
    NdisMSetPeriodicTimer(&c->periodic_timer, 1000);
    if (g_knobs.use_bridge) RegisterWithBridge(c);
    if (g_knobs.misstep == Knobs::Misstep::kLeakBlock) {
        PVOID lost = nullptr;
        NdisAllocateMemory(&lost, 24, 0, HighestAcceptableMax);
    }
    // Unmasked only now, when an interrupt finds everything set up.
    WriteReg(c, testdev::kEnable, kEnableMask);
    g_last = c;
    if (g_knobs.misstep == Knobs::Misstep::kStartWithLock) NdisAcquireSpinLock(&c->lock);
    if (g_knobs.initialize_sleep_ms != 0) {
        // Held through the sleep, so a handler that runs meanwhile counts as a reentry. NdisMSleep
        // takes microseconds, hence the factor of 1000.
        const Entered entered(c);
        NdisMSleep(g_knobs.initialize_sleep_ms * 1000);
    }
    return NDIS_STATUS_SUCCESS;
}

VOID Isr(BOOLEAN* recognised, BOOLEAN* queue, NDIS_HANDLE context) {
    auto* c = static_cast<Context*>(context);
    Log(c, 1);
    const bool ours = (ReadReg(c, testdev::kEvents) & ReadReg(c, testdev::kEnable)) != 0;
    *recognised = *queue = ours ? TRUE : FALSE;
    // Masking quiets the level-sensitive line until EnableInterrupt; the events themselves stay
    // pending for HandleInterrupt.
    if (ours) WriteReg(c, testdev::kEnable, 0);
}

VOID HandleInterrupt(NDIS_HANDLE context) {
    auto* c = static_cast<Context*>(context);
    const Entered entered(c);
    Log(c, 2);
    // One event per pass, lowest bit first, as a chip's dispatcher would.
    const USHORT events = ReadReg(c, testdev::kEvents);
    // Isolates the lowest set bit: 0x0006 gives 0x0002. The other event is not acknowledged, so it
    // is still pending when the mask is restored.
    const USHORT event = static_cast<USHORT>(events & (0u - events));
    if (event == 0) return;
    if (c->event_count < 32) c->event_log[c->event_count++] = event;
    WriteReg(c, testdev::kAck, event);
    if (event == kEventReceive) {
        // Each byte holds its own index, so data copied from offset n begins with the value 14 +
        // n.
        for (UCHAR i = 0; i < 64; ++i) c->receive_frame[i] = i;
        // 14-byte header, 16 bytes of lookahead out of 50 bytes of data.
        NdisMEthIndicateReceive(c->handle, c, c->receive_frame, 14, c->receive_frame + 14, 16, 50);
        NdisMEthIndicateReceiveComplete(c->handle);
        if (g_knobs.on_receive != nullptr) g_knobs.on_receive(c);
    } else if (event == kEventSendDone && c->pending_send != nullptr) {
        PNDIS_PACKET p = c->pending_send;
        // Cleared before the completion, because the framework may answer it with a new Send,
        // which would find the slot taken.
        c->pending_send = nullptr;
        NdisMSendComplete(c->handle, p, NDIS_STATUS_SUCCESS);
        if (g_knobs.misstep == Knobs::Misstep::kCompleteTwice)
            NdisMSendComplete(c->handle, p, NDIS_STATUS_SUCCESS);
    } else if (event == kEventFatal) {
        // CheckForHang reports this flag, which leads the framework to call Reset.
        c->hung = TRUE;
    }
}

VOID EnableInterrupt(NDIS_HANDLE context) {
    auto* c = static_cast<Context*>(context);
    Log(c, 3);
    WriteReg(c, testdev::kEnable, kEnableMask);
}

VOID DisableInterrupt(NDIS_HANDLE context) {
    WriteReg(static_cast<Context*>(context), testdev::kEnable, 0);
}

// Copies into the packet's first buffer only, up to its length: 50 bytes asked of a 20-byte buffer
// transfer 20. It makes no Entered, since the framework may call it inside the indication from
// HandleInterrupt, where that would count as a reentry.
NDIS_STATUS TransferData(PNDIS_PACKET packet, PUINT transferred, NDIS_HANDLE,
                         NDIS_HANDLE receive_context, UINT offset, UINT count) {
    auto* c = static_cast<Context*>(receive_context);
    PNDIS_BUFFER buffer = nullptr;
    NdisQueryPacket(packet, nullptr, nullptr, &buffer, nullptr);
    PVOID va = nullptr;
    UINT length = 0;
    NdisQueryBuffer(buffer, &va, &length);
    const UINT n = count < length ? count : length;
    NdisMoveMemory(va, c->receive_frame + 14 + offset, n);
    *transferred = n;
    return NDIS_STATUS_SUCCESS;
}

// Holds one packet at a time. A pended packet belongs to the driver until NdisMSendComplete,
// called on the send-done event or in Halt.
NDIS_STATUS Send(NDIS_HANDLE context, PNDIS_PACKET packet, UINT) {
    auto* c = static_cast<Context*>(context);
    const Entered entered(c);
    if (c->pending_send != nullptr) return NDIS_STATUS_RESOURCES;
    c->pending_send = packet;
    return NDIS_STATUS_PENDING;
}

NDIS_STATUS Query(NDIS_HANDLE context, NDIS_OID oid, PVOID buffer, ULONG length, PULONG written,
                  PULONG needed) {
    auto* c = static_cast<Context*>(context);
    const Entered entered(c);
    if (g_knobs.extra_query != nullptr) {
        const NDIS_STATUS status = g_knobs.extra_query(oid, buffer, length, written, needed);
        // NDIS_STATUS_INVALID_OID from the hook means it does not know the OID, and the built-in
        // answers below get their turn.
        if (status != NDIS_STATUS_INVALID_OID) return status;
    }
    if (length < 4) {
        *needed = 4;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    if (oid == kOidFillBuffer || oid == kOidOverReport) {
        auto* bytes = static_cast<UCHAR*>(buffer);
        // The fill stays within length; only the reported count differs. For kOidOverReport a
        // 16-byte buffer is reported as 24 bytes written.
        for (ULONG i = 0; i < length; ++i) bytes[i] = static_cast<UCHAR>(i ^ 0x5A);
        *written = oid == kOidFillBuffer ? length : length + 8;
        return NDIS_STATUS_SUCCESS;
    }
    if (g_knobs.misstep == Knobs::Misstep::kWaitAtDispatch && oid == kOidImmediateQuery) {
        NDIS_EVENT event;
        NdisInitializeEvent(&event);
        NdisWaitEvent(&event, 1);
    }
    if (g_knobs.misstep == Knobs::Misstep::kSleepAtDispatch && oid == kOidImmediateQuery)
        NdisMSleep(10);
    const ULONG value = 0x11223344;
    // Written before the OID is looked at, so a pended query has its answer in place when
    // RequestTimer fires 5 ms later.
    NdisMoveMemory(buffer, &value, 4);
    *written = 4;
    if (oid == kOidPendingQuery) {
        NdisMSetTimer(&c->request_timer, 5);
        return NDIS_STATUS_PENDING;
    }
    return oid == kOidImmediateQuery ? NDIS_STATUS_SUCCESS : NDIS_STATUS_INVALID_OID;
}

NDIS_STATUS Set(NDIS_HANDLE context, NDIS_OID, PVOID, ULONG length, PULONG read, PULONG) {
    if (g_knobs.misstep == Knobs::Misstep::kReturnWithLock)
        NdisAcquireSpinLock(&static_cast<Context*>(context)->lock);
    *read = length;
    return NDIS_STATUS_SUCCESS;
}

BOOLEAN CheckForHang(NDIS_HANDLE context) {
    return static_cast<Context*>(context)->hung;
}

NDIS_STATUS Reset(BOOLEAN* addressing, NDIS_HANDLE context) {
    auto* c = static_cast<Context*>(context);
    const Entered entered(c);
    // Cleared at once, so that CheckForHang does not ask for another reset while this one is
    // pending. ResetTimer ends it after 10 ms, unless the misstep leaves the timer unset.
    c->hung = FALSE;
    *addressing = TRUE;
    if (g_knobs.misstep != Knobs::Misstep::kResetNeverEnds) NdisMSetTimer(&c->reset_timer, 10);
    return NDIS_STATUS_PENDING;
}

// Undoes Initialize, with the order set by who still uses what: the bridge and timers can call
// back into c, and the last register write needs the ports. No Entered here, as its destructor
// would touch c after it is freed.
VOID Halt(NDIS_HANDLE context) {
    auto* c = static_cast<Context*>(context);
    if (c->bridge != nullptr) AirgateDeregister(c->bridge);
    BOOLEAN cancelled = FALSE;
    // Both missteps leave the periodic timer set. kLeakTimer also keeps the Context below, while
    // kFreeSetTimer frees it with the timer still inside.
    if (g_knobs.misstep != Knobs::Misstep::kLeakTimer &&
        g_knobs.misstep != Knobs::Misstep::kFreeSetTimer)
        NdisMCancelTimer(&c->periodic_timer, &cancelled);
    NdisMCancelTimer(&c->request_timer, &cancelled);
    NdisMCancelTimer(&c->reset_timer, &cancelled);
    WriteReg(c, testdev::kEnable, 0);
    NdisMDeregisterInterrupt(&c->interrupt);
    if (g_knobs.misstep != Knobs::Misstep::kLeakPorts)
        NdisMDeregisterIoPortRange(c->handle, static_cast<UINT>(c->port), 64,
                                   reinterpret_cast<PVOID>(c->port));
    // A packet that Send pended still needs its one completion, here with an aborted status.
    if (c->pending_send != nullptr)
        NdisMSendComplete(c->handle, c->pending_send, NDIS_STATUS_REQUEST_ABORTED);
    if (g_knobs.misstep != Knobs::Misstep::kLeakLock) NdisFreeSpinLock(&c->lock);
    // Halting an older adapter leaves the pointer to the newest one alone.
    if (g_last == c) g_last = nullptr;
    if (g_knobs.misstep != Knobs::Misstep::kLeakTimer) NdisFreeMemory(c, sizeof(Context), 0);
}

}  // namespace

Knobs& knobs() {
    return g_knobs;
}
Context* last_context() {
    return g_last;
}

NDIS_STATUS DriverEntry(DRIVER_OBJECT* object, UNICODE_STRING* path) {
    NdisMInitializeWrapper(&g_wrapper, object, path, nullptr);
    NDIS_MINIPORT_CHARACTERISTICS ch;
    // Handlers not filled in below stay null.
    NdisZeroMemory(&ch, sizeof ch);
    ch.MajorNdisVersion = 4;
    ch.MinorNdisVersion = 0;
    ch.CheckForHangHandler = CheckForHang;
    ch.DisableInterruptHandler = DisableInterrupt;
    ch.EnableInterruptHandler = EnableInterrupt;
    ch.HaltHandler = Halt;
    ch.HandleInterruptHandler = HandleInterrupt;
    ch.InitializeHandler = Initialize;
    ch.ISRHandler = Isr;
    ch.QueryInformationHandler = Query;
    ch.ResetHandler = Reset;
    ch.SendHandler = Send;
    ch.SetInformationHandler = Set;
    ch.TransferDataHandler = TransferData;
    // The length has to match the 4.0 version set above, as the framework judges the table by
    // both.
    const NDIS_STATUS status = NdisMRegisterMiniport(g_wrapper, &ch, kNdis40CharacteristicsLength);
    if (status != NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(g_wrapper, NDIS_ERROR_CODE_DRIVER_FAILURE, 2, 7u, 0x1700u);
        // A failed registration takes the wrapper down before DriverEntry returns its error.
        NdisTerminateWrapper(g_wrapper, nullptr);
        return NDIS_STATUS_FAILURE;
    }
    return NDIS_STATUS_SUCCESS;
}

}  // namespace testmini
