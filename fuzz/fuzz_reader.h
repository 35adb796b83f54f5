// What the driver fuzz targets share below their benches: a reader over the input that never
// runs past it, and the way a target reports what it found.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace fuzzbench {

// Reads an input front to back; past its end every read is zero.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool empty() const { return at_ >= data_.size(); }
    std::size_t used() const { return std::min(at_, data_.size()); }
    std::size_t left() const { return empty() ? 0 : data_.size() - at_; }
    std::uint8_t Byte() { return empty() ? 0 : data_[at_++]; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t Long() { return Word() | static_cast<std::uint32_t>(Word()) << 16; }
    // Up to `n` bytes, fewer at the end of the input.
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        n = std::min(n, left());
        std::vector<std::uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(at_),
                                      data_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return out;
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// Ends the run with a message when the driver broke a rule the host or the model checks.
[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzzbench
