// The USB forms of the MAC port sequences: start and stop open and close the bus around the
// initialise command, and the reopen that stands where airpci restarts the chip.
#pragma once

#include "core/adapter_context.h"

namespace airusb {

// SubStep values of the bus steps (operation 8).
constexpr ULONG kSubStopWrites = 0x80002;
constexpr ULONG kSubCloseBus = 0x80003;
constexpr ULONG kSubOpenBus = 0x80004;
constexpr ULONG kSubInitialise = 0x10000;
constexpr ULONG kMarkOutstanding = 0xFFFF;

NDIS_STATUS StartMacPort(core::AdapterContext* adapter, NDIS_STATUS code, UCHAR wait);
NDIS_STATUS StopMacPort(core::AdapterContext* adapter, NDIS_STATUS code, UCHAR wait);
NDIS_STATUS ReopenBus(core::AdapterContext* adapter, NDIS_STATUS code, UCHAR wait);

}  // namespace airusb
