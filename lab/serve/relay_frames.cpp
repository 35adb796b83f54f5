/*
 * Turns bytes from the relay channel into a RelayRequest, and results back into answer frames. A
 * request is a fixed header, the device name, the input and, for codes that write in place, the
 * caller's output buffer, all counted by one length field. Reading checks each header field before
 * using it as a size or offset, and fills the request only after the last check. A device's Win32
 * error goes through NtStatusFor to become a status of the kind an answer carries.
 */
#include "lab/serve/relay_frames.h"

#include "platform/kernel/le_bytes.h"
#include "platform/machine/device_namespace.h"

namespace lab {

namespace {

// Space and bytes above 0x7E are refused too. An empty name passes, which a hello may have; a
// control without a name is turned away before this is called.
bool Printable(std::span<const std::uint8_t> name) {
    for (std::uint8_t c : name) {
        // A device name is a path component: no separators, no control characters.
        if (c < 0x21 || c > 0x7E || c == '\\' || c == '/') return false;
    }
    return true;
}

}  // namespace

// Can be called again on the same bytes as more arrive: until it returns kRequest, `request` and
// `used` are left untouched. Bad fields are reported as soon as they can be read, so a hopeless
// frame is not waited for.
FrameRead ReadRelayRequest(std::span<const std::uint8_t> bytes, RelayRequest& request,
                           std::size_t& used, std::string& why) {
    namespace rq = relay::request;
    std::uint32_t magic = 0, length = 0;
    // A magic that has not fully arrived is no error; the length read below then reports the frame
    // as incomplete.
    if (le::Read32(bytes, rq::kMagic, magic) && magic != relay::kRequestMagic) {
        why = "not a request (bad magic)";
        return FrameRead::kBad;
    }
    if (!le::Read32(bytes, rq::kLength, length)) return FrameRead::kIncomplete;
    // The lower bound keeps `length - kHeaderBytes` from wrapping round below; the upper one
    // limits how much a caller must gather for one frame.
    if (length < rq::kHeaderBytes || length > relay::kMaxRequest) {
        why = "request length " + std::to_string(length) + " out of range";
        return FrameRead::kBad;
    }
    // Whether the frame's own fields fit it is known only once the header is in; whether the
    // frame is whole, only once `length` bytes are.
    if (bytes.size() < rq::kHeaderBytes) return FrameRead::kIncomplete;
    const std::uint32_t kind = le::Get32(bytes, rq::kKind);
    const std::uint32_t output_length = le::Get32(bytes, rq::kOutputLength);
    const std::uint32_t name_length = le::Get32(bytes, rq::kNameLength);
    if (kind != relay::kHello && kind != relay::kControl) {
        why = "unknown request kind " + std::to_string(kind);
        return FrameRead::kBad;
    }
    // Compared with what the frame has left after its header, so the name cannot run past
    // `length`.
    if (name_length > relay::kMaxName || name_length > length - rq::kHeaderBytes) {
        why = "device name length " + std::to_string(name_length) + " out of range";
        return FrameRead::kBad;
    }
    if (output_length > relay::kMaxData) {
        why = "output length " + std::to_string(output_length) + " out of range";
        return FrameRead::kBad;
    }
    if (kind == relay::kControl && name_length == 0) {
        why = "an I/O control names no device";
        return FrameRead::kBad;
    }
    // From here on the name and data can be sliced, as every offset used lies within `length`.
    if (bytes.size() < length) return FrameRead::kIncomplete;
    const auto name = bytes.subspan(rq::kHeaderBytes, name_length);
    if (!Printable(name)) {
        why = "device name is not a printable name";
        return FrameRead::kBad;
    }
    // What follows the name: input alone, or input and then the output buffer.
    const std::size_t rest = length - rq::kHeaderBytes - name_length;
    const std::uint32_t code = le::Get32(bytes, rq::kCode);
    const bool in_place = kind == relay::kControl && relay::WritesInPlace(code);
    // Must come before the subtraction below, which would wrap if the output were longer than the
    // rest.
    if (in_place && output_length > rest) {
        why = "the caller's output buffer is missing";
        return FrameRead::kBad;
    }
    // The input has no length field of its own. With 24 bytes after the name and an output length
    // of 16, an in-place code has 8 bytes of input; for other codes all 24 are input, and the 16
    // only states how much output is wanted.
    const std::size_t input_length = in_place ? rest - output_length : rest;
    if (input_length > relay::kMaxData) {
        why = "input length " + std::to_string(input_length) + " out of range";
        return FrameRead::kBad;
    }
    const auto input = bytes.subspan(rq::kHeaderBytes + name_length, input_length);
    request.sequence = le::Get32(bytes, rq::kSequence);
    request.kind = kind;
    request.code = code;
    request.output_length = output_length;
    request.name.assign(name.begin(), name.end());
    request.input.assign(input.begin(), input.end());
    // For codes that do not write in place this is an empty span, which also clears any output
    // left in a reused `request`.
    const auto output =
        bytes.subspan(rq::kHeaderBytes + name_length + input_length, in_place ? output_length : 0);
    request.output.assign(output.begin(), output.end());
    // The frame's own length, not `bytes.size()`: the next request may already follow in the same
    // buffer.
    used = length;
    return FrameRead::kRequest;
}

std::vector<std::uint8_t> RelayAnswer(std::uint32_t sequence, std::uint32_t status,
                                      std::uint32_t information,
                                      std::span<const std::uint8_t> output) {
    namespace an = relay::answer;
    // The length sent counts the header as well, as in requests, so an answer without output is
    // still kHeaderBytes long.
    const std::size_t size = an::kHeaderBytes + output.size();
    std::vector<std::uint8_t> frame(size);
    le::Write32(frame, an::kMagic, relay::kAnswerMagic);
    le::Write32(frame, an::kLength, static_cast<std::uint32_t>(size));
    le::Write32(frame, an::kSequence, sequence);
    le::Write32(frame, an::kStatus, status);
    le::Write32(frame, an::kInformation, information);
    std::copy(output.begin(), output.end(), frame.begin() + an::kHeaderBytes);
    return frame;
}

std::uint32_t NtStatusFor(std::uint32_t win32_error) {
    switch (win32_error) {
        case vm::kIoSuccess:
            return 0x00000000;  // STATUS_SUCCESS
        case vm::kIoInvalidFunction:
            return 0xC0000010;  // STATUS_INVALID_DEVICE_REQUEST
        case vm::kIoNotReady:
            return 0xC00000A3;  // STATUS_DEVICE_NOT_READY
        case vm::kIoNotSupported:
            return 0xC00000BB;  // STATUS_NOT_SUPPORTED
        case vm::kIoInvalidParameter:
            return 0xC000000D;  // STATUS_INVALID_PARAMETER
        case vm::kIoInsufficientBuffer:
            return 0xC0000023;  // STATUS_BUFFER_TOO_SMALL
        case vm::kIoBusy:
            return 0x80000011;  // STATUS_DEVICE_BUSY
        // A warning rather than an error status: for buffered controls Windows still copies the
        // output back, so the caller gets the partial data along with ERROR_MORE_DATA.
        case vm::kIoMoreData:
            return 0x80000005;  // STATUS_BUFFER_OVERFLOW
        case vm::kIoDeviceNotConnected:
            return 0xC000009D;  // STATUS_DEVICE_NOT_CONNECTED
        // Errors without a case of their own lose their identity here, so a new device error that
        // callers must tell apart needs its own line above.
        default:
            return 0xC0000001;  // STATUS_UNSUCCESSFUL, which callers read as ERROR_GEN_FAILURE
    }
}

}  // namespace lab
