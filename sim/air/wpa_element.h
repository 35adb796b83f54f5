// The WPA information element (vendor 00 50 F2, type 1): version, group cipher, pairwise and
// authentication suites, as an access point reads a station's association request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/air/frame.h"

namespace sim::air {

using Suite = std::array<std::uint8_t, 4>;  // OUI and type

struct WpaSuites {
    Suite group{};
    std::vector<Suite> pairwise;
    std::vector<Suite> akm;
};

// The suites of a WPA element's data (after id and length); nothing when it is malformed.
std::optional<WpaSuites> ParseWpaElement(ByteView data);

// The status an access point offering `offer` answers a request carrying `request` (null when
// the request has no WPA element): success only when the request names the offered group
// cipher and exactly one pairwise and one authentication suite that the offer has.
std::uint16_t CheckWpaRequest(const Element* request, const Bytes& offer);

}  // namespace sim::air
