// The firmware's reassembly of the fragmented data frames it hands up whole: frames that came
// in plain and frames it opened itself. (Frames the host decrypts go up fragment by fragment:
// the host reassembles what it decrypts.) One frame at a time; a fragment that does not follow
// the one before ends the reassembly, as does any first fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::adapter {

class Defragmenter {
  public:
    struct Whole {
        std::vector<std::uint8_t> header;  // the first fragment's, more-fragments bit clear
        std::vector<std::uint8_t> body;
    };
    // Takes a frame (its 24-byte header and plaintext body). Gives the whole frame when this
    // was its last fragment, or an unfragmented frame as it is; nothing otherwise.
    std::optional<Whole> Take(std::span<const std::uint8_t> header, std::vector<std::uint8_t> body);

  private:
    bool active_ = false;
    std::uint16_t last_sequence_ = 0;  // sequence control of the last fragment taken
    Whole pending_;
};

}  // namespace sim::adapter
