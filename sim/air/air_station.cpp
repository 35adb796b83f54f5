/*
 * Converts between plain rate lists and the supported rates element, in which bit 7 of each octet
 * tells whether that rate is basic.
 */
#include "sim/air/air_station.h"

#include <algorithm>

namespace sim::air {

Element RatesElement(const std::vector<std::uint8_t>& supported,
                     const std::vector<std::uint8_t>& basic) {
    Element e{kEidRates, {}};
    for (std::uint8_t rate : supported) {
        const bool is_basic = std::find(basic.begin(), basic.end(), rate) != basic.end();
        // A basic rate of 2 goes out as 0x82, and RatesOf masks it back to 2.
        e.data.push_back(static_cast<std::uint8_t>(rate | (is_basic ? 0x80 : 0)));
        if (e.data.size() == 8) break;  // the element holds eight rates
    }
    return e;
}

std::vector<std::uint8_t> RatesOf(const Element& rates, bool basic_only) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : rates.data) {
        if (!basic_only || (r & 0x80)) out.push_back(static_cast<std::uint8_t>(r & 0x7F));
    }
    return out;
}

}  // namespace sim::air
