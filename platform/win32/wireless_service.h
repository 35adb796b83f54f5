// The system's wireless configuration service, as programs on the machine see it (its names are
// in wireless_names.h).
#pragma once

#include <string>

#include "platform/win32/system.h"
#include "platform/win32/wireless_names.h"

namespace win32 {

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
