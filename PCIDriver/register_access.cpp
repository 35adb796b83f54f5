#include "PCIDriver/registers.h"

namespace airpci {

namespace {

bool MemoryMapped(const BusContext* bus) {
    return bus->bus_type == kPciBusType;
}

// A word register of the mapped range: the framework reads and writes it through the register
// services, which take it as a word pointer (the range is page aligned, registers are words).
PUSHORT MappedRegister(const BusContext* bus, USHORT reg) {
    return static_cast<PUSHORT>(bus->register_access) + reg;
}

ULONG_PTR Port(const BusContext* bus, USHORT reg) {
    return reinterpret_cast<ULONG_PTR>(bus->register_access) + reg;
}

}  // namespace

USHORT ReadRegister(const BusContext* bus, USHORT reg) {
    USHORT value = 0xFFFF;
    if (MemoryMapped(bus)) {
        NdisReadRegisterUshort(MappedRegister(bus, reg), &value);
    } else {
        NdisRawReadPortUshort(Port(bus, reg), &value);
    }
    return value;
}

void WriteRegister(const BusContext* bus, USHORT reg, USHORT value) {
    if (MemoryMapped(bus)) {
        NdisWriteRegisterUshort(MappedRegister(bus, reg), value);
    } else {
        NdisRawWritePortUshort(Port(bus, reg), value);
    }
}

void ReadRegisterBlock(const BusContext* bus, USHORT reg, std::span<USHORT> words) {
    if (words.empty()) return;
    if (MemoryMapped(bus)) {
        // Only the buffer position advances. The register address is the same for each word, as in
        // the string port operation below.
        for (USHORT& w : words) NdisReadRegisterUshort(MappedRegister(bus, reg), &w);
    } else {
        NdisRawReadPortBufferUshort(Port(bus, reg), words.data(), static_cast<ULONG>(words.size()));
    }
}

void WriteRegisterBlock(const BusContext* bus, USHORT reg, std::span<const USHORT> words) {
    if (words.empty()) return;
    if (MemoryMapped(bus)) {
        for (USHORT w : words) NdisWriteRegisterUshort(MappedRegister(bus, reg), w);
    } else {
        NdisRawWritePortBufferUshort(Port(bus, reg), words.data(),
                                     static_cast<ULONG>(words.size()));
    }
}

void MarkCardLost(BusContext* bus) {
    // Repeated calls while chip_lost stays set close the gate again but do not raise the hang flag
    // a second time.
    const bool newly = bus->chip_lost == 0;
    bus->chip_lost = 1;
    if (bus->adapter == nullptr) return;
    bus->adapter->access_gate = core::kGateAll;
    // The hang check then resets the adapter: a card still in its slot is opened again, and one
    // that is gone fails that reset once (its own loss during the reset is no new loss).
    if (newly) bus->adapter->hang_flag = 1;
}

bool WriteAttributeByte(const BusContext* bus, ULONG offset, UCHAR value) {
    if (bus->attribute_memory == nullptr || offset >= bus->attribute_memory_size) return false;
    NdisWriteRegisterUchar(static_cast<PUCHAR>(bus->attribute_memory) + offset, value);
    return true;
}

}  // namespace airpci
