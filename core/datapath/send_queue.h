// The send queue, the per-packet size cache, send completion and the transmit statistics; shared
// by both drivers' transmit pumps.
#pragma once

#include "core/adapter_context.h"

namespace core {

struct PacketSizes {
    ULONG total_length;
    ULONG buffer_count;
    ULONG page_count;
};

// Computed on first use and kept in the packet's reserved area.
PacketSizes CachedPacketSizes(PNDIS_PACKET packet);

// A circular queue of packets linked through their reserved areas, known by its tail; a packet is
// in one queue at a time. The caller holds the queue's lock.
void AppendPacket(PNDIS_PACKET* tail, ULONG* count, PNDIS_PACKET packet);
PNDIS_PACKET TakePacket(PNDIS_PACKET* tail, ULONG* count);

void EnqueueSend(AdapterContext* adapter, PNDIS_PACKET packet);
PNDIS_PACKET DequeueSend(AdapterContext* adapter);

void CompletePacket(AdapterContext* adapter, PNDIS_PACKET packet, NDIS_STATUS status);
// Every queued packet completed with `status` and counted as discarded.
void CompleteAllSends(AdapterContext* adapter, NDIS_STATUS status);

// Copies up to `out.size()` bytes of the packet from byte `offset`; returns the bytes copied.
ULONG CopyFromPacket(PNDIS_PACKET packet, ULONG offset, std::span<UCHAR> out);

void CountTraffic(TrafficCounters& counters, const UCHAR* destination, ULONG bytes);

}  // namespace core
