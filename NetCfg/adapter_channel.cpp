#include "NetCfg/adapter_channel.h"

#include <algorithm>
#include <cstring>

namespace netcfg {

AdapterChannel::AdapterChannel(const std::string& filter) {
    const std::size_t length = std::min(filter.size(), sizeof name_ - 1);
    std::memcpy(name_, filter.data(), length);
    name_[length] = '\0';
    if (!MacFindFirstMatch(name_, sizeof name_)) return;
    handle_ = MacOpen(name_, &flag_);
}

AdapterChannel::~AdapterChannel() {
    if (IsOpen()) MacClose(name_, flag_, handle_);
}

bool AdapterChannel::Request(DWORD code, void* buffer, DWORD length) {
    if (!IsOpen()) return false;
    DWORD bytes = 0;
    return MacIoctl(handle_, code, buffer, length, &bytes);
}

}  // namespace netcfg
