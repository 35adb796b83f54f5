// Resource discovery, register space mapping, port ranges and register access.
#include <algorithm>
#include <cstring>

#include "platform/ndis/service_support.h"

using namespace ndis;

namespace {

// Tells a miniport which resources its device has and carries its port, register and PCI
// configuration accesses to the machine's bus. Resource lists are built from the adapter's
// configuration, which can also make discovery, mapping or port registration fail. Mapped
// registers are not reached through plain memory: NdisMMapIoSpace hands out the address of a
// shadow block, and the register services translate an address within it to a physical one before
// going to the bus. Ports need no such step, as their offset is the port number.
vm::IoBus& Bus() {
    return Host().machine().bus();
}

CM_PARTIAL_RESOURCE_DESCRIPTOR Describe(const vm::ResourceDescriptor& r) {
    // Starts zeroed, so fields that a case below does not set read as 0, and a type without a case
    // carries no range.
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    // The cast relies on the machine's type values being the same numbers as the framework's.
    d.Type = static_cast<UCHAR>(r.type);
    d.ShareDisposition = 3;  // shared
    switch (r.type) {
        case vm::ResourceDescriptor::kPort:
            d.u.Port.Start.QuadPart = static_cast<LONGLONG>(r.start);
            d.u.Port.Length = r.length;
            break;
        case vm::ResourceDescriptor::kMemory:
            d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(r.start);
            d.u.Memory.Length = r.length;
            break;
        case vm::ResourceDescriptor::kInterrupt:
            d.Flags = r.latched ? CM_RESOURCE_INTERRUPT_LATCHED : 0;
            d.u.Interrupt.Level = r.level;
            d.u.Interrupt.Vector = r.vector;
            // Affinity is a mask of processors; 1 stands for the first one alone.
            d.u.Interrupt.Affinity = 1;
            break;
    }
    return d;
}

// Writes the resource list into `out` (which has room for `size` bytes); false when it does not
// fit.
bool WriteList(const vm::DeviceResources& resources, void* out, UINT size) {
    const UINT count = static_cast<UINT>(resources.list.size());
    // Checked before anything is written, so a buffer that is too small stays untouched.
    if (size < NdisResourceListSize(count)) return false;
    auto* bytes = static_cast<std::uint8_t*>(out);
    const USHORT version = 1;
    const USHORT revision = 1;
    // The fields are copied bytewise because the caller's buffer is not assumed to be aligned for
    // the structure.
    std::memcpy(bytes + offsetof(CM_PARTIAL_RESOURCE_LIST, Version), &version, sizeof version);
    std::memcpy(bytes + offsetof(CM_PARTIAL_RESOURCE_LIST, Revision), &revision, sizeof revision);
    std::memcpy(bytes + offsetof(CM_PARTIAL_RESOURCE_LIST, Count), &count, sizeof count);
    for (UINT i = 0; i < count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR d = Describe(resources.list[i]);
        // The size of a list with i entries is also the offset of entry i: entry 2 starts where a
        // list of two would end.
        std::memcpy(bytes + NdisResourceListSize(i), &d, sizeof d);
    }
    return true;
}

}  // namespace

VOID NdisMQueryAdapterResources(PNDIS_STATUS Status, NDIS_HANDLE WrapperConfigurationContext,
                                PNDIS_RESOURCE_LIST ResourceList, PUINT BufferSize) {
    Adapter* adapter = AdapterOf(WrapperConfigurationContext, "NdisMQueryAdapterResources");
    // Here BufferSize is left alone, unlike in the case of a short buffer below, where the driver
    // learns the size it needs.
    if (adapter == nullptr || !adapter->config.resources_queryable) {
        if (adapter != nullptr)
            Host().Timeline(adapter, "NdisMQueryAdapterResources: none reported");
        *Status = NDIS_STATUS_FAILURE;
        return;
    }
    const UINT needed =
        NdisResourceListSize(static_cast<UINT>(adapter->config.resources.list.size()));
    // BufferSize gives the room on entry. On a short buffer it returns the size needed along with
    // NDIS_STATUS_RESOURCES, so the driver can allocate that much and ask again.
    if (!WriteList(adapter->config.resources, ResourceList, *BufferSize)) {
        *BufferSize = needed;
        *Status = NDIS_STATUS_RESOURCES;
        return;
    }
    *BufferSize = needed;
    *Status = NDIS_STATUS_SUCCESS;
    Host().Timeline(adapter, vm::Printf("NdisMQueryAdapterResources: %zu descriptors",
                                        adapter->config.resources.list.size()));
}

NDIS_STATUS NdisMPciAssignResources(NDIS_HANDLE MiniportAdapterHandle, ULONG SlotNumber,
                                    PNDIS_RESOURCE_LIST* AssignedResources) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMPciAssignResources");
    // Succeeds just for a PCI adapter asked about its own slot; another slot number fails even if
    // a device sits there.
    if (adapter == nullptr || !adapter->config.pci_assign_works ||
        adapter->config.resources.interface_type != vm::kPci ||
        adapter->config.resources.slot != SlotNumber) {
        if (adapter != nullptr)
            Host().Timeline(adapter,
                            vm::Printf("NdisMPciAssignResources slot %u: failed", SlotNumber));
        return NDIS_STATUS_FAILURE;
    }
    Host().Timeline(adapter, vm::Printf("NdisMPciAssignResources slot %u", SlotNumber));
    // The byte size is rounded up to whole descriptors for the vector. If a list took 50 bytes and
    // a descriptor 20, (50 + 19) / 20 gives 3 descriptors, or 60 bytes.
    const UINT size =
        NdisResourceListSize(static_cast<UINT>(adapter->config.resources.list.size()));
    // Kept as descriptors so the list is aligned for the driver to read in place.
    adapter->pci_assigned.assign((size + sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR) - 1) /
                                     sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR),
                                 {});
    // The result needs no check, since the vector was just sized to hold the list. The adapter
    // owns this storage, and a later call refills it, so the driver should not rely on an earlier
    // list after asking again.
    WriteList(adapter->config.resources, adapter->pci_assigned.data(), size);
    *AssignedResources = reinterpret_cast<PNDIS_RESOURCE_LIST>(adapter->pci_assigned.data());
    return NDIS_STATUS_SUCCESS;
}

ULONG NdisReadPciSlotInformation(NDIS_HANDLE NdisAdapterHandle, ULONG SlotNumber, ULONG Offset,
                                 PVOID Buffer, ULONG Length) {
    vm::PciConfigSpace* space = Bus().PciSlot(SlotNumber);
    // An empty slot counts as 0 bytes read and leaves the driver's buffer as it was, so the return
    // value must be checked before the buffer is used.
    const ULONG read = space == nullptr
                           ? 0
                           : space->Read(Offset, std::span<std::uint8_t>(
                                                     static_cast<std::uint8_t*>(Buffer), Length));
    Host().Timeline(
        Host().FindAdapter(NdisAdapterHandle),
        vm::Printf("NdisReadPciSlotInformation slot %u: %u of %u bytes", SlotNumber, read, Length));
    return read;
}

// The adapter handle is ignored and, unlike a read, a write leaves no timeline entry. An empty
// slot returns 0 bytes written.
ULONG NdisWritePciSlotInformation(NDIS_HANDLE, ULONG SlotNumber, ULONG Offset, PVOID Buffer,
                                  ULONG Length) {
    vm::PciConfigSpace* space = Bus().PciSlot(SlotNumber);
    if (space == nullptr) return 0;
    return space->Write(
        Offset, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(Buffer), Length));
}

NDIS_STATUS NdisMMapIoSpace(PVOID* VirtualAddress, NDIS_HANDLE MiniportAdapterHandle,
                            NDIS_PHYSICAL_ADDRESS PhysicalAddress, UINT Length) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMMapIoSpace");
    // A length of 0 is refused in the same way as a configured failure.
    if (adapter == nullptr || adapter->config.fail_map_io_space || Length == 0) {
        if (adapter != nullptr)
            Host().Timeline(
                adapter,
                vm::Printf("NdisMMapIoSpace 0x%llX+%u: failed",
                           static_cast<unsigned long long>(PhysicalAddress.QuadPart), Length));
        return NDIS_STATUS_RESOURCES;
    }
    Host().Timeline(adapter,
                    vm::Printf("NdisMMapIoSpace 0x%llX+%u",
                               static_cast<unsigned long long>(PhysicalAddress.QuadPart), Length));
    auto range = std::make_unique<MappedRange>();
    // The shadow block gives the driver a unique range of addresses of the right length. It starts
    // zeroed and does not mirror the device's registers.
    range->shadow = std::make_unique<std::uint8_t[]>(Length);
    range->physical = static_cast<std::uint64_t>(PhysicalAddress.QuadPart);
    range->length = Length;
    // Registers the range for TranslateMapped, without which each access through the new address
    // would be reported as a fault.
    Host().AddMapping(range->shadow.get(), Length, range->physical);
    *VirtualAddress = range->shadow.get();
    // Moving the unique_ptr does not move the shadow block, so the address just given to the
    // driver stays valid as the list grows.
    adapter->mappings.push_back(std::move(range));
    return NDIS_STATUS_SUCCESS;
}

VOID NdisMUnmapIoSpace(NDIS_HANDLE MiniportAdapterHandle, PVOID VirtualAddress, UINT Length) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMUnmapIoSpace");
    if (adapter == nullptr) return;
    // Only the exact start address of a mapping matches; an address further inside it does not.
    auto it = std::find_if(adapter->mappings.begin(), adapter->mappings.end(),
                           [&](const auto& m) { return m->shadow.get() == VirtualAddress; });
    if (it == adapter->mappings.end()) {
        Host().Fault(adapter, "NdisMUnmapIoSpace of an address that is not mapped",
                     vm::FaultKind::kHandle);
        return;
    }
    // A wrong length is reported, but the whole mapping is still removed.
    if ((*it)->length != Length)
        Host().Fault(adapter, "NdisMUnmapIoSpace with another length than mapped");
    // The translation must go before the erase, which frees the shadow block. In the other order
    // the host would briefly hold a mapping for freed memory.
    Host().RemoveMapping(VirtualAddress);
    adapter->mappings.erase(it);
}

NDIS_STATUS NdisMRegisterIoPortRange(PVOID* PortOffset, NDIS_HANDLE MiniportAdapterHandle,
                                     UINT InitialPort, UINT NumberOfPorts) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMRegisterIoPortRange");
    if (adapter == nullptr) return NDIS_STATUS_RESOURCES;
    // The outcome is gathered in one variable so that a single timeline entry covers success and
    // both failures. A configured failure is tested first and hides a conflict.
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (adapter->config.fail_register_ports) {
        status = NDIS_STATUS_RESOURCES;
    } else if (Host().PortRangeInUse(InitialPort, NumberOfPorts)) {
        status = NDIS_STATUS_RESOURCE_CONFLICT;
    }
    Host().Timeline(adapter,
                    vm::Printf("NdisMRegisterIoPortRange 0x%X+%u%s%s", InitialPort, NumberOfPorts,
                               status == NDIS_STATUS_SUCCESS ? "" : ": ",
                               status == NDIS_STATUS_SUCCESS ? "" : NdisStatusName(status)));
    if (status != NDIS_STATUS_SUCCESS) return status;
    // From here on the adapter owns the range, until NdisMDeregisterIoPortRange removes it.
    adapter->port_ranges.push_back({InitialPort, NumberOfPorts});
    // On this platform the port offset is the port number itself.
    *PortOffset = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(InitialPort));
    return NDIS_STATUS_SUCCESS;
}

VOID NdisMDeregisterIoPortRange(NDIS_HANDLE MiniportAdapterHandle, UINT InitialPort,
                                UINT NumberOfPorts, PVOID) {
    Adapter* adapter = AdapterOf(MiniportAdapterHandle, "NdisMDeregisterIoPortRange");
    if (adapter == nullptr) return;
    // Base and count must both match a registration: after registering 0x300+32, releasing
    // 0x300+16 is a fault and the range stays. The port offset argument is ignored.
    auto it = std::find_if(
        adapter->port_ranges.begin(), adapter->port_ranges.end(),
        [&](const auto& r) { return r.base == InitialPort && r.count == NumberOfPorts; });
    if (it == adapter->port_ranges.end()) {
        Host().Fault(adapter, "NdisMDeregisterIoPortRange of a range that is not registered",
                     vm::FaultKind::kHandle);
        return;
    }
    adapter->port_ranges.erase(it);
}

// Port goes to the bus as it stands, which fits the offset NdisMRegisterIoPortRange returns: base
// 0x300 plus register 4 is port 0x304.
VOID NdisRawReadPortUchar(ULONG_PTR Port, PUCHAR Data) {
    vm::Explorer::Point("port access");
    *Data = Bus().PortRead8(Port);
}
VOID NdisRawReadPortUshort(ULONG_PTR Port, PUSHORT Data) {
    vm::Explorer::Point("port access");
    *Data = Bus().PortRead16(Port);
}
VOID NdisRawReadPortUlong(ULONG_PTR Port, PULONG Data) {
    vm::Explorer::Point("port access");
    *Data = Bus().PortRead32(Port);
}
VOID NdisRawWritePortUchar(ULONG_PTR Port, UCHAR Data) {
    vm::Explorer::Point("port access");
    Bus().PortWrite8(Port, Data);
}
VOID NdisRawWritePortUshort(ULONG_PTR Port, USHORT Data) {
    vm::Explorer::Point("port access");
    Bus().PortWrite16(Port, Data);
}
VOID NdisRawWritePortUlong(ULONG_PTR Port, ULONG Data) {
    vm::Explorer::Point("port access");
    Bus().PortWrite32(Port, Data);
}

VOID NdisRawReadPortBufferUshort(ULONG_PTR Port, PUSHORT Buffer, ULONG Length) {
    vm::Explorer::Point("port access");
    // Each read uses the same port, as for a device's data register, while the buffer advances.
    // Length counts 16-bit units, so 4 fills 8 bytes; 0 touches neither port nor buffer.
    for (ULONG i = 0; i < Length; ++i) Buffer[i] = Bus().PortRead16(Port);
}

VOID NdisRawWritePortBufferUshort(ULONG_PTR Port, const USHORT* Buffer, ULONG Length) {
    vm::Explorer::Point("port access");
    // The counterpart of the buffered read: the words go to one port in buffer order, and Length
    // again counts words.
    for (ULONG i = 0; i < Length; ++i) Bus().PortWrite16(Port, Buffer[i]);
}

namespace {

// Translates a mapped register address; an address outside every mapping is a driver fault.
bool Physical(const volatile void* address, UINT width, std::uint64_t& physical) {
    // The width takes part in the lookup, so the host is asked about the whole access and not just
    // its first byte.
    if (Host().TranslateMapped(address, width, physical)) return true;
    // The register services receive no adapter handle, so the fault names no adapter.
    Host().Fault(nullptr, "register access outside every mapped range", vm::FaultKind::kHandle);
    return false;
}

}  // namespace

// A failed translation yields all ones in this and the wider reads, which is what a PCI read
// returns when no device answers. Data is therefore set on both paths.
VOID NdisReadRegisterUchar(const volatile void* Register, PUCHAR Data) {
    vm::Explorer::Point("register access");
    std::uint64_t p = 0;
    *Data = Physical(Register, 1, p) ? Bus().MemRead8(p) : 0xFF;
}
// The width of 2 passed to Physical must match the bus call, or the lookup would cover a different
// number of bytes than the access.
VOID NdisReadRegisterUshort(const volatile void* Register, PUSHORT Data) {
    vm::Explorer::Point("register access");
    std::uint64_t p = 0;
    *Data = Physical(Register, 2, p) ? Bus().MemRead16(p) : 0xFFFF;
}
VOID NdisReadRegisterUlong(const volatile void* Register, PULONG Data) {
    vm::Explorer::Point("register access");
    std::uint64_t p = 0;
    *Data = Physical(Register, 4, p) ? Bus().MemRead32(p) : 0xFFFFFFFFu;
}
// When the address does not translate, the fault is reported and the write is dropped, as in the
// two wider writes below.
VOID NdisWriteRegisterUchar(volatile void* Register, UCHAR Data) {
    vm::Explorer::Point("register access");
    std::uint64_t p = 0;
    if (Physical(Register, 1, p)) Bus().MemWrite8(p, Data);
}
VOID NdisWriteRegisterUshort(volatile void* Register, USHORT Data) {
    vm::Explorer::Point("register access");
    std::uint64_t p = 0;
    if (Physical(Register, 2, p)) Bus().MemWrite16(p, Data);
}
VOID NdisWriteRegisterUlong(volatile void* Register, ULONG Data) {
    vm::Explorer::Point("register access");
    std::uint64_t p = 0;
    // The value goes to the bus alone; the shadow block is not updated, so reading that memory
    // directly would not show it.
    if (Physical(Register, 4, p)) Bus().MemWrite32(p, Data);
}
