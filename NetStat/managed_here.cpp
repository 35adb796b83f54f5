#include "NetStat/managed_here.h"

#include <string>

#include "NetCfg/registry_helpers.h"
#include "NetStat/first_adapter.h"
#include "platform/win32/wireless_names.h"

namespace netstat {

namespace {

// A failure to reach the service manager, open the service or query it reads as not running, and
// so does a service that is still starting.
bool ServiceRunning() {
    bool running = false;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return false;
    if (SC_HANDLE service =
            OpenServiceA(manager, win32::kWirelessServiceName, SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status))
            running = status.dwCurrentState == SERVICE_RUNNING;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return running;
}

}  // namespace

bool IsManagedHere() {
    const bool serviceRunning = ServiceRunning();
    DWORD version = 0;
    DWORD networkType = 0;
    std::string device;
    {
        // The block closes the adapter before the registry is read; the device name is copied out
        // because the registry key needs it.
        FirstAdapter adapter;
        if (!adapter.IsOpen()) return true;
        std::uint8_t versionBytes[2] = {};
        if (adapter.Request(OID_GEN_DRIVER_VERSION, versionBytes, sizeof versionBytes))
            version = static_cast<DWORD>(versionBytes[0] | (versionBytes[1] << 8));
        networkType = adapter.Number(OID_802_11_NETWORK_TYPE_IN_USE, 0);
        device = adapter.DeviceName();
    }
    // A failed request leaves its value at 0, which fails this test and gives the adapter to the
    // tray.
    const bool capable = version == 0x0501 && networkType == 1;
    DWORD flags = 0;
    const bool serviceHandles =
        netcfg::ReadDword(HKEY_LOCAL_MACHINE, std::string(win32::kWirelessInterfacesKey) + device,
                          "ControlFlags", flags)
            ? (flags & win32::kServiceHandlesAdapter) != 0
            : version == 0x0501;
    return !(serviceHandles && capable && serviceRunning);
}

}  // namespace netstat
