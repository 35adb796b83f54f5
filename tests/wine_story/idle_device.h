// An installed adapter whose driver is up but has no link: its device opens and closes; of the
// global-statistics queries it answers the network mode (infrastructure) and refuses every other
// with "invalid function", as Windows reports a request the driver does not know, so the link
// state stays at the applets' preset (not connected). tests/windows/idle_device.c is the same
// device on Wine.
#pragma once

#include <memory>
#include <string_view>

#include "platform/machine/device_namespace.h"

namespace story {

// The device name the story's installed adapter gives for user mode ("NetCfgInstanceId").
inline constexpr std::string_view kIdleDevice = "{6f1b2c3d-0000-4e57-9a11-56454c4f5231}";

std::shared_ptr<vm::KernelDevice> MakeIdleDevice();

}  // namespace story
