/*
 * Keeps the machine's view of the wireless service: its run state goes through System, while the
 * per-adapter flag is written straight into the registry under HKEY_LOCAL_MACHINE. If the key
 * cannot be opened, the call returns without a change.
 */
#include "platform/win32/wireless_service.h"

namespace win32 {

void WirelessService::Install(bool running) {
    system_.InstallService(kWirelessServiceName, running ? SERVICE_RUNNING : SERVICE_STOPPED);
}

void WirelessService::Start() {
    system_.InstallService(kWirelessServiceName, SERVICE_RUNNING);
}

void WirelessService::Stop() {
    // State 0 is no SERVICE_* state (SERVICE_STOPPED is 1), so nothing gets installed merely by
    // stopping it.
    if (system_.ServiceState(kWirelessServiceName) != 0)
        system_.InstallService(kWirelessServiceName, SERVICE_STOPPED);
}

void WirelessService::Handle(const std::string& deviceName, bool handles) {
    const std::string path = std::string(kWirelessInterfacesKey) + deviceName;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD flags = handles ? kServiceHandlesAdapter : 0;
    // REG_DWORD data is stored low byte first: 0x8000 becomes 00 80 00 00.
    const BYTE bytes[4] = {static_cast<BYTE>(flags), static_cast<BYTE>(flags >> 8),
                           static_cast<BYTE>(flags >> 16), static_cast<BYTE>(flags >> 24)};
    RegSetValueExA(key, "ControlFlags", 0, REG_DWORD, bytes, sizeof bytes);
    RegCloseKey(key);
}

void WirelessService::Forget(const std::string& deviceName) {
    const std::string path = std::string(kWirelessInterfacesKey) + deviceName;
    HKEY key = nullptr;
    // Opens without creating, unlike Handle, so an unknown adapter gets no empty key.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, "ControlFlags");
    RegCloseKey(key);
}

}  // namespace win32
