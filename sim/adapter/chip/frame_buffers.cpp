#include "sim/adapter/chip/frame_buffers.h"

namespace sim::adapter {

std::uint16_t FrameBuffers::Allocate(std::uint32_t size, Use use) {
    std::uint32_t used = 0;
    for (const auto& [fid, bytes] : buffers_) used += static_cast<std::uint32_t>(bytes.size());
    used_ = used;
    size = (size + 1) & ~1u;  // buffer memory is made of words
    if (size == 0 || used_ + size > kMemory) return 0;
    // Numbers move on after every allocation (and survive initialise), so that a stale FID
    // held by the host selects nothing instead of somebody else's buffer.
    for (int tries = 0; tries < 0x1000; ++tries) {
        const std::uint16_t fid = next_;
        next_ = static_cast<std::uint16_t>(next_ + 0x10);
        if (next_ >= 0xFC00 || next_ < kFirstFid) next_ = kFirstFid;
        if (buffers_.count(fid) == 0) {
            buffers_[fid] = std::vector<std::uint8_t>(size, 0);
            meta_[fid] = Meta{use, false};
            used_ += size;
            return fid;
        }
    }
    return 0;
}

std::vector<std::uint8_t>* FrameBuffers::Find(std::uint16_t fid) {
    if (fid >= 0xFC00) {
        auto& rec = records_[fid];
        if (rec.empty()) rec.assign(kRecordBufferSize, 0);
        return &rec;
    }
    auto it = buffers_.find(fid);
    return it == buffers_.end() ? nullptr : &it->second;
}

}  // namespace sim::adapter

namespace sim::adapter {

FrameBuffers::Use FrameBuffers::UseOf(std::uint16_t fid) const {
    auto it = meta_.find(fid);
    return it == meta_.end() ? Use::kTransmit : it->second.use;
}

bool FrameBuffers::HeldByChip(std::uint16_t fid) const {
    auto it = meta_.find(fid);
    return it != meta_.end() && it->second.held_by_chip;
}

void FrameBuffers::SetHeldByChip(std::uint16_t fid, bool held) {
    if (auto it = meta_.find(fid); it != meta_.end()) it->second.held_by_chip = held;
}

}  // namespace sim::adapter
