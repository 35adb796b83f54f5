// Michael, the TKIP message integrity code of IEEE 802.11i.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim::crypto {

using MicKey = std::array<std::uint8_t, 8>;
using Mic = std::array<std::uint8_t, 8>;
using MacAddress = std::array<std::uint8_t, 6>;

// Michael over raw bytes (the function itself, as its published vectors exercise it).
Mic MichaelRaw(const MicKey& key, std::span<const std::uint8_t> message);

// The MSDU MIC: Michael over DA, SA, priority, three zero bytes and the MSDU data.
Mic Michael(const MicKey& key, const MacAddress& da, const MacAddress& sa, std::uint8_t priority,
            std::span<const std::uint8_t> data);

}  // namespace sim::crypto
