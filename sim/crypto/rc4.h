// RC4 stream cipher, the keystream under WEP and TKIP.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim::crypto {

class Rc4 {
  public:
    explicit Rc4(std::span<const std::uint8_t> key);
    // XORs the next keystream bytes into `data` in place.
    void Apply(std::span<std::uint8_t> data);
    std::uint8_t Next();

  private:
    std::array<std::uint8_t, 256> s_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace sim::crypto
