// Framework packets: a chain of buffers (address, offset, length), a driver-reserved area and an
// out-of-band block with the packet's status.
#pragma once

#include "platform/ndis/ndis_types.h"

struct NDIS_BUFFER {
    NDIS_BUFFER* Next;
    PVOID StartVa;    // start of the memory the buffer describes
    UINT ByteOffset;  // offset of the data from StartVa
    UINT ByteCount;   // bytes of data
};
using PNDIS_BUFFER = NDIS_BUFFER*;

struct NDIS_PACKET_OOB_DATA {
    ULONGLONG TimeToSend;
    ULONGLONG TimeSent;
    UINT HeaderSize;
    UINT SizeMediaSpecificInfo;
    PVOID MediaSpecificInformation;
    NDIS_STATUS Status;
};

struct NDIS_PACKET_PRIVATE {
    UINT PhysicalCount;
    UINT TotalLength;
    PNDIS_BUFFER Head;
    PNDIS_BUFFER Tail;
    NDIS_HANDLE Pool;
    UINT Count;
    ULONG Flags;
    BOOLEAN ValidCounts;
};

// As the framework gives it: two pointers' worth.
constexpr std::size_t kMiniportReservedBytes = 2 * sizeof(PVOID);

struct NDIS_PACKET {
    NDIS_PACKET_PRIVATE Private;
    // Driver-owned while the driver holds the packet: room for a queue link and a per-packet cache.
    alignas(8) UCHAR MiniportReserved[kMiniportReservedBytes];
    NDIS_PACKET_OOB_DATA Oob;
};
using PNDIS_PACKET = NDIS_PACKET*;

inline void NDIS_SET_PACKET_STATUS(PNDIS_PACKET packet, NDIS_STATUS status) {
    packet->Oob.Status = status;
}
inline NDIS_STATUS NDIS_GET_PACKET_STATUS(PNDIS_PACKET packet) {
    return packet->Oob.Status;
}
inline void NDIS_SET_PACKET_HEADER_SIZE(PNDIS_PACKET packet, UINT size) {
    packet->Oob.HeaderSize = size;
}

// Counts pages as the framework does: a buffer of length 0 spans one page.
UINT NdisBufferPageCount(const NDIS_BUFFER* buffer);
inline ULONG NTAPI NDIS_BUFFER_TO_SPAN_PAGES(PNDIS_BUFFER Buffer) {
    return NdisBufferPageCount(Buffer);
}

VOID NdisQueryPacket(PNDIS_PACKET Packet, PUINT PhysicalBufferCount, PUINT BufferCount,
                     PNDIS_BUFFER* FirstBuffer, PUINT TotalPacketLength);
VOID NdisQueryBuffer(PNDIS_BUFFER Buffer, PVOID* VirtualAddress, PUINT Length);
VOID NdisQueryBufferOffset(PNDIS_BUFFER Buffer, PUINT Offset, PUINT Length);
VOID NdisGetNextBuffer(PNDIS_BUFFER CurrentBuffer, PNDIS_BUFFER* NextBuffer);
VOID NdisChainBufferAtBack(PNDIS_PACKET Packet, PNDIS_BUFFER Buffer);
VOID NdisRecalculatePacketCounts(PNDIS_PACKET Packet);
