// The names by which programs find the system's wireless configuration service: the service
// "WZCSVC" in the service manager, and per adapter the value "ControlFlags" under its interface
// key, whose bit 0x8000 says that the service handles that adapter. They hold on every system
// that has the service, so the applets read them on Windows as on the stand-in.
#pragma once

#include "platform/win32/windows.h"

namespace win32 {

inline constexpr const char* kWirelessServiceName = "WZCSVC";
inline constexpr const char* kWirelessInterfacesKey =
    "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\";
inline constexpr DWORD kServiceHandlesAdapter = 0x8000;

}  // namespace win32
