// Run-time reconfiguration of a running MAC: the short step sequences and the plain record
// writers that information sets use to change one setting at a time. Step functions follow the
// convention of the connection sequences (core/connection/connection.h): the proceed code starts
// them, pending returns at once, any other status resumes them after the operation they started;
// StepMarker holds the finished value once they return something other than pending. Plain
// functions write one record (or issue one command) and return its status, which is pending on a
// transport that completes later.
#pragma once

#include "core/adapter_context.h"

namespace core {

enum ReconfigureMarker : USHORT {
    kMarkProductionWrite = 3,
    kMarkWriteFlash = 0x17,
    kMarkPacketFilter = 0x2D,
    kMarkSetTxRate = 0x37,
    kMarkWriteFlashDone = 0x117,
    kMarkProductionWriteDone = 0x118,
    kMarkPacketFilterDone = 0x12D,
    kMarkAddWepKeyDone = 0x130,
    kMarkRemoveWepKeyDone = 0x134,
    kMarkSetTxRateDone = 0x137,
};

// Packet filter bit that asks for every frame heard.
constexpr ULONG kFilterPromiscuous = 0x20;

// ---- step sequences ----
// Stores the mask as TxRate and rewrites both rate records with the port disabled.
NDIS_STATUS SetTxRate(AdapterContext* adapter, NDIS_STATUS status, USHORT rate_mask);
// Monitor mode and the promiscuous record from the current packet filter.
NDIS_STATUS ApplyPacketFilter(AdapterContext* adapter, NDIS_STATUS status, UCHAR wait);
// Stores `length` key bytes in `slot` (0..3) and writes the transmit key id and that key.
NDIS_STATUS AddWepKey(AdapterContext* adapter, NDIS_STATUS status, UCHAR slot, ULONG length,
                      const UCHAR* key);
// Forgets the key of `slot` (0..3), rewrites the key-presence record and the transmit key id.
NDIS_STATUS RemoveWepKey(AdapterContext* adapter, NDIS_STATUS status, UCHAR slot);
// Writes `length` bytes of production data (an even count, at most 1024) into chip memory.
NDIS_STATUS WriteProductionData(AdapterContext* adapter, NDIS_STATUS status, const UCHAR* data,
                                ULONG length);
// Programs `length` bytes (1 up to the chip's download buffer) at flash address `address`.
NDIS_STATUS WriteFlash(AdapterContext* adapter, NDIS_STATUS status, const UCHAR* data,
                       ULONG address, ULONG length);

// ---- plain writers ----
NDIS_STATUS WritePowerManagement(AdapterContext* adapter);
// The power management record's word: 1 when PSMode and the power source ask to save power.
USHORT PowerSavingWord(const AdapterContext* adapter);
NDIS_STATUS WriteRtsThreshold(AdapterContext* adapter, USHORT value);
NDIS_STATUS WriteFragThreshold(AdapterContext* adapter, USHORT value);
NDIS_STATUS WriteAuthType(AdapterContext* adapter, USHORT value);
NDIS_STATUS WriteStationAddress(AdapterContext* adapter, const UCHAR (&address)[6]);
NDIS_STATUS WriteStationName(AdapterContext* adapter, ULONG length, const UCHAR* text);
// Reads the chip's current channel; on success *channel is set. When the read pends, the
// channel is CurrentChannelRead() once it completes.
NDIS_STATUS ReadCurrentChannel(AdapterContext* adapter, UCHAR* channel);
UCHAR CurrentChannelRead(const AdapterContext* adapter);
// Accepts a channel the channel mask allows; it takes effect at the next port enable.
NDIS_STATUS SetChannel(AdapterContext* adapter, ULONG channel);
NDIS_STATUS StartScan(AdapterContext* adapter);
NDIS_STATUS RequestTallies(AdapterContext* adapter);

}  // namespace core
