// Management frames the receive path hands on: beacons and probe responses update the BSS list,
// association responses fill the association record.
#pragma once

#include <span>

#include "core/adapter_context.h"

namespace core {

// `frame`: the receive descriptor and the frame body.
void ProcessManagementFrame(AdapterContext* adapter, std::span<const UCHAR> frame);

}  // namespace core
