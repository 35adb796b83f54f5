// The chip's rate masks (records 0xFC84, 0xFCB3, 0xFCB4: bit 0 = 1 Mbit/s ... bit 3 = 11 Mbit/s)
// and the 802.11 rate elements they stand for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/radio/radio.h"

namespace sim::adapter {

inline constexpr std::uint8_t kMaskRates[4] = {kRate1M, kRate2M, kRate5_5M, kRate11M};

// Rate element bytes for a mask; rates in `basic` are flagged basic.
inline std::vector<std::uint8_t> RatesFromMask(std::uint16_t mask, std::uint16_t basic) {
    std::vector<std::uint8_t> rates;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i))
            rates.push_back(
                static_cast<std::uint8_t>(kMaskRates[i] | ((basic >> i) & 1 ? 0x80 : 0)));
    return rates;
}

inline std::uint16_t MaskFromRates(std::span<const std::uint8_t> rates) {
    std::uint16_t mask = 0;
    for (auto r : rates)
        for (int i = 0; i < 4; ++i)
            if ((r & 0x7F) == kMaskRates[i]) mask = static_cast<std::uint16_t>(mask | (1u << i));
    return mask;
}

}  // namespace sim::adapter
