// The registry as Windows holds it for an installed network adapter, on each platform class:
//   Windows 2000 and later: a subkey of the network class key with "DriverDesc",
//     "NetCfgInstanceId" and the marker value; the framework reads the driver's parameters there.
//   NT 4: a numbered network card key with "ServiceName" and "Title", and the service's
//     Parameters key with the marker value and the driver's parameters.
//   Win9x: a subkey of the Net class key with "DriverDesc", the marker value and the driver's
//     parameters (with RunningWin9X = 1); the bridge lists the running adapter by that subkey name.
#pragma once

#include <string>

#include "platform/registry/registry.h"
#include "platform/win32/system.h"

namespace win32 {

constexpr char kNetClassKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr char kWin9xNetClassKey[] = "System\\CurrentControlSet\\Services\\Class\\Net";
constexpr char kNt4NetworkCardsKey[] =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";

struct InstalledAdapter {
    std::string instance = "0000";    // class subkey; NT 4: the network card number
    std::string description;          // "DriverDesc", NT 4: "Title"
    std::string service = "airpci1";  // NT 4: the service of this card
    std::string guid = "{00000000-0000-0000-0000-000000000000}";  // "NetCfgInstanceId"
    std::string marker = "AIRGATE";  // the value that marks an adapter of this system
    std::string marker_data = "1";
};

struct InstalledKeys {
    std::string parameters_key;  // store path ("HKLM\\...") the driver reads its parameters from
    std::string device_name;     // the framework's device for user mode; empty on Win9x
    std::string adapter_name;    // the framework's name of the adapter
};

InstalledKeys InstallAdapter(vm::Registry& registry, Platform platform,
                             const InstalledAdapter& adapter);

}  // namespace win32
