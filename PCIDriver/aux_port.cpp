// Chip memory through the auxiliary port.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"

namespace airpci {

using namespace core;

namespace {

// The enable key words the chip expects in parameter registers 0, 1 and 2.
constexpr USHORT kAuxEnableKeys[3] = {0x7A31, 0x9C55, 0x0E6D};
// 0x0000 and 0xC000 are the settled states read back from the control register; 0x4000 and 0x8000
// are the requests written to it.
constexpr USHORT kControlDisabled = 0x0000;
constexpr USHORT kControlDisable = 0x4000;
constexpr USHORT kControlEnable = 0x8000;
constexpr USHORT kControlEnabled = 0xC000;
constexpr ULONG kControlPolls = 10000;
// Bit 31 is no part of the chip address; it selects the second address space and is stripped
// before use.
constexpr ULONG kSecondSpace = 0x80000000u;
constexpr USHORT kSecondSpaceSelect = 0x1000;

// Points the aux window at `address`; true when the second address space was selected.
bool PointWindow(AdapterContext* adapter, ULONG address) {
    const BusContext* bus = BusOf(adapter);
    const bool second = (address & kSecondSpace) != 0;
    ULONG a = address & ~kSecondSpace;
    const bool mapped = bus->bus_type == kPciBusType;
    // On the PCI bus type the address is cut to 17 bits in the second space and 19 in the first;
    // other bus types keep it whole.
    if (mapped) a &= second ? 0x1FFFFu : 0x7FFFFu;
    if (mapped && adapter->params.UseAuxPortPatch) {
        // The patched procedure first returns the window to address 0, then points it as usual.
        WriteRegister(bus, kRegAuxOffset, 0);
        WriteRegister(bus, kRegAuxPage, 0);
    }
    // The page is the address divided by 128, the offset its low 7 bits. On PCI, 0x7E0038 is first
    // cut to 0x60038, giving page 0xC00 and offset 0x38.
    WriteRegister(bus, kRegAuxPage, static_cast<USHORT>(a >> 7));
    WriteRegister(bus, kRegAuxOffset,
                  static_cast<USHORT>((a & 0x7F) | (second ? kSecondSpaceSelect : 0)));
    return second;
}

}  // namespace

NDIS_STATUS ReadAuxMemory(AdapterContext* adapter, std::span<USHORT> destination, ULONG address) {
    // A closed gate refuses the read before any register is touched.
    if (adapter->access_gate & kGateAuxReads) return NDIS_STATUS_FAILURE;
    const bool second = PointWindow(adapter, address);
    ReadRegisterBlock(BusOf(adapter), kRegAuxData, destination);
    // Clears the space select that PointWindow left in the offset register.
    if (second) WriteRegister(BusOf(adapter), kRegAuxOffset, 0);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS WriteAuxMemory(AdapterContext* adapter, std::span<const USHORT> source, ULONG address) {
    if (adapter->access_gate & kGateAuxWrites) return NDIS_STATUS_FAILURE;
    const bool second = PointWindow(adapter, address);
    WriteRegisterBlock(BusOf(adapter), kRegAuxData, source);
    if (second) WriteRegister(BusOf(adapter), kRegAuxOffset, 0);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetAuxPort(AdapterContext* adapter, BOOLEAN enable) {
    BusContext* bus = BusOf(adapter);
    // Interrupts stay masked for the whole exchange; every path runs to the end, where the saved
    // mask is put back.
    const USHORT saved_enable = ReadRegister(bus, kRegInterruptEnable);
    WriteRegister(bus, kRegInterruptEnable, 0);
    NdisAcquireSpinLock(&adapter->queue_lock);
    WriteRegister(bus, kRegParam0, kAuxEnableKeys[0]);
    WriteRegister(bus, kRegParam1, kAuxEnableKeys[1]);
    WriteRegister(bus, kRegParam2, kAuxEnableKeys[2]);
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    USHORT control = 0;
    // Waits for a settled state before asking for a change, and keeps the last value read. If none
    // comes within the poll limit, no request is written and the result is failure.
    const bool settled = PollRegister(bus, kRegControl, kControlPolls, [&](USHORT v) {
        control = v;
        return v == kControlDisabled || v == kControlEnabled;
    });
    if (settled) {
        const USHORT wanted = enable ? kControlEnabled : kControlDisabled;
        // A port already in the wanted state needs no request.
        if (control == wanted) {
            status = NDIS_STATUS_SUCCESS;
        } else {
            WriteRegister(bus, kRegControl, enable ? kControlEnable : kControlDisable);
            if (PollRegister(bus, kRegControl, kControlPolls,
                             [&](USHORT v) { return v == wanted; })) {
                status = NDIS_STATUS_SUCCESS;
            }
        }
    }
    NdisReleaseSpinLock(&adapter->queue_lock);
    WriteRegister(bus, kRegInterruptEnable, saved_enable);
    return status;
}

// Writes two words and reads them back. It also returns FALSE when a gate is closed, and the
// pattern stays in chip memory afterwards.
BOOLEAN CheckAuxAccess(AdapterContext* adapter) {
    constexpr ULONG kProbeAddress = 0x7E0038;
    const USHORT pattern[2] = {0xE100, 0xFFA1};
    USHORT back[2] = {};
    if (WriteAuxMemory(adapter, pattern, kProbeAddress) != NDIS_STATUS_SUCCESS) return FALSE;
    if (ReadAuxMemory(adapter, back, kProbeAddress) != NDIS_STATUS_SUCCESS) return FALSE;
    return back[0] == pattern[0] && back[1] == pattern[1] ? TRUE : FALSE;
}

}  // namespace airpci
