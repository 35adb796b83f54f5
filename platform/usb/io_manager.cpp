// The I/O manager's part of the stack stand-in: request packets and their stack locations,
// passing a packet down and completing it back up, cancel, pool memory and events.
#include <cstring>

#include "platform/machine/explorer.h"
#include "platform/usb/usb_stack.h"

using usb::UsbStack;

namespace {
UsbStack* g_current = nullptr;

// Cancel adds a reason to call the routine and never takes one away: a cancelled packet whose
// location lacks the cancel flag is still judged by its status.
bool Invokes(const IO_STACK_LOCATION& location, const IRP& irp) {
    if (irp.Cancel && (location.Control & SL_INVOKE_ON_CANCEL)) return true;
    if (NT_SUCCESS(irp.IoStatus.Status)) return (location.Control & SL_INVOKE_ON_SUCCESS) != 0;
    return (location.Control & SL_INVOKE_ON_ERROR) != 0;
}
}  // namespace

// Stacks nest: each remembers the one it replaced and the destructor puts that back, so they must
// be destroyed in reverse order of construction.
UsbStack::UsbStack(vm::Machine& machine) : machine_(machine), previous_(g_current) {
    g_current = this;
}

UsbStack::~UsbStack() {
    g_current = previous_;
}

UsbStack& UsbStack::Current() {
    return *g_current;
}

bool UsbStack::HasCurrent() {
    return g_current != nullptr;
}

void UsbStack::Fault(std::string text, vm::FaultKind kind) {
    machine_.timeline().Add("usb", "host fault: " + text);
    machine_.faults().Add(kind, "usb", text);
    faults_.push_back(std::move(text));
}

bool UsbStack::FailNext() {
    // Pool blocks and packets share one count, which moves on even when no fail_ hook is set, so
    // an index names the same allocation in each repeat of a run.
    const std::uint64_t index = allocation_count_++;
    return fail_ && fail_(index);
}

void* UsbStack::AllocatePool(std::size_t bytes) {
    if (FailNext()) return nullptr;
    // Pool memory comes back dirty, as the system's does: a client zeroes what it needs zeroed.
    auto block = std::make_unique<std::uint8_t[]>(bytes == 0 ? 1 : bytes);
    std::memset(block.get(), 0xA5, bytes == 0 ? 1 : bytes);
    // The raw address is taken before the move empties block; it is both the map key and the
    // result.
    void* address = block.get();
    pool_.emplace(address, std::move(block));
    return address;
}

bool UsbStack::FreePool(void* block) {
    return pool_.erase(block) != 0;
}

PIRP UsbStack::AllocateIrp(CCHAR stack_size, bool threaded) {
    // CCHAR may be signed, so negative sizes are caught too. This comes before FailNext, so a
    // rejected call uses up no allocation index.
    if (stack_size <= 0) {
        Fault("packet allocated without stack locations");
        return nullptr;
    }
    if (FailNext()) return nullptr;
    auto locations = std::make_unique<IO_STACK_LOCATION[]>(static_cast<std::size_t>(stack_size));
    auto* irp = new IRP{};
    irp->Size = sizeof(IRP);
    irp->StackCount = stack_size;
    irp->Stack = locations.get();
    irp->Threaded = threaded ? TRUE : FALSE;
    // Needs StackCount and Stack already set, as it clears the locations and places the current
    // one from them.
    IoReuseIrp(irp, STATUS_SUCCESS);
    irps_.emplace(irp, std::move(locations));
    return irp;
}

bool UsbStack::FreeIrp(PIRP irp) {
    const auto it = irps_.find(irp);
    if (it == irps_.end()) return false;
    irps_.erase(it);
    delete irp;
    return true;
}

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
    return UsbStack::Current().AllocateIrp(StackSize, false);
}

VOID IoFreeIrp(PIRP Irp) {
    UsbStack& stack = UsbStack::Current();
    if (!stack.Owns(Irp)) {
        stack.Fault("unknown packet freed");
        return;
    }
    // A location number above StackCount means that no driver holds the packet. With two locations
    // a fresh packet stands at 3; after one pass down it stands at 2 and freeing it is a fault,
    // though it is freed all the same.
    if (Irp->CurrentLocation <= Irp->StackCount)
        stack.Fault("packet freed while a driver still holds it");
    stack.FreeIrp(Irp);
}

VOID IoReuseIrp(PIRP Irp, NTSTATUS Status) {
    for (CCHAR i = 0; i < Irp->StackCount; ++i) Irp->Stack[i] = IO_STACK_LOCATION{};
    Irp->IoStatus = IO_STATUS_BLOCK{Status, 0};
    Irp->Cancel = FALSE;
    Irp->PendingReturned = FALSE;
    Irp->CancelRoutine = nullptr;
    // Locations count from 1 and are used from the top down, so the start is one past the last.
    // The pointer then lies just beyond the array and must not be read until IofCallDriver steps
    // it down.
    Irp->CurrentLocation = static_cast<CCHAR>(Irp->StackCount + 1);
    Irp->CurrentStackLocation = Irp->Stack + Irp->StackCount;
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                   PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                   ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                   PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
    // A packet the I/O manager completes by signalling the caller's event: the caller waits for
    // it, so it is built at passive level only.
    if (UsbStack::Current().machine().cpu().Level() != vm::kPassiveLevel)
        UsbStack::Current().Fault("IoBuildDeviceIoControlRequest above passive level",
                                  vm::FaultKind::kLevel);
    // Marked threaded, so IofCompleteRequest frees it after signalling Event; the caller must not
    // free it once it has completed.
    PIRP irp = UsbStack::Current().AllocateIrp(DeviceObject->StackSize, true);
    if (irp == nullptr) return nullptr;
    irp->UserEvent = Event;
    irp->UserIosb = IoStatusBlock;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : 0x0E;
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    if (InputBuffer != nullptr || OutputBuffer != nullptr)
        UsbStack::Current().Fault("control request with buffers: the stack takes none");
    return irp;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    vm::Explorer::Point("USB submission");
    UsbStack& stack = UsbStack::Current();
    if (!stack.Owns(Irp)) {
        stack.Fault("unknown packet passed down");
        return STATUS_INVALID_PARAMETER;
    }
    // At 1 the lowest location is already in use. A refused packet is not completed, so no
    // completion routine runs and the caller has the returned status alone to go by.
    if (Irp->CurrentLocation <= 1) {
        stack.Fault("packet passed down without a stack location left");
        return STATUS_INVALID_PARAMETER;
    }
    --Irp->CurrentLocation;
    --Irp->CurrentStackLocation;
    Irp->CurrentStackLocation->DeviceObject = DeviceObject;
    auto* port = static_cast<usb::UsbPort*>(DeviceObject->DeviceExtension);
    // Irp is not touched after Dispatch, because completion may already have freed it.
    return port->Dispatch(Irp);
}

VOID IofCompleteRequest(PIRP Irp, CCHAR) {
    if (Irp->IoStatus.Status == STATUS_PENDING)
        UsbStack::Current().Fault("packet completed with a pending status");
    while (Irp->CurrentLocation <= Irp->StackCount) {
        IO_STACK_LOCATION& left = *Irp->CurrentStackLocation;
        // Stepping up before the routine runs makes the location of the driver that set the
        // routine current again, so that driver can pass the packet down anew from inside it.
        ++Irp->CurrentLocation;
        ++Irp->CurrentStackLocation;
        // The I/O manager clears each location's parameters and routine as it leaves it, before
        // the routine runs: a driver that reuses its packet sets the next location up again.
        const IO_STACK_LOCATION was = left;
        left.MinorFunction = left.Flags = left.Control = 0;
        left.Parameters = {};
        left.CompletionRoutine = nullptr;
        left.Context = nullptr;
        if (was.CompletionRoutine != nullptr && Invokes(was, *Irp)) {
            // The routine belongs to the driver above, whose device is in the location now
            // current. Past the top there is none, so the packet's originator gets null.
            PDEVICE_OBJECT upper = Irp->CurrentLocation <= Irp->StackCount
                                       ? Irp->CurrentStackLocation->DeviceObject
                                       : nullptr;
            const vm::Irql level = UsbStack::Current().machine().cpu().Level();
            const NTSTATUS r = was.CompletionRoutine(upper, Irp, was.Context);
            if (UsbStack::Current().machine().cpu().Level() != level)
                UsbStack::Current().Fault(
                    "a completion routine returned at another level (a spin "
                    "lock still held?)",
                    vm::FaultKind::kSpinLock);
            // The routine has taken the packet back and may have freed it, so nothing here may
            // touch Irp again. If it is still alive, a later IofCompleteRequest carries on from
            // the current location.
            if (r == STATUS_MORE_PROCESSING_REQUIRED) return;
        }
    }
    if (!Irp->Threaded) {
        UsbStack::Current().Fault("a driver's own packet completed past its owner");
        return;
    }
    // The status is copied out before the event is set, so a woken waiter finds it filled in; the
    // packet goes last because both pointers are read from it.
    if (Irp->UserIosb != nullptr) *Irp->UserIosb = Irp->IoStatus;
    if (Irp->UserEvent != nullptr) KeSetEvent(Irp->UserEvent, 0, FALSE);
    UsbStack::Current().FreeIrp(Irp);
}

BOOLEAN IoCancelIrp(PIRP Irp) {
    Irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = Irp->CancelRoutine;
    // FALSE means that no routine ran, yet the Cancel flag stays set and Invokes sees it at
    // completion.
    if (routine == nullptr) return FALSE;
    // Cleared before the call so that a second cancel cannot run the routine twice. The routine
    // may complete and free the packet, so Irp is not used afterwards.
    Irp->CancelRoutine = nullptr;
    routine(Irp->CurrentStackLocation->DeviceObject, Irp);
    return TRUE;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE, std::size_t NumberOfBytes, ULONG) {
    return UsbStack::Current().AllocatePool(NumberOfBytes);
}

VOID ExFreePool(PVOID P) {
    if (!UsbStack::Current().FreePool(P)) UsbStack::Current().Fault("unknown pool block freed");
}

// The event type is ignored: the state is a plain flag that stays set until KeClearEvent or
// another initialisation resets it here.
VOID KeInitializeEvent(PKEVENT Event, EVENT_TYPE, BOOLEAN State) {
    Event->Signaled = State;
}

LONG KeSetEvent(PKEVENT Event, LONG, BOOLEAN) {
    // Setting an event twice is not counted; the old state returned is how a caller learns that it
    // was already signalled.
    const LONG previous = Event->Signaled;
    Event->Signaled = 1;
    return previous;
}

VOID KeClearEvent(PKEVENT Event) {
    Event->Signaled = 0;
}
