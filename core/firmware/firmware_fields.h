// The firmware fields of the AdapterContext: segment lists, the station start address, the
// production data area and the memory-variant flag.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

struct FirmwareFields {
    UCHAR memory_variant;  // which host control values make the adapter's RAM work
};

}  // namespace core
