// The network driver framework stand-in, miniport side: what a miniport includes. Every service
// keeps the framework's name and argument order; the framework host (host.h) plays the framework.
#pragma once

#ifdef _WIN32
// The Windows face: the real DDK headers.
#include "platform/kernel/windows_ddk.h"
#else
#include "platform/kernel/wdm.h"
#include "platform/machine/source_site.h"
#include "platform/ndis/ndis_packet.h"
#include "platform/ndis/ndis_types.h"
#include "platform/ndis/ntddndis.h"

// ---- Media, configuration and resources -------------------------------------------------------

enum NDIS_MEDIUM : ULONG {
    // A miniport's InitializeHandler gets an array of these and reports its choice as an index
    // into that array, through SelectedMediumIndex, not as the medium value itself.
    NdisMedium802_3 = 0,
    NdisMedium802_5 = 1,
    NdisMediumFddi = 2,
    NdisMediumWan = 3
};
using PNDIS_MEDIUM = NDIS_MEDIUM*;

// The values jump from 5 to 8, so the last enumerator needs its explicit number; left to count on
// by itself it would become 6.
enum NDIS_INTERFACE_TYPE : ULONG {
    NdisInterfaceInternal = 0,
    NdisInterfaceIsa = 1,
    NdisInterfaceEisa = 2,
    NdisInterfaceMca = 3,
    NdisInterfaceTurboChannel = 4,
    NdisInterfacePci = 5,
    NdisInterfacePcMcia = 8,
};

// Latched is 1, the same bit as CM_RESOURCE_INTERRUPT_LATCHED, so masking a descriptor's Flags
// with that constant gives the matching mode: 1 for latched, 0 for level sensitive.
enum NDIS_INTERRUPT_MODE : ULONG { NdisInterruptLevelSensitive = 0, NdisInterruptLatched = 1 };

// The type says which member of the parameter's union holds the value: both integer kinds use
// IntegerData, both string kinds use StringData, and binary uses BinaryData.
enum NDIS_PARAMETER_TYPE : ULONG {
    NdisParameterInteger = 0,
    NdisParameterHexInteger = 1,
    NdisParameterString = 2,
    NdisParameterMultiString = 3,
    NdisParameterBinary = 4,
};

// Length is a byte count in 16 bits, so one value can hold at most 65535 bytes.
struct BINARY_DATA {
    USHORT Length;
    PVOID Buffer;
};

// A tagged union: check ParameterType before touching ParameterData, because reading another
// member takes the bytes of one kind of value for another, such as an integer for a buffer
// pointer.
struct NDIS_CONFIGURATION_PARAMETER {
    NDIS_PARAMETER_TYPE ParameterType;
    union {
        ULONG IntegerData;
        NDIS_STRING StringData;
        BINARY_DATA BinaryData;
    } ParameterData;
};
using PNDIS_CONFIGURATION_PARAMETER = NDIS_CONFIGURATION_PARAMETER*;

// Resource descriptors as the framework reports them.
enum : UCHAR {
    // These go into the one-byte Type of a descriptor, which is why the enumeration has UCHAR as
    // its base.
    CmResourceTypeNull = 0,
    CmResourceTypePort = 1,
    CmResourceTypeInterrupt = 2,
    CmResourceTypeMemory = 3
};
// A bit in the Flags of an interrupt descriptor; when it is clear the interrupt is level
// sensitive.
constexpr USHORT CM_RESOURCE_INTERRUPT_LATCHED = 0x0001;

// Type selects the valid member of u. Port and Memory have the same fields, so mixing them up
// still reads a plausible start and length; only Type tells whether Start is a port or a memory
// address.
struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Port;
        // Level comes before Vector here, while NdisMRegisterInterrupt takes the vector first and
        // then the level. Both are plain integers, so the compiler accepts them swapped.
        struct {
            ULONG Level;
            ULONG Vector;
            ULONG_PTR Affinity;
        } Interrupt;
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
    } u;
};

// A header followed by Count descriptors in one block. The array is declared with one element only
// to give the tail a type, so sizeof covers a single descriptor; size a buffer with
// NdisResourceListSize and bound every loop by Count.
struct CM_PARTIAL_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    ULONG Count;
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[1];
};
using NDIS_RESOURCE_LIST = CM_PARTIAL_RESOURCE_LIST;
using PNDIS_RESOURCE_LIST = NDIS_RESOURCE_LIST*;

// Bytes a resource list of `count` descriptors takes.
constexpr UINT NdisResourceListSize(UINT count) {
    // Measuring from the array's offset leaves out the one element already declared. The header is
    // 2 + 2 + 4 = 8 bytes, so a count of 0 gives 8 and a count of 3 gives 8 plus three
    // descriptors; starting from sizeof the list would count one descriptor too many.
    return static_cast<UINT>(offsetof(CM_PARTIAL_RESOURCE_LIST, PartialDescriptors) +
                             count * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
}

// ---- Objects the miniport owns and the framework fills in --------------------------------------

struct NDIS_SPIN_LOCK {
    KSPIN_LOCK SpinLock;
    // Room for the level that KfAcquireSpinLock returns, which has to go back to KfReleaseSpinLock
    // as NewIrql. It belongs to the current holder of the lock, so nobody else may write it.
    KIRQL OldIrql;
};
using PNDIS_SPIN_LOCK = NDIS_SPIN_LOCK*;

using PNDIS_TIMER_FUNCTION = VOID(NTAPI*)(PVOID SystemSpecific1, PVOID FunctionContext,
                                          PVOID SystemSpecific2, PVOID SystemSpecific3);

// The miniport provides this storage and the framework keeps the timer's state in it. It must stay
// in place while an event is queued, so cancel the timer before freeing the memory around it.
struct NDIS_MINIPORT_TIMER {
    PNDIS_TIMER_FUNCTION TimerFunction;
    // Reaches the timer function as its second argument; the miniport normally puts its adapter
    // context here, since the three SystemSpecific arguments are of no use to it.
    PVOID FunctionContext;
    NDIS_HANDLE MiniportAdapterHandle;
    ULONGLONG EventId;  // the framework's queued event, 0 when not queued
    ULONG PeriodMs;     // 0 for a one-shot timer
    ULONG Initialized;
};
using PNDIS_MINIPORT_TIMER = NDIS_MINIPORT_TIMER*;
using NDIS_TIMER = NDIS_MINIPORT_TIMER;
using PNDIS_TIMER = NDIS_TIMER*;

// The host keeps a pointer to such a record in the adapter and reads it again at each delivery, so
// the record must stay alive and unchanged for as long as the interrupt is registered.
struct NDIS_MINIPORT_INTERRUPT {
    NDIS_HANDLE MiniportAdapterHandle;
    // RetriggerIfHigh looks up the bus line by this number after a recognised interrupt. A changed
    // value would make it test another line and miss one that is still high.
    ULONG Vector;
    ULONG Level;
    // When TRUE and an ISRHandler exists, DeliverInterrupt lets that handler decide. Otherwise it
    // calls DisableInterruptHandler, if there is one, and treats the interrupt as recognised with
    // deferred work wanted.
    BOOLEAN RequestIsr;
    BOOLEAN Shared;
    NDIS_INTERRUPT_MODE Mode;
    ULONG Registered;
};
using PNDIS_MINIPORT_INTERRUPT = NDIS_MINIPORT_INTERRUPT*;

struct NDIS_EVENT {
    KEVENT Event;
};
using PNDIS_EVENT = NDIS_EVENT*;

// ---- Miniport characteristics -------------------------------------------------------------------

using W_CHECK_FOR_HANG_HANDLER = BOOLEAN(NTAPI*)(NDIS_HANDLE MiniportAdapterContext);
using W_DISABLE_INTERRUPT_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext);
using W_ENABLE_INTERRUPT_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext);
using W_HALT_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext);
using W_HANDLE_INTERRUPT_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext);
using W_INITIALIZE_HANDLER = NDIS_STATUS(NTAPI*)(PNDIS_STATUS OpenErrorStatus,
                                                 PUINT SelectedMediumIndex,
                                                 PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                                                 NDIS_HANDLE MiniportAdapterHandle,
                                                 NDIS_HANDLE WrapperConfigurationContext);
using W_ISR_HANDLER = VOID(NTAPI*)(BOOLEAN* InterruptRecognized,
                                   BOOLEAN* QueueMiniportHandleInterrupt,
                                   NDIS_HANDLE MiniportAdapterContext);
using W_QUERY_INFORMATION_HANDLER = NDIS_STATUS(NTAPI*)(NDIS_HANDLE MiniportAdapterContext,
                                                        NDIS_OID Oid, PVOID InformationBuffer,
                                                        ULONG InformationBufferLength,
                                                        PULONG BytesWritten, PULONG BytesNeeded);
using W_RECONFIGURE_HANDLER = NDIS_STATUS(NTAPI*)(PNDIS_STATUS OpenErrorStatus,
                                                  NDIS_HANDLE MiniportAdapterContext,
                                                  NDIS_HANDLE WrapperConfigurationContext);
using W_RESET_HANDLER = NDIS_STATUS(NTAPI*)(BOOLEAN* AddressingReset,
                                            NDIS_HANDLE MiniportAdapterContext);
using W_SEND_HANDLER = NDIS_STATUS(NTAPI*)(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet,
                                           UINT Flags);
using W_SET_INFORMATION_HANDLER = NDIS_STATUS(NTAPI*)(NDIS_HANDLE MiniportAdapterContext,
                                                      NDIS_OID Oid, PVOID InformationBuffer,
                                                      ULONG InformationBufferLength,
                                                      PULONG BytesRead, PULONG BytesNeeded);
using W_TRANSFER_DATA_HANDLER = NDIS_STATUS(NTAPI*)(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                                    NDIS_HANDLE MiniportAdapterContext,
                                                    NDIS_HANDLE MiniportReceiveContext,
                                                    UINT ByteOffset, UINT BytesToTransfer);
using W_RETURN_PACKET_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext,
                                             PNDIS_PACKET Packet);
using W_SEND_PACKETS_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext,
                                            PNDIS_PACKET* PacketArray, UINT NumberOfPackets);
using W_ALLOCATE_COMPLETE_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext,
                                                 PVOID VirtualAddress,
                                                 PHYSICAL_ADDRESS* PhysicalAddress, ULONG Length,
                                                 PVOID Context);
using W_CANCEL_SEND_PACKETS_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext,
                                                   PVOID CancelId);

// Handed to PnPEventNotifyHandler, which lies beyond the 5.0 length of the characteristics. After
// a surprise removal the hardware is already gone, so the handler must not count on register
// access.
enum NDIS_DEVICE_PNP_EVENT : ULONG {
    NdisDevicePnPEventQueryRemoved = 0,
    NdisDevicePnPEventRemoved = 1,
    NdisDevicePnPEventSurpriseRemoved = 2,
    NdisDevicePnPEventQueryStopped = 3,
    NdisDevicePnPEventStopped = 4,
    NdisDevicePnPEventPowerProfileChanged = 5,
};
using W_PNP_EVENT_NOTIFY_HANDLER = VOID(NTAPI*)(NDIS_HANDLE MiniportAdapterContext,
                                                NDIS_DEVICE_PNP_EVENT DevicePnPEvent,
                                                PVOID InformationBuffer,
                                                ULONG InformationBufferLength);
using ADAPTER_SHUTDOWN_HANDLER = VOID(NTAPI*)(PVOID ShutdownContext);

// NDIS 4.0 fields first; the 5.x fields after them are read only when the version says so.
struct NDIS_MINIPORT_CHARACTERISTICS {
    // NdisMRegisterMiniport accepts exactly 4.0, 5.0 and 5.1; the pair also decides how long the
    // record must be.
    UCHAR MajorNdisVersion;
    UCHAR MinorNdisVersion;
    UINT Reserved;
    W_CHECK_FOR_HANG_HANDLER CheckForHangHandler;
    // Runs at device level in place of the service routine when RequestIsr is FALSE or ISRHandler
    // is null, so it has to keep to what is allowed at that level.
    W_DISABLE_INTERRUPT_HANDLER DisableInterruptHandler;
    // Runs right after HandleInterruptHandler in the same dispatch-level call, and is skipped if
    // the adapter has no interrupt any more by then. Only afterwards does the host look whether
    // the line is still high.
    W_ENABLE_INTERRUPT_HANDLER EnableInterruptHandler;
    W_HALT_HANDLER HaltHandler;
    // One queued run can stand for several interrupts, because DeliverInterrupt queues no second
    // run while one is pending. The handler should therefore work through all the causes it finds,
    // not just one.
    W_HANDLE_INTERRUPT_HANDLER HandleInterruptHandler;
    W_INITIALIZE_HANDLER InitializeHandler;
    // Both outputs start as FALSE. Not recognised means the host waits for the next rise of the
    // line; recognised without queueing makes it test the line at once. The routine must therefore
    // quiet its device: more than 1000 repeats at one instant are reported as a storm.
    W_ISR_HANDLER ISRHandler;
    W_QUERY_INFORMATION_HANDLER QueryInformationHandler;
    W_RECONFIGURE_HANDLER ReconfigureHandler;
    W_RESET_HANDLER ResetHandler;
    // Either this or SendPacketsHandler must be present; registration fails when both are null.
    W_SEND_HANDLER SendHandler;
    W_SET_INFORMATION_HANDLER SetInformationHandler;
    W_TRANSFER_DATA_HANDLER TransferDataHandler;
    W_RETURN_PACKET_HANDLER ReturnPacketHandler;
    W_SEND_PACKETS_HANDLER SendPacketsHandler;
    W_ALLOCATE_COMPLETE_HANDLER AllocateCompleteHandler;
    // The first field beyond the 4.0 record. The lengths below are taken from its offset, so
    // fields must not be reordered across this point.
    W_CANCEL_SEND_PACKETS_HANDLER CancelSendPacketsHandler;
    W_PNP_EVENT_NOTIFY_HANDLER PnPEventNotifyHandler;
    ADAPTER_SHUTDOWN_HANDLER AdapterShutdownHandler;
};
using PNDIS_MINIPORT_CHARACTERISTICS = NDIS_MINIPORT_CHARACTERISTICS*;
// Computed from the layout, so it follows any change to the fields above the cancel-send handler.
// NdisMRegisterMiniport refuses a shorter length before it reads any handler.
constexpr UINT kNdis40CharacteristicsLength =
    static_cast<UINT>(offsetof(NDIS_MINIPORT_CHARACTERISTICS, CancelSendPacketsHandler));
// An NDIS 5.0 record ends where 4.0 does here (the connection-oriented handlers are not stood in
// for); 5.1 adds the cancel-send, PnP event and shutdown handlers.
constexpr UINT kNdis50CharacteristicsLength = kNdis40CharacteristicsLength;
// A 5.1 miniport must pass at least the whole structure. A field added at the end raises this
// length, and a driver that still passes the old one is refused with
// NDIS_STATUS_BAD_CHARACTERISTICS.
constexpr UINT kNdis51CharacteristicsLength =
    static_cast<UINT>(sizeof(NDIS_MINIPORT_CHARACTERISTICS));

// Attribute flags of NdisMSetAttributesEx.
constexpr ULONG NDIS_ATTRIBUTE_IGNORE_PACKET_TIMEOUT = 0x00000001;
// The flags are single bits with gaps between them, to be combined with OR: bus master and
// deserialize together give 0x08 + 0x20 = 0x28.
constexpr ULONG NDIS_ATTRIBUTE_IGNORE_REQUEST_TIMEOUT = 0x00000002;
// NdisMSetAttributesEx turns this bit into the adapter's bus_master field; NdisMSetAttributes sets
// the same field from its BOOLEAN argument.
constexpr ULONG NDIS_ATTRIBUTE_BUS_MASTER = 0x00000008;
// A deserialized miniport does its own locking and queueing of sends, whereas a serialized one
// relies on the framework not to enter its dispatch-level routines while another is running.
constexpr ULONG NDIS_ATTRIBUTE_DESERIALIZE = 0x00000020;
// Declares that the miniport copes with its device vanishing without a halt beforehand.
constexpr ULONG NDIS_ATTRIBUTE_SURPRISE_REMOVE_OK = 0x00000080;
constexpr ULONG NDIS_ATTRIBUTE_NOT_CO_NDIS = 0x00000100;

// ---- Services -----------------------------------------------------------------------------------

// Wrapper and registration.
VOID NdisMInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific1,
                            PVOID SystemSpecific2, PVOID SystemSpecific3);
// The older name for the same service; forwarding keeps both names on a single implementation.
inline VOID NdisInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific1,
                                  PVOID SystemSpecific2, PVOID SystemSpecific3) {
    NdisMInitializeWrapper(NdisWrapperHandle, SystemSpecific1, SystemSpecific2, SystemSpecific3);
}
// Meant for a driver entry that fails after opening the wrapper. The handle is dead afterwards:
// registering with it, or terminating it again, is reported as a fault.
VOID NdisTerminateWrapper(NDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific);
NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle,
                                  PNDIS_MINIPORT_CHARACTERISTICS MiniportCharacteristics,
                                  UINT CharacteristicsLength);
// Call this from InitializeHandler before interrupts are needed. The context given here goes to
// the interrupt handlers, and while it is null DeliverInterrupt returns without calling any of
// them.
VOID NdisMSetAttributes(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                        BOOLEAN BusMaster, NDIS_INTERFACE_TYPE AdapterType);
VOID NdisMSetAttributesEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                          UINT CheckForHangTimeInSeconds, ULONG AttributeFlags,
                          NDIS_INTERFACE_TYPE AdapterType);

// Configuration.
VOID NdisOpenConfiguration(PNDIS_STATUS Status, PNDIS_HANDLE ConfigurationHandle,
                           NDIS_HANDLE WrapperConfigurationContext);
// Check Status before following ParameterValue, since a keyword that is not configured is an
// ordinary outcome and the miniport then falls back to its default.
VOID NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                           NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword,
                           NDIS_PARAMETER_TYPE ParameterType);
// Values returned by NdisReadConfiguration belong to the open configuration, so copy strings and
// binary data before closing it.
VOID NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle);
// Succeeds only when an address has been configured to override the adapter's own; on failure the
// miniport uses the address from its hardware.
VOID NdisReadNetworkAddress(PNDIS_STATUS Status, PVOID* NetworkAddress, PUINT NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle);
// The framework's name of the adapter (for example "\\DEVICE\\0001"). The string belongs to the
// framework and stays valid until the adapter halts; the miniport frees nothing.
NDIS_STATUS NdisMQueryAdapterInstanceName(PNDIS_STRING AdapterInstanceName,
                                          NDIS_HANDLE MiniportAdapterHandle);

// Resources and register access.
VOID NdisMQueryAdapterResources(PNDIS_STATUS Status, NDIS_HANDLE WrapperConfigurationContext,
                                PNDIS_RESOURCE_LIST ResourceList, PUINT BufferSize);
NDIS_STATUS NdisMPciAssignResources(NDIS_HANDLE MiniportAdapterHandle, ULONG SlotNumber,
                                    PNDIS_RESOURCE_LIST* AssignedResources);
// Returns the number of bytes read, so a result smaller than Length means that the buffer is not
// completely filled.
ULONG NdisReadPciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                 PVOID Buffer, ULONG Length);
ULONG NdisWritePciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                  PVOID Buffer, ULONG Length);
NDIS_STATUS NdisMMapIoSpace(PVOID* VirtualAddress, NDIS_HANDLE MiniportAdapterHandle,
                            NDIS_PHYSICAL_ADDRESS PhysicalAddress, UINT Length);
// Takes the address and length of the original mapping. No register access through that address
// may follow.
VOID NdisMUnmapIoSpace(NDIS_HANDLE MiniportAdapterHandle, PVOID VirtualAddress, UINT Length);
NDIS_STATUS NdisMRegisterIoPortRange(PVOID* PortOffset, NDIS_HANDLE MiniportAdapterHandle,
                                     UINT InitialPort, UINT NumberOfPorts);
// The port base comes last here but first in NdisMRegisterIoPortRange. The range and the base must
// be those of the registration.
VOID NdisMDeregisterIoPortRange(NDIS_HANDLE MiniportAdapterHandle, UINT InitialPort,
                                UINT NumberOfPorts, PVOID PortOffset);

// Port is the base returned by NdisMRegisterIoPortRange plus the register's offset, not the
// InitialPort that was asked for.
VOID NdisRawReadPortUchar(ULONG_PTR Port, PUCHAR Data);
VOID NdisRawReadPortUshort(ULONG_PTR Port, PUSHORT Data);
VOID NdisRawReadPortUlong(ULONG_PTR Port, PULONG Data);
VOID NdisRawWritePortUchar(ULONG_PTR Port, UCHAR Data);
VOID NdisRawWritePortUshort(ULONG_PTR Port, USHORT Data);
VOID NdisRawWritePortUlong(ULONG_PTR Port, ULONG Data);
// Length counts 16-bit units, not bytes, and all of them pass through the same port: a frame of
// 1514 bytes takes a Length of 757.
VOID NdisRawReadPortBufferUshort(ULONG_PTR Port, PUSHORT Buffer, ULONG Length);
VOID NdisRawWritePortBufferUshort(ULONG_PTR Port, const USHORT* Buffer, ULONG Length);
// Mapped registers: `Register` points into a range returned by NdisMMapIoSpace.
VOID NdisReadRegisterUchar(const volatile void* Register, PUCHAR Data);
VOID NdisReadRegisterUshort(const volatile void* Register, PUSHORT Data);
VOID NdisReadRegisterUlong(const volatile void* Register, PULONG Data);
VOID NdisWriteRegisterUchar(volatile void* Register, UCHAR Data);
VOID NdisWriteRegisterUshort(volatile void* Register, USHORT Data);
VOID NdisWriteRegisterUlong(volatile void* Register, ULONG Data);

// Interrupts.
NDIS_STATUS NdisMRegisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt,
                                   NDIS_HANDLE MiniportAdapterHandle, UINT InterruptVector,
                                   UINT InterruptLevel, BOOLEAN RequestIsr, BOOLEAN SharedInterrupt,
                                   NDIS_INTERRUPT_MODE InterruptMode);
VOID NdisMDeregisterInterrupt(PNDIS_MINIPORT_INTERRUPT Interrupt);

// Time, timers and synchronisation.
VOID NdisStallExecution(UINT MicrosecondsToStall);
// Gives up the processor instead of spinning, so it may only be called at passive level. At raised
// level use NdisStallExecution, and only for short waits.
VOID NdisMSleep(ULONG MicrosecondsToSleep);
// Has to come before the timer is set or cancelled, because it fills in the function and context
// that the expiry uses.
VOID NdisMInitializeTimer(PNDIS_MINIPORT_TIMER Timer, NDIS_HANDLE MiniportAdapterHandle,
                          PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext);
VOID NdisMSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay);
// Works on the same record as NdisMSetTimer, because PNDIS_TIMER is only another name for
// PNDIS_MINIPORT_TIMER.
inline VOID NdisSetTimer(PNDIS_TIMER Timer, UINT MillisecondsToDelay) {
    NdisMSetTimer(Timer, MillisecondsToDelay);
}
// Keeps firing until it is cancelled, so a miniport that halts must cancel it first.
VOID NdisMSetPeriodicTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondPeriod);
// FALSE in TimerCancelled means that no queued expiry was removed: the function may already have
// run or be about to. Do not free what it uses on that answer alone.
VOID NdisMCancelTimer(PNDIS_MINIPORT_TIMER Timer, BOOLEAN* TimerCancelled);
// A default argument is evaluated at each call, which is how Site comes to name the caller. A
// helper wrapped around this service should take and pass on a Site, or its own line is named
// instead.
VOID NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock, vm::SourceSite Site = vm::SourceSite::Here());
VOID NdisFreeSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);
// For callers already at dispatch level; it neither raises nor saves the level. Release with
// NdisDprReleaseSpinLock, since the ordinary release would restore a level that was never stored.
VOID NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NdisInitializeEvent(PNDIS_EVENT Event);
VOID NdisSetEvent(PNDIS_EVENT Event);
VOID NdisResetEvent(PNDIS_EVENT Event);
// Runs the machine until the event is signalled or the time-out (0 = none) passes.
BOOLEAN NdisWaitEvent(PNDIS_EVENT Event, UINT MsToWait);

// Memory.
// The stand-in's last argument names the caller, so that a block left at Halt names its site.
NDIS_STATUS NdisAllocateMemory(PVOID* VirtualAddress, UINT Length, UINT MemoryFlags,
                               NDIS_PHYSICAL_ADDRESS HighestAcceptableAddress,
                               vm::SourceSite Site = vm::SourceSite::Here());
// Takes no MemoryFlags, so the matching NdisFreeMemory call passes 0 for them.
NDIS_STATUS NdisAllocateMemoryWithTag(PVOID* VirtualAddress, UINT Length, ULONG Tag,
                                      vm::SourceSite Site = vm::SourceSite::Here());
// Length and MemoryFlags must repeat the values used for the allocation.
VOID NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT MemoryFlags);
VOID NdisZeroMemory(PVOID Destination, ULONG Length);
VOID NdisMoveMemory(PVOID Destination, const void* Source, ULONG Length);
// Nonzero means equal, the opposite sense of memcmp.
ULONG NdisEqualMemory(const void* Source1, const void* Source2, ULONG Length);
// Minus one sets all the bits of the 64-bit address, so an allocation given this value has no
// upper limit.
constexpr NDIS_PHYSICAL_ADDRESS HighestAcceptableMax{-1};

// Files.
VOID NdisOpenFile(PNDIS_STATUS Status, PNDIS_HANDLE FileHandle, PUINT FileLength,
                  PNDIS_STRING FileName, NDIS_PHYSICAL_ADDRESS HighestAcceptableAddress);
VOID NdisCloseFile(NDIS_HANDLE FileHandle);
// Map after opening and unmap before closing; the buffer is valid only in between.
VOID NdisMapFile(PNDIS_STATUS Status, PVOID* MappedBuffer, NDIS_HANDLE FileHandle);
VOID NdisUnmapFile(NDIS_HANDLE FileHandle);

// Error log, indications and completions.
VOID NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode,
                            ULONG NumberOfErrorValues, ...);
VOID NdisMIndicateStatus(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS GeneralStatus,
                         PVOID StatusBuffer, UINT StatusBufferSize);
VOID NdisMIndicateStatusComplete(NDIS_HANDLE MiniportAdapterHandle);
// PacketSize leaves out the header: a 1514-byte Ethernet frame has a 14-byte header and a
// PacketSize of 1500. If the lookahead is shorter than PacketSize, a protocol can fetch the rest
// through TransferDataHandler, which gets MiniportReceiveContext back to find the frame.
VOID NdisMEthIndicateReceive(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportReceiveContext,
                             PVOID HeaderBuffer, UINT HeaderBufferSize, PVOID LookaheadBuffer,
                             UINT LookaheadBufferSize, UINT PacketSize);
// Can be called once after a batch of receive indications, so that protocols do their postponed
// work once and not for every frame.
VOID NdisMEthIndicateReceiveComplete(NDIS_HANDLE MiniportAdapterHandle);
// The Ethernet filter behind a miniport's receive indications (the framework keeps one per
// adapter); NdisMEthIndicateReceive is the same as indicating through it.
struct ETH_FILTER;
using PETH_FILTER = ETH_FILTER*;
PETH_FILTER NdisMiniportEthFilter(NDIS_HANDLE MiniportAdapterHandle);
VOID EthFilterDprIndicateReceive(PETH_FILTER Filter, NDIS_HANDLE MacReceiveContext, PVOID Address,
                                 PVOID HeaderBuffer, UINT HeaderBufferSize, PVOID LookaheadBuffer,
                                 UINT LookaheadBufferSize, UINT PacketSize);
VOID EthFilterDprIndicateReceiveComplete(PETH_FILTER Filter);
// The virtual address of a buffer's data, for copying into a transfer-data packet.
enum KPROCESSOR_MODE : UCHAR { KernelMode = 0, UserMode = 1 };
PVOID MmMapLockedPages(PNDIS_BUFFER Buffer, KPROCESSOR_MODE AccessMode);
// System time in 100-nanosecond units since 1 January 1601.
VOID NdisGetCurrentSystemTime(PLARGE_INTEGER SystemTime);
VOID NdisMTransferDataComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet,
                               NDIS_STATUS Status, UINT BytesTransferred);
// Hands a packet back after its send was left pending; the miniport must not touch the packet
// afterwards. Completing a send that already returned a final status would finish it twice.
VOID NdisMSendComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet, NDIS_STATUS Status);
// Called only when the query handler returned NDIS_STATUS_PENDING; until then its buffer and count
// pointers remain in use.
VOID NdisMQueryInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);
VOID NdisMSetInformationComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);
VOID NdisMResetComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status,
                        BOOLEAN AddressingReset);
// The handler gets ShutdownContext, not the adapter context, unless the miniport passes the same
// pointer for both.
VOID NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle, PVOID ShutdownContext,
                                         ADAPTER_SHUTDOWN_HANDLER ShutdownHandler);
VOID NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle);
// The device objects of an adapter: its physical device object is where a USB miniport sends its
// requests. Any out pointer may be null.
VOID NdisMGetDeviceProperty(NDIS_HANDLE MiniportAdapterHandle, PDEVICE_OBJECT* PhysicalDeviceObject,
                            PDEVICE_OBJECT* FunctionalDeviceObject,
                            PDEVICE_OBJECT* NextDeviceObject, PVOID AllocatedResources,
                            PVOID AllocatedResourcesTranslated);

// Kernel spin locks (the framework's locks are built on these).
VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
// Returns the level before the lock was taken. Keep it until the release, which needs it as
// NewIrql; with nested locks, release in reverse order so that the levels unwind correctly.
KIRQL KfAcquireSpinLock(PKSPIN_LOCK SpinLock);
VOID KfReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
KIRQL KeGetCurrentIrql();

#endif  // _WIN32
