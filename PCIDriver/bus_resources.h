// Finding, claiming and releasing an adapter's bus resources.
#pragma once

#include "PCIDriver/bus_context.h"

namespace airpci {

BusContext* DiscoverBusResources(NDIS_HANDLE configuration, core::AdapterContext* adapter,
                                 USHORT frame_buffer_size, USHORT receive_count,
                                 USHORT transmit_count);
BOOLEAN ClaimBusResources(core::AdapterContext* adapter);
void ReleaseBusResources(BusContext* bus);
void FreeBusContext(BusContext* bus);

}  // namespace airpci
