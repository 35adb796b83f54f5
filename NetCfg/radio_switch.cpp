#include "NetCfg/radio_switch.h"

#include "NetCfg/registry_helpers.h"

namespace netcfg {

namespace {

constexpr const char* kRadioValue = "EnableRadio";

void Store(const std::string& key, DWORD state) {
    WriteNumber(HKEY_LOCAL_MACHINE, key, kRadioValue, state);
}

}  // namespace

bool SwitchRadio(AdapterChannel& channel, bool on, const std::string& fallbackKey) {
    if (!channel.IsOpen()) return false;
    const DWORD state = on ? 1 : 0;
    const bool sent = channel.Send(OID_AIR_SET_RADIO, state);
    Store(channel.Key().empty() ? fallbackKey : channel.Key(), state);
    return sent;
}

void StoreRadio(const AdapterChannel& channel, DWORD state) {
    Store(channel.Key(), state);
}

bool StoredRadio(const AdapterChannel& channel, bool otherwise) {
    DWORD value = 0;
    if (!ReadNumber(HKEY_LOCAL_MACHINE, channel.Key(), kRadioValue, value)) return otherwise;
    return value != 0;
}

}  // namespace netcfg
