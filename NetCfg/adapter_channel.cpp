/*
 * Finds an adapter through airgate, keeps its handle for the object's lifetime and packs numbers
 * into little-endian request buffers.
 */
#include "NetCfg/adapter_channel.h"

#include <cstdio>

namespace netcfg {

AdapterChannel::AdapterChannel(const std::string& filter, bool open) {
    // An empty name asks airgate to pick by the description.
    std::snprintf(description_, sizeof description_, "%s", filter.c_str());
    found_ = MacFindFirstMatchEx(name_, sizeof name_, description_, sizeof description_, key_,
                                 sizeof key_, false);
    if (found_ && open) handle_ = MacOpen(name_, &flag_);
}

AdapterChannel::~AdapterChannel() {
    // The close needs the name and flag that went with the open, so both live as long as the
    // handle.
    if (IsOpen()) MacClose(name_, flag_, handle_);
}

bool AdapterChannel::Request(DWORD code, void* buffer, DWORD length) {
    if (!IsOpen()) return false;
    DWORD bytes = 0;
    return MacIoctl(handle_, code, buffer, length, &bytes);
}

DWORD AdapterChannel::Number(DWORD code, DWORD preset, bool* answered) {
    std::uint8_t bytes[4] = {};
    le::Write32(bytes, 0, preset);
    const bool ok = Request(code, bytes, sizeof bytes);
    // This is how a caller tells a reply that equals the preset from a failed request.
    if (answered != nullptr) *answered = ok;
    return ok ? le::Get32(bytes, 0) : preset;
}

std::uint16_t AdapterChannel::Number16(DWORD code) {
    std::uint8_t bytes[2] = {};
    // Failure isn't reported here; a buffer nothing wrote to gives zero.
    Request(code, bytes, sizeof bytes);
    return le::Get16(bytes, 0);
}

bool AdapterChannel::Send(DWORD code, DWORD value) {
    std::uint8_t bytes[4] = {};
    le::Write32(bytes, 0, value);
    return Request(code, bytes, sizeof bytes);
}

}  // namespace netcfg
