// The channel between the lab's relay driver (a Windows kernel driver on Wine, lab/relay/) and
// `airlab --serve DIR`: two FIFOs in DIR, one each way, carrying little-endian frames. The relay
// sends one request at a time and waits for its answer; either side checks every length before
// it trusts it and ends the channel on a frame it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace relay {

// The FIFOs' names in the served folder: the relay writes the first and reads the second.
inline constexpr const char kToLab[] = "to-lab";
inline constexpr const char kFromLab[] = "from-lab";

inline constexpr std::uint32_t kRequestMagic = 0x31515256;  // "VRQ1"
inline constexpr std::uint32_t kAnswerMagic = 0x31415256;   // "VRA1"

enum Kind : std::uint32_t {
    // The names of the devices the lab serves, as a list of NUL-ended names ending with an empty
    // one; the relay makes a device and a DOS name for each.
    kHello = 1,
    // An I/O control for one device: the code, the input and the output length.
    kControl = 2,
};

// A request: magic, whole length, sequence, kind, I/O control code, output length, name length;
// then the device name (ASCII, no NUL), then the input, and for a code that writes its output in
// place, the output buffer as the caller holds it (output length bytes): the device sees, and
// leaves, the caller's own bytes.
namespace request {
inline constexpr std::size_t kMagic = 0, kLength = 4, kSequence = 8, kKind = 12, kCode = 16,
                             kOutputLength = 20, kNameLength = 24;
inline constexpr std::size_t kHeaderBytes = 28;
}  // namespace request

// An answer: magic, whole length, the request's sequence, the status the request completes with
// (an NTSTATUS), the count of bytes it returns; then the output (for a code that writes in place,
// the whole output buffer as the device left it; otherwise the returned bytes).
namespace answer {
inline constexpr std::size_t kMagic = 0, kLength = 4, kSequence = 8, kStatus = 12,
                             kInformation = 16;
inline constexpr std::size_t kHeaderBytes = 20;
}  // namespace answer

inline constexpr std::uint32_t kMaxName = 128;
// Input and output: the largest answer any request of the drivers gives is far below this.
inline constexpr std::uint32_t kMaxData = 64 * 1024;
inline constexpr std::uint32_t kMaxRequest = request::kHeaderBytes + kMaxName + 2 * kMaxData;

// The transfer type in an I/O control code's low two bits: only a buffered one goes through a
// system copy; the direct types and "neither" give the driver the caller's own output memory.
inline constexpr bool WritesInPlace(std::uint32_t code) {
    return (code & 3) != 0;
}
inline constexpr std::uint32_t kMaxAnswer = answer::kHeaderBytes + kMaxData;

}  // namespace relay
