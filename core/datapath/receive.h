// The receive path: a frame with the chip's 60-byte receive header is sorted, turned back into an
// Ethernet frame, filtered and indicated; management frames feed the BSS list.
#pragma once

#include <span>

#include "core/adapter_context.h"
#include "core/datapath/receive_descriptor.h"

namespace core {

constexpr ULONG kEthernetHeaderBytesRx = 14;

// Sorts, filters and indicates the frame in `frame` (descriptor and body, `total_length` bytes)
// and says what becomes of that buffer.
ReceiveBufferFate ProcessReceivedFrame(AdapterContext* adapter, UCHAR* frame, ULONG total_length);
BOOLEAN AcceptByPacketFilter(const AdapterContext* adapter, const UCHAR* destination);
// Copies the last indication's payload from `offset` into the packet's buffers.
NDIS_STATUS TransferIndicated(AdapterContext* adapter, PNDIS_PACKET packet, ULONG offset,
                              ULONG count, PUINT transferred);

// Indicates a frame whose Ethernet header is `header` and whose payload starts at `payload_at`;
// in monitor mode first (or only) as a raw frame. With `complete` FALSE the caller tells the
// framework once that its batch of indications is complete.
void IndicateReceive(AdapterContext* adapter, std::span<UCHAR> frame, UCHAR* header,
                     ULONG payload_at, ULONG payload_length, BOOLEAN complete = TRUE);

}  // namespace core
