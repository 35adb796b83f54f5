// The chip's memory as the auxiliary port sees it: a sparse byte space that keeps what was
// written (RAM survives chip resets, not power loss), decoded to the chip's address width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sim::adapter {

class ChipMemory {
  public:
    explicit ChipMemory(unsigned address_bits)
        : mask_(address_bits >= 32 ? 0xFFFFFFFFu : ((1u << address_bits) - 1)) {}

    std::uint32_t Decode(std::uint32_t address) const { return address & mask_; }
    std::uint8_t Read8(std::uint32_t address) const;
    void Write8(std::uint32_t address, std::uint8_t value);
    std::uint16_t Read16(std::uint32_t address) const {
        return static_cast<std::uint16_t>(Read8(address) | (Read8(address + 1) << 8));
    }
    void Write16(std::uint32_t address, std::uint16_t value) {
        Write8(address, static_cast<std::uint8_t>(value));
        Write8(address + 1, static_cast<std::uint8_t>(value >> 8));
    }
    std::uint32_t Read32(std::uint32_t address) const {
        return Read16(address) | (static_cast<std::uint32_t>(Read16(address + 2)) << 16);
    }
    void WriteBlock(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> ReadBlock(std::uint32_t address, std::uint32_t length) const;
    void Clear() { pages_.clear(); }

  private:
    static constexpr std::uint32_t kPage = 4096;
    std::uint32_t mask_;
    std::unordered_map<std::uint32_t, std::unique_ptr<std::array<std::uint8_t, kPage>>> pages_;
};

// What survives power loss: the flash the host can program and the production data area the
// maker stored. Tests share one between adapter objects to model a card that is re-inserted.
struct NonVolatile {
    static constexpr std::size_t kFlashSize = 512 * 1024;
    // Erased (all 0xFF) until first programmed; kept empty till then, since most chips built
    // (one per fuzz input) are never programmed and filling half a megabyte each time is slow.
    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> production_data;  // 1024 bytes; built from the options when empty
};

}  // namespace sim::adapter
