#include "core/datapath/receive.h"

#include <algorithm>
#include <cstring>

#include "core/datapath/send_queue.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr USHORT kStatusBad = 0x0001;
constexpr USHORT kStatusRfc1042 = 0x2000;
constexpr USHORT kStatusTunnel = 0x4000;
constexpr UCHAR kToDs = 0x01;
constexpr UCHAR kFromDs = 0x02;
constexpr UCHAR kProtected = 0x40;

constexpr ULONG kFilterDirected = 0x01;
constexpr ULONG kFilterMulticast = 0x02;
constexpr ULONG kFilterAllMulticast = 0x04;
constexpr ULONG kFilterBroadcast = 0x08;
constexpr ULONG kFilterPromiscuous = 0x20;

bool TunnelType(USHORT type) {
    return type == 0x8137 || type == 0x80F3;
}

}  // namespace

BOOLEAN AcceptByPacketFilter(const AdapterContext* adapter, const UCHAR* destination) {
    const DataPathFields& d = adapter->datapath;
    const ULONG filter = d.packet_filter;
    if (adapter->media_disconnected) return FALSE;
    if (filter & kFilterPromiscuous) return TRUE;
    if ((destination[0] & 1) == 0) {
        return (filter & kFilterDirected) &&
               std::memcmp(destination, adapter->connection.current_address, 6) == 0;
    }
    if (destination[0] == 0xFF) return (filter & kFilterBroadcast) ? TRUE : FALSE;
    if (filter & kFilterAllMulticast) return TRUE;
    if ((filter & kFilterMulticast) == 0) return FALSE;
    const ULONG count = std::min(d.multicast_count, kMulticastListSize);
    for (ULONG i = 0; i < count; ++i) {
        if (std::memcmp(destination, d.multicast[i], 6) == 0) return TRUE;
    }
    return FALSE;
}

BOOLEAN ProcessReceivedFrame(AdapterContext* adapter, UCHAR* frame, ULONG total_length) {
    DataPathFields& d = adapter->datapath;
    if (total_length < kRxHeaderBytes) return TRUE;
    const std::span<UCHAR> f(frame, total_length);
    const UCHAR type = f[14];
    const UCHAR flags = f[15];
    const bool data = (type & 0x0C) == 0x08;
    if ((adapter->access_gate & kGateDataPath) && data && !adapter->monitor_mode) {
        ++d.receive_discards;
        return TRUE;
    }
    const USHORT status = le::Get16(f, 0);
    if (status & kStatusBad) return TRUE;
    if (!data) {
        ProcessManagementFrame(adapter, f);
        return TRUE;
    }
    const ULONG body_length = le::Get16(f, 44);
    if ((flags & (kToDs | kFromDs)) == (kToDs | kFromDs) ||
        total_length < kRxHeaderBytes + body_length)
        return TRUE;

    // Software decryption is not in this build: frames are taken as the chip delivered them.
    ULONG payload_at = kRxHeaderBytes;
    ULONG payload_length = body_length;
    bool stripped = false;
    USHORT ether_type = 0;
    if (payload_length >= 8 && (status & (kStatusRfc1042 | kStatusTunnel)) != 0) {
        ether_type = static_cast<USHORT>(f[payload_at + 6] << 8 | f[payload_at + 7]);
        if ((status & kStatusTunnel) || !TunnelType(ether_type)) {
            payload_at += 8;
            payload_length -= 8;
            stripped = true;
        }
    }
    // The Ethernet header goes in front of the payload, over the end of the receive header.
    UCHAR* header = frame + payload_at - kEthernetHeaderBytesRx;
    UCHAR ethernet[kEthernetHeaderBytesRx];
    std::memcpy(ethernet, frame + 46, 12);
    const USHORT length_field = stripped ? ether_type : static_cast<USHORT>(payload_length);
    ethernet[12] = static_cast<UCHAR>(length_field >> 8);
    ethernet[13] = static_cast<UCHAR>(length_field);
    std::memcpy(header, ethernet, kEthernetHeaderBytesRx);
    if (flags & kProtected) d.protected_frame_seen = 1;

    if (!AcceptByPacketFilter(adapter, header)) {
        ++d.receive_discards;
        return TRUE;
    }
    d.indicated_payload = frame + payload_at;
    d.indicated_length = payload_length;
    CountTraffic(d.received, header, payload_length + kEthernetHeaderBytesRx);
    PETH_FILTER filter = NdisMiniportEthFilter(adapter->adapter_handle);
    EthFilterDprIndicateReceive(filter, adapter, header, header, kEthernetHeaderBytesRx,
                                frame + payload_at, payload_length, payload_length);
    EthFilterDprIndicateReceiveComplete(filter);
    // The indication has returned: nothing refers to the buffer any more.
    d.indicated_payload = nullptr;
    d.indicated_length = 0;
    if (adapter->params.port_type == 3) {
        adapter->link_loss_countdown = -1;
        adapter->link_state = 1;
        if (adapter->media_disconnected) {
            adapter->media_disconnected = 0;
            NdisMIndicateStatus(adapter->adapter_handle, NDIS_STATUS_MEDIA_CONNECT, nullptr, 0);
            NdisMIndicateStatusComplete(adapter->adapter_handle);
        }
    }
    return TRUE;
}

NDIS_STATUS TransferIndicated(AdapterContext* adapter, PNDIS_PACKET packet, ULONG offset,
                              ULONG count, PUINT transferred) {
    *transferred = 0;
    if (count == 0) return NDIS_STATUS_SUCCESS;
    const DataPathFields& d = adapter->datapath;
    if (d.indicated_payload == nullptr || offset > d.indicated_length ||
        count > d.indicated_length - offset) {
        return NDIS_STATUS_FAILURE;
    }
    UINT physical = 0, buffers = 0, total = 0;
    PNDIS_BUFFER buffer = nullptr;
    NdisQueryPacket(packet, &physical, &buffers, &buffer, &total);
    ULONG done = 0;
    for (; buffer != nullptr && done < count; NdisGetNextBuffer(buffer, &buffer)) {
        auto* to = static_cast<UCHAR*>(MmMapLockedPages(buffer, KernelMode));
        const ULONG n = std::min<ULONG>(buffer->ByteCount, count - done);
        if (to == nullptr || n == 0) continue;
        std::memcpy(to, d.indicated_payload + offset + done, n);
        done += n;
    }
    *transferred = done;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace core
