/*
 * Keeps chip memory in 4096-byte pages that are created, zero-filled, on their first write;
 * reading an absent page gives 0 and allocates nothing. Block transfers go byte by byte through
 * the same decoding, so a range that runs past the address width wraps to address 0.
 */
#include "sim/adapter/chip/chip_memory.h"

namespace sim::adapter {

std::uint8_t ChipMemory::Read8(std::uint32_t address) const {
    const std::uint32_t a = Decode(address);
    auto it = pages_.find(a / kPage);
    return it == pages_.end() ? 0 : (*it->second)[a % kPage];
}

void ChipMemory::Write8(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t a = Decode(address);
    auto& page = pages_[a / kPage];
    if (!page) {
        page = std::make_unique<std::array<std::uint8_t, kPage>>();
        page->fill(0);
    }
    (*page)[a % kPage] = value;
}

void ChipMemory::WriteBlock(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint32_t i = 0; i < bytes.size(); ++i) Write8(address + i, bytes[i]);
}

std::vector<std::uint8_t> ChipMemory::ReadBlock(std::uint32_t address, std::uint32_t length) const {
    std::vector<std::uint8_t> out(length);
    for (std::uint32_t i = 0; i < length; ++i) out[i] = Read8(address + i);
    return out;
}

}  // namespace sim::adapter
