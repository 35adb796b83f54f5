// airpci's firmware steps: the memory probe, the plain reset and the primary image download, all on
// the chip's configuration option and host control registers and the aux port.
#pragma once

#include "core/firmware/firmware_bus.h"

namespace airpci {

// Out: whether the chip's RAM keeps a test pattern with the host control values of `variant`.
NDIS_STATUS TestMemoryVariant(core::AdapterContext* adapter, UCHAR variant, BOOLEAN* memory_works);
NDIS_STATUS ProbeMemoryVariant(core::AdapterContext* adapter, UCHAR* memory_variant);
NDIS_STATUS DownloadImage(core::AdapterContext* adapter, NDIS_STATUS code, UCHAR memory_variant,
                          const core::FirmwareBlock* segments);

}  // namespace airpci
