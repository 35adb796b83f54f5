/*
 * Reads the suites out of a WPA element and picks the status an association request is answered
 * with. The helpers share one offset that each of them advances, so they must run in element
 * order: group, pairwise, authentication. The request check parses both elements the same way and
 * then compares the results.
 */
#include "sim/air/wpa_element.h"

#include <algorithm>

namespace sim::air {

namespace {
bool TakeSuite(ByteView data, std::size_t& at, Suite& out) {
    if (at + 4 > data.size()) return false;
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
              data.begin() + static_cast<std::ptrdiff_t>(at + 4), out.begin());
    at += 4;
    return true;
}
bool TakeList(ByteView data, std::size_t& at, std::vector<Suite>& out) {
    if (at + 2 > data.size()) return false;
    const std::size_t count = data[at] | data[at + 1] << 8;
    at += 2;
    // The count is not trusted with an allocation: one that promises more suites than the data
    // holds fails at the first that does not fit.
    for (std::size_t i = 0; i < count; ++i) {
        Suite s{};
        if (!TakeSuite(data, at, s)) return false;
        out.push_back(s);
    }
    return true;
}
bool Has(const std::vector<Suite>& list, const Suite& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}
}  // namespace

std::optional<WpaSuites> ParseWpaElement(ByteView data) {
    // OUI and type (4 bytes), version 1 (2 bytes), the suites, perhaps 2 bytes of capabilities.
    if (data.size() < 10 || data[4] != 1 || data[5] != 0) return std::nullopt;
    WpaSuites w;
    std::size_t at = 6;
    // With one pairwise and one authentication suite the offset ends at 6 + 4 + 6 + 6 = 22, so 22
    // or 24 bytes pass and 23 are refused.
    if (!TakeSuite(data, at, w.group) || !TakeList(data, at, w.pairwise) ||
        !TakeList(data, at, w.akm) || (at != data.size() && at + 2 != data.size())) {
        return std::nullopt;
    }
    return w;
}

std::uint16_t CheckWpaRequest(const Element* request, const Bytes& offer) {
    if (request == nullptr) return kStatusInvalidElement;
    const auto asked = ParseWpaElement(request->data);
    const auto offered = ParseWpaElement(offer);
    if (!asked || !offered) return kStatusInvalidElement;
    if (asked->group != offered->group) return kStatusInvalidGroupCipher;
    if (asked->pairwise.size() != 1 || !Has(offered->pairwise, asked->pairwise[0]))
        return kStatusInvalidPairwiseCipher;
    if (asked->akm.size() != 1 || !Has(offered->akm, asked->akm[0])) return kStatusInvalidAkmp;
    return kStatusSuccess;
}

}  // namespace sim::air
