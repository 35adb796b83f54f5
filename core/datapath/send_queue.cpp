#include "core/datapath/send_queue.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

// Reserved area layout: the queue link, then the size cache packed into what is left of the
// framework's two pointers: a 16-bit total, an 8-bit buffer count and an 8-bit page count. A page
// count of 0 means no cache (a packet with a buffer spans a page at least); a packet whose sizes
// do not fit is measured each time.
constexpr std::size_t kLinkAt = 0;
constexpr std::size_t kTotalAt = sizeof(PNDIS_PACKET);
constexpr std::size_t kBuffersAt = kTotalAt + 2;
constexpr std::size_t kPagesAt = kBuffersAt + 1;
static_assert(kPagesAt < sizeof(NDIS_PACKET::MiniportReserved));

std::span<UCHAR> Reserved(PNDIS_PACKET packet) {
    return std::span<UCHAR>(packet->MiniportReserved);
}

PNDIS_PACKET LinkOf(PNDIS_PACKET packet) {
    PNDIS_PACKET next = nullptr;
    std::memcpy(&next, packet->MiniportReserved + kLinkAt, sizeof next);
    return next;
}

void SetLink(PNDIS_PACKET packet, PNDIS_PACKET next) {
    std::memcpy(packet->MiniportReserved + kLinkAt, &next, sizeof next);
}

}  // namespace

PacketSizes CachedPacketSizes(PNDIS_PACKET packet) {
    std::span<UCHAR> r = Reserved(packet);
    if (r[kPagesAt] != 0) return {le::Get16(r, kTotalAt), r[kBuffersAt], r[kPagesAt]};
    PacketSizes sizes{};
    UINT physical = 0, count = 0, total = 0;
    PNDIS_BUFFER buffer = nullptr;
    NdisQueryPacket(packet, &physical, &count, &buffer, &total);
    for (PNDIS_BUFFER next = buffer; next != nullptr;) {
        buffer = next;
        NdisGetNextBuffer(buffer, &next);  // a statement where the framework has a macro
        ++sizes.buffer_count;
        sizes.total_length += buffer->ByteCount;
        sizes.page_count += NDIS_BUFFER_TO_SPAN_PAGES(buffer);
    }
    // Every buffer spans a page at least, so a page count that fits holds the buffer count too.
    if (sizes.total_length <= 0xFFFF && sizes.page_count <= 0xFF) {
        le::Write16(r, kTotalAt, static_cast<USHORT>(sizes.total_length));
        r[kBuffersAt] = static_cast<UCHAR>(sizes.buffer_count);
        r[kPagesAt] = static_cast<UCHAR>(sizes.page_count);
    }
    return sizes;
}

// The tail's link is the head. With A and B queued and tail B, appending C gives C the link to A,
// then B the link to C.
void AppendPacket(PNDIS_PACKET* tail, ULONG* count, PNDIS_PACKET packet) {
    if (*tail == nullptr) {
        SetLink(packet, packet);
    } else {
        // The head must be read from the old tail before the next line overwrites that link.
        SetLink(packet, LinkOf(*tail));
        SetLink(*tail, packet);
    }
    *tail = packet;
    ++*count;
}

PNDIS_PACKET TakePacket(PNDIS_PACKET* tail, ULONG* count) {
    PNDIS_PACKET head = nullptr;
    if (*tail != nullptr) {
        head = LinkOf(*tail);
        // A head that is also the tail was the last packet, so the queue becomes empty.
        if (head == *tail) {
            *tail = nullptr;
        } else {
            SetLink(*tail, LinkOf(head));
        }
        SetLink(head, nullptr);
        --*count;
    }
    return head;
}

void EnqueueSend(AdapterContext* adapter, PNDIS_PACKET packet) {
    DataPathFields& d = adapter->datapath;
    // The reserved area comes as the framework left it: the size cache starts invalid.
    Reserved(packet)[kPagesAt] = 0;
    NdisAcquireSpinLock(&adapter->queue_lock);
    AppendPacket(&d.send_tail, &d.send_count, packet);
    NdisReleaseSpinLock(&adapter->queue_lock);
}

PNDIS_PACKET DequeueSend(AdapterContext* adapter) {
    DataPathFields& d = adapter->datapath;
    NdisAcquireSpinLock(&adapter->queue_lock);
    PNDIS_PACKET head = TakePacket(&d.send_tail, &d.send_count);
    NdisReleaseSpinLock(&adapter->queue_lock);
    return head;
}

void CompletePacket(AdapterContext* adapter, PNDIS_PACKET packet, NDIS_STATUS status) {
    NDIS_SET_PACKET_STATUS(packet, status);
    NdisMSendComplete(adapter->adapter_handle, packet, status);
}

// The lock is released before each completion, and packets queued meanwhile are completed too,
// since only an empty queue ends the loop.
void CompleteAllSends(AdapterContext* adapter, NDIS_STATUS status) {
    while (PNDIS_PACKET packet = DequeueSend(adapter)) {
        ++adapter->datapath.sends_discarded;
        CompletePacket(adapter, packet, status);
    }
}

ULONG CopyFromPacket(PNDIS_PACKET packet, ULONG offset, std::span<UCHAR> out) {
    UINT physical = 0, count = 0, total = 0;
    PNDIS_BUFFER buffer = nullptr;
    NdisQueryPacket(packet, &physical, &count, &buffer, &total);
    ULONG copied = 0;
    for (PNDIS_BUFFER next = buffer; next != nullptr && copied < out.size();) {
        buffer = next;
        NdisGetNextBuffer(buffer, &next);  // a statement where the framework has a macro
        PVOID va = nullptr;
        UINT length = 0;
        NdisQueryBuffer(buffer, &va, &length);
        if (offset >= length) {
            offset -= length;
            continue;
        }
        const ULONG n =
            static_cast<ULONG>(std::min<std::size_t>(length - offset, out.size() - copied));
        std::memcpy(out.data() + copied, static_cast<const UCHAR*>(va) + offset, n);
        copied += n;
        offset = 0;
    }
    return copied;
}

void CountTraffic(TrafficCounters& counters, const UCHAR* destination, ULONG bytes) {
    // 0xFF also has the group bit set, so broadcast has to be tested first.
    const UCHAR cls = destination[0] == 0xFF ? kBroadcast
                      : (destination[0] & 1) ? kMulticast
                                             : kDirected;
    ++counters.frames;
    counters.bytes += bytes;
    ++counters.class_frames[cls];
    counters.class_bytes[cls] += bytes;
}

}  // namespace core
