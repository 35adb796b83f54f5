/*
 * Keeps a packet's buffers as a linked list with head and tail, and caches its page, byte and
 * buffer totals. Chaining a buffer marks the totals stale, and NdisQueryPacket walks the list
 * again when it finds them so. Code that alters a buffer's length or links directly must clear
 * ValidCounts or recalculate, or the next query returns old totals.
 */
#include "platform/ndis/ndis_packet.h"

UINT NdisBufferPageCount(const NDIS_BUFFER* buffer) {
    if (buffer->ByteCount == 0) return 1;
    // The position within the first page counts too: 200 bytes starting at 4000 give (4000 + 200 +
    // 4095) / 4096 = 2 pages, though they would fit in one.
    const auto va = reinterpret_cast<ULONG_PTR>(buffer->StartVa) + buffer->ByteOffset;
    return static_cast<UINT>(((va % 4096) + buffer->ByteCount + 4095) / 4096);
}

VOID NdisRecalculatePacketCounts(PNDIS_PACKET Packet) {
    UINT physical = 0;
    UINT total = 0;
    UINT count = 0;
    for (NDIS_BUFFER* b = Packet->Private.Head; b != nullptr; b = b->Next) {
        physical += NdisBufferPageCount(b);
        total += b->ByteCount;
        ++count;
    }
    Packet->Private.PhysicalCount = physical;
    Packet->Private.TotalLength = total;
    Packet->Private.Count = count;
    Packet->Private.ValidCounts = TRUE;
}

VOID NdisChainBufferAtBack(PNDIS_PACKET Packet, PNDIS_BUFFER Buffer) {
    // Cuts any old link, so a buffer is added alone, without those that followed it.
    Buffer->Next = nullptr;
    if (Packet->Private.Tail != nullptr) {
        Packet->Private.Tail->Next = Buffer;
    } else {
        Packet->Private.Head = Buffer;
    }
    Packet->Private.Tail = Buffer;
    Packet->Private.ValidCounts = FALSE;
}

VOID NdisQueryPacket(PNDIS_PACKET Packet, PUINT PhysicalBufferCount, PUINT BufferCount,
                     PNDIS_BUFFER* FirstBuffer, PUINT TotalPacketLength) {
    if (!Packet->Private.ValidCounts) NdisRecalculatePacketCounts(Packet);
    if (PhysicalBufferCount != nullptr) *PhysicalBufferCount = Packet->Private.PhysicalCount;
    if (BufferCount != nullptr) *BufferCount = Packet->Private.Count;
    if (FirstBuffer != nullptr) *FirstBuffer = Packet->Private.Head;
    if (TotalPacketLength != nullptr) *TotalPacketLength = Packet->Private.TotalLength;
}

VOID NdisQueryBuffer(PNDIS_BUFFER Buffer, PVOID* VirtualAddress, PUINT Length) {
    if (VirtualAddress != nullptr)
        *VirtualAddress = static_cast<UCHAR*>(Buffer->StartVa) + Buffer->ByteOffset;
    if (Length != nullptr) *Length = Buffer->ByteCount;
}

VOID NdisQueryBufferOffset(PNDIS_BUFFER Buffer, PUINT Offset, PUINT Length) {
    if (Offset != nullptr) *Offset = Buffer->ByteOffset;
    if (Length != nullptr) *Length = Buffer->ByteCount;
}

VOID NdisGetNextBuffer(PNDIS_BUFFER CurrentBuffer, PNDIS_BUFFER* NextBuffer) {
    *NextBuffer = CurrentBuffer->Next;
}
