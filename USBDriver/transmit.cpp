// The transmit pump and the frame builders of airusb. A frame is built in a write buffer of the
// transport (the 60-byte descriptor, security header, SNAP header, payload and security trailer)
// and leaves as one bulk transfer; the pump goes on only while the transport lets frames go, so
// a queued request is written first.
#include "USBDriver/transmit.h"

#include <cstring>

#include "core/datapath/send_queue.h"
#include "core/datapath/transmit_build.h"

namespace airusb {

using namespace core;

namespace {

using Build = BuildResult (*)(AdapterContext*, PNDIS_PACKET,
                              std::span<const UCHAR, kEthernetHeaderBytes>, ULONG, std::span<UCHAR>,
                              ULONG*);

// The write buffer and the packet's Ethernet header, or false when the builder is done already
// with `*status`.
struct Frame {
    UCHAR* buffer;
    UCHAR ethernet[kEthernetHeaderBytes];
    ULONG payload;
};

bool Begin(UsbAdapter* adapter, PNDIS_PACKET packet, Frame* frame, NDIS_STATUS* status) {
    *status = NDIS_STATUS_SUCCESS;
    UsbBusContext* bus = BusOf(adapter);
    frame->buffer = bus == nullptr ? nullptr : UsbTakeWriteBuffer(bus);
    if (frame->buffer == nullptr) return false;
    const ULONG total = CachedPacketSizes(packet).total_length;
    if (adapter->core.access_gate & kGateDataPath) {
        *status = NDIS_STATUS_FAILURE;
    } else if (total != 0 && CopyFromPacket(packet, 0, frame->ethernet) != kEthernetHeaderBytes) {
        *status = NDIS_STATUS_FAILURE;  // shorter than its own Ethernet header
    } else if (total != 0) {
        frame->payload = total - kEthernetHeaderBytes;
        return true;
    }
    UsbReturnWriteBuffer(bus, frame->buffer);
    return false;
}

NDIS_STATUS Submit(UsbAdapter* adapter, UCHAR* buffer, ULONG length) {
    // A refused write has given the buffer back.
    return UsbSubmitWrite(BusOf(adapter), buffer, length) ? NDIS_STATUS_SUCCESS
                                                          : NDIS_STATUS_FAILURE;
}

NDIS_STATUS Encrypted(UsbAdapter* adapter, PNDIS_PACKET packet, Build build) {
    Frame f{};
    NDIS_STATUS status;
    if (!Begin(adapter, packet, &f, &status)) return status;
    ULONG length = 0;
    const std::span<UCHAR> out(f.buffer, BusOf(adapter)->buffer_size);
    switch (build(&adapter->core, packet, std::span<const UCHAR, kEthernetHeaderBytes>(f.ethernet),
                  f.payload, out, &length)) {
        case BuildResult::kBuilt:
            return Submit(adapter, f.buffer, length);
        default:
            UsbReturnWriteBuffer(BusOf(adapter), f.buffer);
            return NDIS_STATUS_FAILURE;
    }
}

}  // namespace

NDIS_STATUS TransmitPlain(UsbAdapter* adapter, PNDIS_PACKET packet) {
    Frame f{};
    NDIS_STATUS status;
    if (!Begin(adapter, packet, &f, &status)) return status;
    UCHAR header[kMaxTxHeaderBytes];
    const ULONG header_bytes = BuildTransmitHeader(&adapter->core, f.ethernet, f.payload, header);
    const std::span<UCHAR> out(f.buffer, BusOf(adapter)->buffer_size);
    // The framework's largest frame fits with room to spare; a larger one is not written.
    if (header_bytes + f.payload > out.size()) {
        UsbReturnWriteBuffer(BusOf(adapter), f.buffer);
        return NDIS_STATUS_FAILURE;
    }
    std::memcpy(out.data(), header, header_bytes);
    CopyFromPacket(packet, kEthernetHeaderBytes, out.subspan(header_bytes, f.payload));
    return Submit(adapter, f.buffer, header_bytes + f.payload);
}

NDIS_STATUS TransmitWep(UsbAdapter* adapter, PNDIS_PACKET packet) {
    return Encrypted(adapter, packet, BuildWepFrame);
}

NDIS_STATUS TransmitWpa(UsbAdapter* adapter, PNDIS_PACKET packet) {
    return Encrypted(adapter, packet, BuildWpaFrame);
}

void FinishPacket(UsbAdapter* adapter, PNDIS_PACKET packet, NDIS_STATUS status) {
    NDIS_SET_PACKET_STATUS(packet, status);
    NdisAcquireSpinLock(&adapter->core.queue_lock);
    AppendPacket(&adapter->completed_tail, &adapter->completed_count, packet);
    NdisReleaseSpinLock(&adapter->core.queue_lock);
    NdisMSetTimer(&adapter->completion_timer, 0);
}

namespace {

// Nothing reaches the adapter until a reset reopens the bus: each packet fails now rather than
// pass for sent.
PNDIS_PACKET FailQueuedSends(UsbAdapter* adapter, BOOLEAN complete, BOOLEAN* refused) {
    PNDIS_PACKET last = nullptr;
    while (PNDIS_PACKET packet = DequeueSend(&adapter->core)) {
        last = packet;
        ++adapter->core.datapath.sends_discarded;
        if (!complete) {
            if (refused != nullptr) *refused = TRUE;
            break;
        }
        FinishPacket(adapter, packet, NDIS_STATUS_FAILURE);
    }
    return last;
}

}  // namespace

PNDIS_PACKET RunTransmitPump(UsbAdapter* adapter, BOOLEAN complete, BOOLEAN* refused) {
    const UsbBusContext* bus = BusOf(adapter);
    if (bus != nullptr && bus->open && bus->pipe_failed)
        return FailQueuedSends(adapter, complete, refused);
    return core::RunTransmitPump(&adapter->core, complete, refused);
}

}  // namespace airusb
