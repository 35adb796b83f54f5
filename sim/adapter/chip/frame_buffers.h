// Frame buffers in chip memory, named by 16-bit FIDs. Transmit buffers are allocated by the
// host, receive and information buffers by the chip; identifiers 0xFC00 and up are the record
// staging buffers that record access commands fill and read.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace sim::adapter {

class FrameBuffers {
  public:
    // What a buffer is for: the host allocates transmit buffers, the chip the others.
    enum class Use { kTransmit, kReceive, kInfo };

    static constexpr std::uint32_t kMemory = 64 * 1024;  // buffer memory of the MAC
    static constexpr std::uint32_t kRecordBufferSize = 1024;
    static constexpr std::uint16_t kFirstFid = 0x0200;

    // A new buffer of `size` bytes; 0 when memory is exhausted.
    std::uint16_t Allocate(std::uint32_t size, Use use = Use::kTransmit);
    void Free(std::uint16_t fid) {
        buffers_.erase(fid);
        meta_.erase(fid);
    }
    // Every FID dies (initialise); record staging buffers stay.
    void Clear() {
        buffers_.clear();
        meta_.clear();
        used_ = 0;
    }
    Use UseOf(std::uint16_t fid) const;
    // A transmit buffer belongs to the chip from its transmit command until the chip hands it
    // back with an allocation event.
    bool HeldByChip(std::uint16_t fid) const;
    void SetHeldByChip(std::uint16_t fid, bool held);
    // The buffer behind a FID or record id; null when nothing answers to it.
    std::vector<std::uint8_t>* Find(std::uint16_t fid);
    std::size_t Count() const { return buffers_.size(); }

  private:
    std::map<std::uint16_t, std::vector<std::uint8_t>> buffers_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> records_;
    struct Meta {
        Use use = Use::kTransmit;
        bool held_by_chip = false;
    };
    std::map<std::uint16_t, Meta> meta_;
    std::uint32_t used_ = 0;
    std::uint16_t next_ = kFirstFid;
};

}  // namespace sim::adapter
