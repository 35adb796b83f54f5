// The firmware fields of the AdapterContext: the production data area, the memory-variant flag, the
// segment lists kept for reloading, the station start address and the position of the resumable
// station download.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

struct FirmwareBlock;

constexpr ULONG kProductionDataBytes = 1024;
constexpr ULONG kProductionDataWords = kProductionDataBytes / 2;

struct FirmwareFields {
    UCHAR memory_variant;  // 1: the RAM works with host control values without bit 0x10
    // This start found the chip without firmware: a retry keeps loading even though a failed
    // attempt cleared LoadFirmware and left a half-loaded primary image running.
    UCHAR bare_start;
    // The adapter's production data: 16-bit items, word i holding bytes 2i (low) and 2i + 1.
    USHORT production_data[kProductionDataWords];
    FirmwareBlock* primary_segments;
    FirmwareBlock* station_segments;
    ULONG primary_start;
    ULONG station_start;
    // The station segment whose write is outstanding; null before the first write.
    const FirmwareBlock* station_cursor;
    // Bytes the production record read reported; here, not on the stack, because the read may
    // complete after the sequence has returned pending.
    USHORT production_record_bytes;
};

}  // namespace core
