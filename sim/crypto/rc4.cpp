/*
 * Shuffles a byte table by the key, then draws keystream from it. Each byte drawn advances the
 * state, so decrypting needs a fresh object with the same key.
 */
#include "sim/crypto/rc4.h"

#include <utility>

namespace sim::crypto {

Rc4::Rc4(std::span<const std::uint8_t> key) {
    for (int n = 0; n < 256; ++n) s_[n] = static_cast<std::uint8_t>(n);
    // The modulo below would divide by zero.
    if (key.empty()) return;
    std::uint8_t j = 0;
    for (std::size_t n = 0; n < 256; ++n) {
        j = static_cast<std::uint8_t>(j + s_[n] + key[n % key.size()]);
        std::swap(s_[n], s_[j]);
    }
}

std::uint8_t Rc4::Next() {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    return s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
}

void Rc4::Apply(std::span<std::uint8_t> data) {
    for (auto& b : data) b ^= Next();
}

}  // namespace sim::crypto
