// What a device on the bus claims, as the framework host reports it to a driver: its bus
// interface type, its slot, and the port ranges, memory ranges and interrupt it decodes.
#pragma once

#include <cstdint>
#include <vector>

namespace vm {

// Framework interface types.
enum InterfaceType : std::uint8_t { kIsa = 1, kPci = 5, kPcmcia = 8 };

struct ResourceDescriptor {
    enum Type : std::uint8_t { kPort = 1, kInterrupt = 2, kMemory = 3 };
    Type type = kPort;
    std::uint64_t start = 0;   // port or physical memory address
    std::uint32_t length = 0;  // bytes
    std::uint32_t vector = 0;  // interrupt
    std::uint32_t level = 0;   // interrupt
    bool latched = false;      // interrupt: edge (latched) rather than level sensitive
};

struct DeviceResources {
    InterfaceType interface_type = kPcmcia;
    std::uint32_t slot = 0;
    std::vector<ResourceDescriptor> list;
};

}  // namespace vm
