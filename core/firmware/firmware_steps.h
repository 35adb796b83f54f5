// The firmware load of an adapter and the resumable step sequences it is made of.
#pragma once

#include <span>

#include "core/adapter_context.h"
#include "core/firmware/firmware_block.h"

namespace core {

NDIS_STATUS LoadAdapterFirmware(AdapterContext* adapter);
// Frees both segment lists.
void FreeFirmwareSegments(AdapterContext* adapter);

// Parses, plugs and fills one image; out: its start address and segment list.
NDIS_STATUS LoadImage(AdapterContext* adapter, std::span<const UCHAR> image,
                      std::span<const UCHAR> file_name, std::span<const USHORT> production_data,
                      ULONG* start_address, FirmwareBlock** segments);

// Resumable: started with the proceed code, re-entered with the status of the operation that
// pended.
NDIS_STATUS ReadProductionData(AdapterContext* adapter, NDIS_STATUS code,
                               std::span<USHORT> destination, UCHAR wait);
// The same read over a bus whose answers arrive later: `answer` (a record from its length word, or
// the memory words read) is put where the synchronous operation puts it, then the read goes on.
NDIS_STATUS ResumeProductionData(AdapterContext* adapter, NDIS_STATUS status,
                                 std::span<const UCHAR> answer, std::span<USHORT> destination);
NDIS_STATUS DownloadStationImage(AdapterContext* adapter, NDIS_STATUS code, ULONG start_address,
                                 const FirmwareBlock* segments, UCHAR wait);

}  // namespace core
