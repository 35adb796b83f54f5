// What the computer's devices already use, from the system's resource map: interrupts, DMA
// channels, I/O port and memory ranges. The PC Card page proposes free values from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/win32/windows.h"

namespace netcfg {

struct ResourceRange {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    // True when the range shares an address with [first, first + count).
    bool Overlaps(std::uint32_t first, std::uint32_t count) const {
        const std::uint64_t end = std::uint64_t{start} + length;
        return length != 0 && count != 0 && start < std::uint64_t{first} + count && first < end;
    }
};

struct ResourceCensus {
    static constexpr std::size_t kMostPortRanges = 128;
    static constexpr std::size_t kMostMemoryRanges = 64;

    // Interrupts 2 and 13 never go to a card.
    std::uint32_t interrupts = (1u << 2) | (1u << 13);
    std::uint32_t dmaChannels = 0;
    std::vector<ResourceRange> ports;
    std::vector<ResourceRange> memory;
    std::uint32_t busTypes = 0;

    // Adds a raw resource list (the registry's resource list form); a list cut short adds what
    // it holds whole.
    void AddResourceList(std::span<const std::uint8_t> list);
    // The lowest 64-byte port window from 0x200 to 0xFFC0 that no range in use touches, or
    // 0x300.
    std::uint32_t ProposedBase() const;
    // The highest free interrupt from 15 down to 3, or 10.
    std::uint32_t ProposedInterrupt() const;
};

// Reads the raw resources of every device under HARDWARE\RESOURCEMAP except a device named
// "WLAN" (the card itself).
ResourceCensus ReadResourceMap();

}  // namespace netcfg
