#include "PCIDriver/bus_resources.h"

#include <cstddef>

#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "core/parameters/parameter_reader.h"
#include "platform/kernel/le_bytes.h"

namespace airpci {

using namespace core;

namespace {

// Bytes of stack room for the framework's list. A list that needs more makes the query fail, and
// discovery then moves on to its other sources.
constexpr UINT kResourceListRoom = 104;
// Also the length assumed for a port range that is known only by its IoBaseAddress keyword.
constexpr ULONG kMinimumPortRange = 64;
constexpr ULONG kPciRegisterRange = 128;
// Caps the walk, and sets the assumed room for a list that arrives without a size.
constexpr ULONG kMaxDescriptors = 16;

// Bytes a resource list of `count` descriptors takes: its header, then the descriptors.
constexpr ULONG ResourceListBytes(ULONG count) {
    return static_cast<ULONG>(offsetof(CM_PARTIAL_RESOURCE_LIST, PartialDescriptors) +
                              count * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
}

// Bus keywords, read into this record and copied into the BusContext.
struct BusKeywords {
    UCHAR BusType;
    ULONG SlotNumber;
    ULONG InterruptNumber;
    ULONG IoBaseAddress;
    ULONG PCCARDAttributeMemorySize;
    ULONG PCCARDAttributeMemoryAddress;
};

// Read before any resource list, because the bus type decides which descriptors count.
// ReadParameterTable gets no entry count, so the empty last entry has to stay.
const ParameterDescriptor kBusTypeTable[] = {
    {NDIS_STRING_CONST("BusType"), 0, kParameterDecimal, 0, kWidth8, offsetof(BusKeywords, BusType),
     8, nullptr, 1, 8},
    {NDIS_STRING_CONST("SlotNumber"), 0, kParameterDecimal, 0, kWidth32,
     offsetof(BusKeywords, SlotNumber), 8, nullptr, 0, 32},
    {},
};

// Consulted only when no other source gave a register window. A failed read of this table ends
// discovery, while the status of the bus type table is ignored.
const ParameterDescriptor kFallbackTable[] = {
    {NDIS_STRING_CONST("InterruptNumber"), 1, kParameterHex, 0, kWidth32,
     offsetof(BusKeywords, InterruptNumber), 0xA, nullptr, 3, 15},
    {NDIS_STRING_CONST("IoBaseAddress"), 1, kParameterHex, 0, kWidth32,
     offsetof(BusKeywords, IoBaseAddress), 0x300, nullptr, 0x200, 0xFFFFFF80},
    {NDIS_STRING_CONST("PCCARDAttributeMemorySize"), 0, kParameterHex, 0, kWidth32,
     offsetof(BusKeywords, PCCARDAttributeMemorySize), 0x1000, nullptr, 0, 0x8000},
    {NDIS_STRING_CONST("PCCARDAttributeMemoryAddress"), 0, kParameterHex, 0, kWidth32,
     offsetof(BusKeywords, PCCARDAttributeMemoryAddress), 0xD4000, nullptr, 0xA0000, 0xFFFF8000},
    {},
};

// The lock made here is paired with the NdisFreeSpinLock calls in FreeBusContext.
void InitList(BufferList& list) {
    InitializeList(&list.head);
    list.count = 0;
    NdisAllocateSpinLock(&list.lock);
}

// Walks the framework's descriptors; false when discovery must fail.
bool WalkDescriptors(BusContext* bus, const UCHAR* list_bytes, ULONG room) {
    ULONG count = 0;
    NdisMoveMemory(&count, list_bytes + offsetof(CM_PARTIAL_RESOURCE_LIST, Count), sizeof count);
    const bool pci = bus->bus_type == kPciBusType;
    for (ULONG i = 0; i < count && i < kMaxDescriptors && ResourceListBytes(i + 1) <= room; ++i) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR d;
        NdisMoveMemory(&d, list_bytes + ResourceListBytes(i), sizeof d);
        if (d.Type == CmResourceTypePort && !pci) {
            if (d.u.Port.Length < kMinimumPortRange) {
                NdisWriteErrorLogEntry(bus->adapter_handle, NDIS_ERROR_CODE_RECEIVE_SPACE_SMALL, 3,
                                       d.u.Port.Length, 6u, 0x1800u);
                return false;
            }
            bus->register_base = d.u.Port.Start;
            bus->register_length = d.u.Port.Length;
        } else if (d.Type == CmResourceTypeInterrupt) {
            bus->interrupt_vector = d.u.Interrupt.Vector;
            bus->interrupt_level = d.u.Interrupt.Level;
            bus->interrupt_mode = (d.Flags & CM_RESOURCE_INTERRUPT_LATCHED)
                                      ? NdisInterruptLatched
                                      : NdisInterruptLevelSensitive;
        } else if (d.Type == CmResourceTypeMemory && pci) {
            if (d.u.Memory.Start.QuadPart != 0 && d.u.Memory.Length >= kPciRegisterRange) {
                bus->register_base = d.u.Memory.Start;
                bus->register_length = d.u.Memory.Length;
            } else {
                NdisWriteErrorLogEntry(bus->adapter_handle,
                                       NDIS_ERROR_CODE_INVALID_VALUE_FROM_ADAPTER, 3,
                                       d.u.Memory.Length, 6u, kPciRegisterRange);
            }
        }
    }
    return true;
}

// The PCI configuration-space fallback: a 128-byte memory window from offset 0x10.
bool ReadPciConfiguration(BusContext* bus) {
    UCHAR space[256];
    // Anything short of the full 256 bytes counts as failure, so the fields below are read only
    // from a completely filled buffer.
    if (NdisReadPciSlotInformation(bus->adapter_handle, bus->slot_number, 0, space, sizeof space) !=
        sizeof space) {
        return false;
    }
    // The low four bits of a PCI memory base register are flags, not address: 0xFEBF0008 gives
    // 0xFEBF0000.
    bus->register_base.QuadPart = le::Get32(space, 0x10) & ~0xFu;
    bus->register_length = kPciRegisterRange;
    // Offset 0x3C is the interrupt line byte of the standard PCI header; it serves as both vector
    // and level.
    bus->interrupt_vector = bus->interrupt_level = space[0x3C];
    bus->interrupt_mode = NdisInterruptLevelSensitive;
    return true;
}

}  // namespace

// Frees just the three locks and the record. Pools, interrupt and register window must have gone
// through ReleaseBusResources before, since the pointers to them vanish here.
void FreeBusContext(BusContext* bus) {
    if (bus == nullptr) return;
    NdisFreeSpinLock(&bus->receive_pool.lock);
    NdisFreeSpinLock(&bus->free_transmit.lock);
    NdisFreeSpinLock(&bus->spare_nodes.lock);
    NdisFreeMemory(bus, sizeof(BusContext), 0);
}

BusContext* DiscoverBusResources(NDIS_HANDLE configuration, AdapterContext* adapter,
                                 USHORT frame_buffer_size, USHORT receive_count,
                                 USHORT transmit_count) {
    const NDIS_HANDLE handle = adapter->adapter_handle;
    BusContext* bus = nullptr;
    if (NdisAllocateMemory(reinterpret_cast<PVOID*>(&bus), sizeof(BusContext), 0,
                           HighestAcceptableMax) != NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(handle, NDIS_ERROR_CODE_OUT_OF_RESOURCES, 0);
        return nullptr;
    }
    NdisZeroMemory(bus, sizeof(BusContext));
    bus->adapter_handle = handle;
    InitList(bus->receive_pool);
    InitList(bus->free_transmit);
    InitList(bus->spare_nodes);

    BusKeywords keywords{8, 8, 0xA, 0x300, 0x1000, 0xD4000};
    ReadParameterTable(handle, configuration, kBusTypeTable, reinterpret_cast<UCHAR*>(&keywords),
                       sizeof keywords);
    bus->bus_type = keywords.BusType;
    bus->slot_number = keywords.SlotNumber;

    union {
        NDIS_RESOURCE_LIST list;
        UCHAR bytes[kResourceListRoom];
    } resources;
    UINT size = kResourceListRoom;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    NdisMQueryAdapterResources(&status, configuration, &resources.list, &size);
    bool walked = false;
    if (status == NDIS_STATUS_SUCCESS) {
        if (!WalkDescriptors(bus, resources.bytes, kResourceListRoom)) {
            FreeBusContext(bus);
            return nullptr;
        }
        walked = true;
    } else if (bus->bus_type == kPciBusType) {
        PNDIS_RESOURCE_LIST assigned = nullptr;
        if (NdisMPciAssignResources(handle, bus->slot_number, &assigned) == NDIS_STATUS_SUCCESS) {
            if (!WalkDescriptors(bus, reinterpret_cast<const UCHAR*>(assigned),
                                 ResourceListBytes(kMaxDescriptors))) {
                FreeBusContext(bus);
                return nullptr;
            }
            walked = true;
        } else {
            walked = ReadPciConfiguration(bus);
        }
    }
    if (!walked || bus->register_length == 0) {
        if (bus->bus_type != kIsaBusType && bus->bus_type != kPciBusType &&
            bus->bus_type != kPcCardBusType) {
            NdisWriteErrorLogEntry(handle, NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION, 2, 6u,
                                   0x1900u);
            FreeBusContext(bus);
            return nullptr;
        }
        if (ReadParameterTable(handle, configuration, kFallbackTable,
                               reinterpret_cast<UCHAR*>(&keywords),
                               sizeof keywords) != NDIS_STATUS_SUCCESS) {
            FreeBusContext(bus);
            return nullptr;
        }
        bus->interrupt_vector = bus->interrupt_level = keywords.InterruptNumber;
        bus->interrupt_mode = NdisInterruptLevelSensitive;
        bus->register_base.QuadPart = keywords.IoBaseAddress;
        bus->register_length = bus->bus_type == kPciBusType ? kPciRegisterRange : kMinimumPortRange;
        bus->attribute_memory_address.QuadPart = keywords.PCCARDAttributeMemoryAddress;
        bus->attribute_memory_size = keywords.PCCARDAttributeMemorySize;
    }
    bus->frame_buffer_size = frame_buffer_size;
    bus->receive_buffer_count = receive_count;
    bus->transmit_buffer_count = transmit_count;
    bus->adapter = adapter;
    return bus;
}

namespace {

// May stop halfway and return false; what was allocated so far is already queued in the pools,
// where the caller's ReleaseBusResources finds it.
bool AllocatePools(BusContext* bus) {
    for (USHORT i = 0; i < bus->receive_buffer_count; ++i) {
        RxBuffer* buffer = nullptr;
        if (NdisAllocateMemory(reinterpret_cast<PVOID*>(&buffer), sizeof(RxBuffer), 0,
                               HighestAcceptableMax) != NDIS_STATUS_SUCCESS) {
            return false;
        }
        buffer->link.next = buffer->link.prev = nullptr;
        // Passes the frame address and not the buffer, because the pool identifies receive buffers
        // by their frame area.
        ReturnRxBuffer(bus, buffer->frame);
    }
    for (USHORT i = 0; i < bus->transmit_buffer_count; ++i) {
        TxNode* node = nullptr;
        if (NdisAllocateMemory(reinterpret_cast<PVOID*>(&node), sizeof(TxNode), 0,
                               HighestAcceptableMax) != NDIS_STATUS_SUCCESS) {
            return false;
        }
        node->link.next = node->link.prev = nullptr;
        node->fid = 0;
        ReturnSpareNode(bus, node);
    }
    return true;
}

}  // namespace

// Claims in the order registers, interrupt, attribute memory, pools. A failure after the registers
// are claimed undoes the earlier steps through ReleaseBusResources; the context itself stays
// allocated for the caller to free.
BOOLEAN ClaimBusResources(AdapterContext* adapter) {
    BusContext* bus = BusOf(adapter);
    const NDIS_HANDLE handle = adapter->adapter_handle;
    // NDIS requires the attributes to be set before any call that claims hardware.
    NdisMSetAttributes(handle, adapter, FALSE, static_cast<NDIS_INTERFACE_TYPE>(bus->bus_type));
    NDIS_STATUS status;
    if (bus->bus_type == kPciBusType) {
        status = NdisMMapIoSpace(&bus->register_access, handle, bus->register_base,
                                 bus->register_length);
    } else {
        status = NdisMRegisterIoPortRange(&bus->register_access, handle,
                                          static_cast<UINT>(bus->register_base.QuadPart),
                                          bus->register_length);
    }
    if (status != NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(handle, NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS, 0);
        return FALSE;
    }
    // Set at once, so that a failure in any later step gives the registers back.
    bus->registers_claimed = 1;
    // Masks the chip and acknowledges old events before the interrupt is connected; otherwise a
    // leftover event could enter the service routine during setup.
    WriteRegister(bus, kRegInterruptEnable, 0);
    WriteRegister(bus, kRegEventAck, kEventAll);
    status = NdisMRegisterInterrupt(&bus->interrupt, handle, bus->interrupt_vector,
                                    bus->interrupt_level, bus->bus_type != kIsaBusType, TRUE,
                                    static_cast<NDIS_INTERRUPT_MODE>(bus->interrupt_mode));
    if (status != NDIS_STATUS_SUCCESS) {
        NdisWriteErrorLogEntry(handle, NDIS_ERROR_CODE_INTERRUPT_CONNECT, 0);
        ReleaseBusResources(bus);
        return FALSE;
    }
    bus->interrupt_registered = 1;
    if (bus->bus_type == kPcCardBusType && bus->attribute_memory_address.QuadPart != 0 &&
        bus->attribute_memory_size != 0) {
        // Failure here is not fatal. The pointer stays null, and chip_power.cpp then skips resets
        // and never marks the chip as able to sleep.
        if (NdisMMapIoSpace(&bus->attribute_memory, handle, bus->attribute_memory_address,
                            bus->attribute_memory_size) != NDIS_STATUS_SUCCESS) {
            bus->attribute_memory = nullptr;
        }
    }
    if (!AllocatePools(bus)) {
        ReleaseBusResources(bus);
        return FALSE;
    }
    // Only stores the mask. The enable register still holds the 0 written above, so this function
    // leaves the chip's interrupts off.
    bus->interrupt_mask = kInterruptMask;
    return TRUE;
}

// Undoes each hardware claim only if its flag or pointer is set and clears that afterwards, so it
// also handles a claim that stopped partway.
void ReleaseBusResources(BusContext* bus) {
    if (bus->adapter != nullptr) {
        core::Reassembly& held = bus->adapter->datapath.reassembly;
        // A buffer held for reassembly is outside the pool. It has to go back before FreeBusPools
        // runs, or it would not be freed with the others.
        if (held.held != nullptr) ReturnRxBuffer(bus, held.held);
        held.held = nullptr;
        held.in_progress = 0;
    }
    FreeBusPools(bus);
    if (bus->interrupt_registered) {
        NdisMDeregisterInterrupt(&bus->interrupt);
        bus->interrupt_registered = 0;
    }
    if (bus->registers_claimed) {
        if (bus->bus_type == kPciBusType) {
            NdisMUnmapIoSpace(bus->adapter_handle, bus->register_access, bus->register_length);
        } else {
            NdisMDeregisterIoPortRange(bus->adapter_handle,
                                       static_cast<UINT>(bus->register_base.QuadPart),
                                       bus->register_length, bus->register_access);
        }
        bus->registers_claimed = 0;
    }
    if (bus->attribute_memory != nullptr) {
        NdisMUnmapIoSpace(bus->adapter_handle, bus->attribute_memory, bus->attribute_memory_size);
        bus->attribute_memory = nullptr;
    }
}

}  // namespace airpci
