/*
 * Presents the card's attribute memory: a tuple chain built once in the constructor, plus two
 * registers passed on to the chip. Reads go to the registers first, then to the chain, and writes
 * reach only the registers. Other accesses are reported as anomalies, until the card is pulled;
 * then reads give 0xFF and writes are dropped.
 */
#include "sim/adapter/frontend/attribute_memory.h"

#include <string>

namespace sim::adapter {

AttributeMemory::AttributeMemory(Chip& chip, std::uint32_t length) : chip_(chip), length_(length) {
    // Appends code, length and data; a reader uses the length to step to the next tuple.
    auto tuple = [this](std::uint8_t code, std::vector<std::uint8_t> data) {
        cis_.push_back(code);
        cis_.push_back(static_cast<std::uint8_t>(data.size()));
        cis_.insert(cis_.end(), data.begin(), data.end());
    };
    tuple(0x01, {0x00, 0x00, 0xFF});  // device: none in common memory
    std::vector<std::uint8_t> vers{0x04, 0x01};
    for (const char* s : {"Velor", "Wireless LAN Card", "802.11b"}) {
        vers.insert(vers.end(), s, s + std::char_traits<char>::length(s));
        vers.push_back(0);
    }
    vers.push_back(0xFF);
    tuple(0x15, vers);  // product information
    const std::uint16_t id = chip.options().platform_id;
    tuple(0x20, {0x56, 0x45, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)});
    tuple(0x21, {0x06, 0x00});                    // function: network adapter
    tuple(0x1A, {0x01, 0x01, 0xE0, 0x03, 0x03});  // configuration registers at 0x3E0
    cis_.push_back(0xFF);                         // end
}

std::uint8_t AttributeMemory::Read8(std::uint32_t offset) {
    if (pulled_) return 0xFF;
    if (offset >= length_ || (offset & 1)) {
        chip_.anomalies().OutOfRange("attribute memory read at " + std::to_string(offset));
        return 0xFF;
    }
    if (offset == kCor) return chip_.ConfigOption();
    if (offset == kCsr) return chip_.HostControl();
    // Only even offsets carry bytes, so offset 4 is cis_[2]. Past the end of the chain reads give
    // 0xFF.
    const std::uint32_t index = offset / 2;
    return index < cis_.size() ? cis_[index] : 0xFF;
}

void AttributeMemory::Write8(std::uint32_t offset, std::uint8_t value) {
    if (pulled_) return;
    if (offset == kCor) {
        chip_.WriteConfigOption(value);
    } else if (offset == kCsr) {
        chip_.WriteHostControl(value);
    } else {
        chip_.anomalies().OutOfRange("attribute memory write at " + std::to_string(offset));
    }
}

void AttributeMemory::Write16(std::uint32_t offset, std::uint16_t value) {
    if (!pulled_) chip_.anomalies().Unaligned("16-bit attribute memory write");
    // The window is byte wide, so only the low byte is written.
    Write8(offset, static_cast<std::uint8_t>(value));
}

}  // namespace sim::adapter
