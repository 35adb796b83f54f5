// The radio switch both applets offer: the driver is told at once, and the adapter's key keeps the
// state for the driver's next start.
#pragma once

#include <string>

#include "NetCfg/adapter_channel.h"

namespace netcfg {

// Sends the radio state to the adapter and stores it in the adapter's key, or in `fallbackKey`
// when airgate names no key. The state is stored even when the driver refuses it: it is what the
// person chose, and the next start applies it. False when the driver refused; nothing happens
// on a channel that is not open.
bool SwitchRadio(AdapterChannel& channel, bool on, const std::string& fallbackKey = {});

// The driver's own radio state (it can switch the radio itself), stored for its next start.
void StoreRadio(const AdapterChannel& channel, DWORD state);

// The stored radio state, or `otherwise` when none can be read.
bool StoredRadio(const AdapterChannel& channel, bool otherwise);

}  // namespace netcfg
