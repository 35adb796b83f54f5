// Reading the relay's requests and writing the lab's answers (the wire is in
// lab/relay/relay_wire.h). The bytes come from a program outside the lab: nothing in a request is
// trusted before it is checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lab/relay/relay_wire.h"

namespace lab {

struct RelayRequest {
    std::uint32_t sequence = 0;
    std::uint32_t kind = 0;
    std::uint32_t code = 0;
    std::uint32_t output_length = 0;
    std::string name;
    std::vector<std::uint8_t> input;
    // For a code that writes in place: the caller's output buffer as it was (output_length bytes).
    std::vector<std::uint8_t> output;
};

enum class FrameRead {
    kIncomplete,  // more bytes are needed
    kRequest,     // `request` holds one, `used` bytes long
    kBad,         // not a request: the channel ends
};

// Reads the first request in `bytes`; on kBad `why` says what was wrong.
FrameRead ReadRelayRequest(std::span<const std::uint8_t> bytes, RelayRequest& request,
                           std::size_t& used, std::string& why);

// The answer frame to a request.
std::vector<std::uint8_t> RelayAnswer(std::uint32_t sequence, std::uint32_t status,
                                      std::uint32_t information,
                                      std::span<const std::uint8_t> output);

// The NTSTATUS a request completes with for each Win32 error the machine's devices give, chosen
// so that Windows' own mapping gives the caller the same error back.
std::uint32_t NtStatusFor(std::uint32_t win32_error);

}  // namespace lab
