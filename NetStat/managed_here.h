// Whether this tray manages the adapter, or the system's wireless configuration service does.
#pragma once

namespace netstat {

// False exactly when the wireless configuration service runs, the first adapter's driver is one
// the service can drive (version 0x0501, direct sequence) and the service handles that adapter;
// true when no adapter can be opened.
bool IsManagedHere();

}  // namespace netstat
