// Kernel I/O objects under the system's own names: status values, device objects, I/O request
// packets with their stack locations, events and the status block. The functions that work on
// them live in platform/usb (the I/O manager and the USB stack that completes the packets).
#pragma once

#ifdef _WIN32
// The Windows face: the real DDK headers.
#include "platform/kernel/windows_ddk.h"
#else

#include <cstdint>

#include "platform/ndis/ndis_types.h"

using NTSTATUS = LONG;
using CCHAR = std::int8_t;
using PIO_STATUS_BLOCK = struct IO_STATUS_BLOCK*;

constexpr NTSTATUS Nt(ULONG value) {
    return static_cast<NTSTATUS>(value);
}
constexpr bool NT_SUCCESS(NTSTATUS status) {
    return status >= 0;
}

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
constexpr NTSTATUS STATUS_PENDING = 0x103;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = Nt(0xC0000001);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = Nt(0xC0000016);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = Nt(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = Nt(0xC000009C);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = Nt(0xC000009D);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = Nt(0xC000000D);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = Nt(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = Nt(0xC0000120);

// A notification event the I/O manager signals when a packet it built completes.
struct KEVENT {
    LONG Signaled;
};
using PKEVENT = KEVENT*;

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};

struct DEVICE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
struct IRP;
using PIRP = IRP*;

using PIO_COMPLETION_ROUTINE = NTSTATUS(NTAPI*)(PDEVICE_OBJECT DeviceObject, PIRP Irp,
                                                PVOID Context);
using PDRIVER_CANCEL = VOID(NTAPI*)(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// Major function and control bits of a stack location.
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        // Each field on a pointer boundary, so that Argument1 (the URB of an internal control)
        // never overlaps the control code.
        struct {
            alignas(PVOID) ULONG OutputBufferLength;
            alignas(PVOID) ULONG InputBufferLength;
            alignas(PVOID) ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

// An I/O request packet. Its stack locations follow it; the current one moves down by one each
// time the packet is passed to a lower driver and back up as it completes.
struct IRP {
    USHORT Size;
    IO_STATUS_BLOCK IoStatus;
    BOOLEAN Cancel;
    BOOLEAN PendingReturned;
    CCHAR StackCount;
    CCHAR CurrentLocation;
    PDRIVER_CANCEL CancelRoutine;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    PIO_STACK_LOCATION CurrentStackLocation;
    PIO_STACK_LOCATION Stack;  // StackCount locations
    BOOLEAN Threaded;          // built by IoBuildDeviceIoControlRequest: freed at completion
};

// A device object: the stack depth below it and its owner's extension.
struct DEVICE_OBJECT {
    CCHAR StackSize;
    PVOID DeviceExtension;
};

inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp) {
    return Irp->CurrentStackLocation - 1;
}
inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) {
    return Irp->CurrentStackLocation;
}

inline VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE Routine, PVOID Context,
                                   BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                   BOOLEAN InvokeOnCancel) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    next->CompletionRoutine = Routine;
    next->Context = Context;
    next->Control = 0;
    if (InvokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (InvokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
    if (InvokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

// ---- I/O manager, pool and events (platform/usb)
// -------------------------------------------------

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
VOID IoFreeIrp(PIRP Irp);
// Makes a packet reusable after it completed, as if it had just been allocated.
VOID IoReuseIrp(PIRP Irp, NTSTATUS Status);
PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                   PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                   ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                   PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);
NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
inline NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    return IofCallDriver(DeviceObject, Irp);
}
VOID IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
BOOLEAN IoCancelIrp(PIRP Irp);

enum POOL_TYPE : ULONG { NonPagedPool = 0, PagedPool = 1 };
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, std::size_t NumberOfBytes, ULONG Tag);
VOID ExFreePool(PVOID P);

enum EVENT_TYPE : ULONG { NotificationEvent = 0, SynchronizationEvent = 1 };
VOID KeInitializeEvent(PKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
LONG KeSetEvent(PKEVENT Event, LONG Increment, BOOLEAN Wait);
VOID KeClearEvent(PKEVENT Event);

#endif  // _WIN32
