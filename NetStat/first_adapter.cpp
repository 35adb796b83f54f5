/*
 * Looks up one adapter and, if asked, opens it in the constructor; the destructor closes it, so an
 * open handle lasts as long as the object. Number goes through Request, which returns false
 * without a driver call while no handle is held.
 */
#include "NetStat/first_adapter.h"

namespace netstat {

FirstAdapter::FirstAdapter(bool open) {
    found_ = MacFindFirstMatchEx(name_, sizeof name_, description_, sizeof description_, key_,
                                 sizeof key_, false);
    if (found_ && open) handle_ = MacOpen(name_, &flag_);
}

FirstAdapter::~FirstAdapter() {
    if (IsOpen()) MacClose(name_, flag_, handle_);
}

bool FirstAdapter::Request(DWORD code, void* buffer, DWORD length) {
    if (!IsOpen()) return false;
    DWORD bytes = 0;
    return MacIoctl(handle_, code, buffer, length, &bytes);
}

DWORD FirstAdapter::Number(DWORD code, DWORD preset, bool* answered) {
    // Lowest byte first: a preset of 0x0501 goes out as 01 05 00 00, and the answer is reassembled
    // in that order.
    std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(preset), static_cast<std::uint8_t>(preset >> 8),
        static_cast<std::uint8_t>(preset >> 16), static_cast<std::uint8_t>(preset >> 24)};
    const bool ok = Request(code, bytes, sizeof bytes);
    if (answered != nullptr) *answered = ok;
    if (!ok) return preset;
    return static_cast<DWORD>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                              (static_cast<DWORD>(bytes[3]) << 24));
}

}  // namespace netstat
