/*
 * Holds one airgate handle for the object's lifetime; a failed open leaves the object closed, and
 * its requests return false.
 */
#include "NetCfg/adapter_channel.h"

#include <cstdio>

namespace netcfg {

AdapterChannel::AdapterChannel(const std::string& filter) {
    std::snprintf(name_, sizeof name_, "%s", filter.c_str());
    // name_ goes in as the filter and is then what MacOpen takes.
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
