// The one way the driver reports media connect or disconnect to the framework.
#pragma once

#include "core/adapter_context.h"

namespace core {

// Indicates `status` (NDIS_STATUS_MEDIA_CONNECT or NDIS_STATUS_MEDIA_DISCONNECT) and its
// completion.
void IndicateMediaStatus(AdapterContext* adapter, NDIS_STATUS status);

}  // namespace core
