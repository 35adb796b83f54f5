// The system's wireless configuration service, as programs on the machine see it: a service
// "WZCSVC" in the service manager, and per adapter the value "ControlFlags" under its interface
// key, whose bit 0x8000 says that the service handles that adapter.
#pragma once

#include <string>

#include "platform/win32/system.h"

namespace win32 {

inline constexpr const char* kWirelessServiceName = "WZCSVC";
inline constexpr const char* kWirelessInterfacesKey =
    "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\";
inline constexpr DWORD kServiceHandlesAdapter = 0x8000;

class WirelessService {
  public:
    explicit WirelessService(System& system) : system_(system) {}

    // Installs the service, running or stopped.
    void Install(bool running);
    void Start();
    void Stop();
    // Writes the adapter's "ControlFlags" with or without the handling bit (a 32-bit value).
    void Handle(const std::string& deviceName, bool handles);
    // Removes the adapter's value, as before the service ever saw the adapter.
    void Forget(const std::string& deviceName);

  private:
    System& system_;
};

}  // namespace win32
