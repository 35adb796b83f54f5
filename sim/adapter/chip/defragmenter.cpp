/*
 * Joins fragments by the sequence control field, whose low four bits number the fragment. Fragment
 * 0 either passes straight through or starts a new pending frame; later fragments are appended
 * until one comes without the more-fragments bit.
 */
#include "sim/adapter/chip/defragmenter.h"

#include "platform/kernel/le_bytes.h"
#include "sim/adapter/chip/chip_defs.h"
#include "sim/air/frame.h"

namespace sim::adapter {

std::optional<Defragmenter::Whole> Defragmenter::Take(std::span<const std::uint8_t> header,
                                                      std::vector<std::uint8_t> body) {
    if (header.size() < air::kHeaderSize) return std::nullopt;
    const std::uint16_t sequence = le::Get16(header, 22);
    const bool more = (header[1] & air::kMoreFragments) != 0;
    Whole frame{std::vector<std::uint8_t>(header.begin(), header.begin() + air::kHeaderSize),
                std::move(body)};
    if ((sequence & 0x0F) == 0) {
        active_ = more;
        if (!more) return frame;
        pending_ = std::move(frame);
        last_sequence_ = sequence;
        return std::nullopt;
    }
    // Adding 1 steps the fragment number within one sequence number, so 0x1231 must follow 0x1230.
    // The transmitter address must match too, and the joined body must fit kMaxBody; otherwise the
    // partial frame is given up.
    if (!active_ || sequence != static_cast<std::uint16_t>(last_sequence_ + 1) ||
        air::AddressAt(header, 10) != air::AddressAt(pending_.header, 10) ||
        pending_.body.size() + frame.body.size() > kMaxBody) {
        active_ = false;
        return std::nullopt;
    }
    pending_.body.insert(pending_.body.end(), frame.body.begin(), frame.body.end());
    last_sequence_ = sequence;
    if (more) return std::nullopt;
    active_ = false;
    pending_.header[1] = static_cast<std::uint8_t>(pending_.header[1] & ~air::kMoreFragments);
    return std::move(pending_);
}

}  // namespace sim::adapter
