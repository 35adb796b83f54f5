#include "core/datapath/receive.h"

#include <algorithm>
#include <cstring>

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/media_status.h"
#include "core/crypto/crypto_fields.h"
#include "core/datapath/management_frame.h"
#include "core/datapath/receive_decrypt.h"
#include "core/datapath/receive_descriptor.h"
#include "core/datapath/send_queue.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

using namespace rx;

constexpr ULONG kFilterDirected = 0x01;
constexpr ULONG kFilterMulticast = 0x02;
constexpr ULONG kFilterAllMulticast = 0x04;
constexpr ULONG kFilterBroadcast = 0x08;
constexpr ULONG kFilterPromiscuous = 0x20;

// Types that keep their RFC 1042 header: the payload stays whole and the Ethernet header gets a
// length instead of the type.
bool TunnelType(USHORT type) {
    return type == 0x8137 || type == 0x80F3;
}

// The MonitorModeFlags bit that lets a frame of this type/subtype byte be indicated raw; -1: any
// other frame is indicated.
int MonitorFilterBit(UCHAR type) {
    switch (type) {
        case 0x00:
            return 0;
        case 0x10:
            return 1;
        case 0x20:
            return 2;
        case 0x30:
            return 3;
        case 0xA0:
            return 4;
        case 0xB0:
            return 5;
        case 0xC0:
            return 6;
        case 0xA4:
            return 7;
        case 0x40:
            return 8;
        case 0x50:
            return 9;
        case 0x90:
            return 10;
        case 0x58:
        case 0x68:
        case 0x78:
        case 0xE4:
        case 0xF4:
            return 11;
        case 0xB4:
            return 12;
        case 0xC4:
            return 13;
        case 0xD4:
            return 14;
        case 0x08:
        case 0x18:
        case 0x28:
        case 0x38:
            return 15;
        case 0x80:
            return 16;
        default:
            return -1;
    }
}

}  // namespace

// The order of the tests matters: a disconnected medium refuses even promiscuous reception, and
// the 0xFF test must come before the multicast ones, since such an address has the group bit set
// as well.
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

namespace {

// Strips the SNAP header at the payload start when it carries a type; returns that type, or 0
// when the payload is kept as it is (the caller then uses a length).
USHORT StripSnap(const UCHAR* payload, ULONG* at, ULONG* length) {
    static constexpr UCHAR kRfc1042[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
    static constexpr UCHAR kTunnel[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8};
    if (*length < 8) return 0;
    const USHORT type = static_cast<USHORT>(payload[6] << 8 | payload[7]);
    const bool tunnel = std::memcmp(payload, kTunnel, 6) == 0;
    // A tunnel prefix is stripped whatever the type, an RFC 1042 prefix only when TunnelType
    // denies it. AA AA 03 00 00 00 08 00 gives 0x0800 and moves the start by 8; the same prefix
    // with 81 37 is left alone.
    if (!tunnel && (std::memcmp(payload, kRfc1042, 6) != 0 || TunnelType(type))) return 0;
    *at += 8;
    *length -= 8;
    return type;
}

}  // namespace

ReceiveBufferFate ProcessReceivedFrame(AdapterContext* adapter, UCHAR* frame, ULONG total_length) {
    DataPathFields& d = adapter->datapath;
    // While countermeasures are pending or running nothing received is taken.
    const UCHAR mic_state = adapter->crypto.mic_failure_state;
    if (mic_state == kMicGrace || mic_state == kMicCountermeasures) {
        ++d.receive_discards;
        return ReceiveBufferFate::kReturnNow;
    }
    if (total_length < kReceiveHeaderBytes) return ReceiveBufferFate::kReturnNow;
    const std::span<UCHAR> f(frame, total_length);
    const UCHAR type = f[kFrameType];
    const UCHAR flags = f[kFrameFlags];
    const bool data = (type & 0x0C) == 0x08;
    const bool monitor = adapter->monitor_mode != 0;
    if ((adapter->access_gate & kGateDataPath) && data && !monitor) {
        ++d.receive_discards;
        return ReceiveBufferFate::kReturnNow;
    }
    const USHORT status = le::Get16(f, kStatus);
    if (status & kStatusBad) return ReceiveBufferFate::kReturnNow;
    if (!data) {
        ProcessManagementFrame(adapter, f);
        if (!monitor) return ReceiveBufferFate::kReturnNow;
    }
    const ULONG body_length = le::Get16(f, kDataLength);
    if ((flags & (kToDs | kFromDs)) == (kToDs | kFromDs) ||
        total_length < kReceiveHeaderBytes + body_length)
        return ReceiveBufferFate::kReturnNow;

    // The frame whose payload is indicated: this one, or a reassembled one held apart.
    std::span<UCHAR> source = f;
    ULONG payload_at = kReceiveHeaderBytes;
    ULONG payload_length = body_length;
    bool stripped = false;
    USHORT ether_type = 0;
    bool decrypted = false;
    if (adapter->params.DecryptInDriver && data) {
        if (flags & kProtected) {
            Plaintext plain{};
            switch (DecryptReceived(adapter, f.first(kReceiveHeaderBytes + body_length), &plain)) {
                case Decrypted::kDropped:
                    return ReceiveBufferFate::kReturnNow;
                case Decrypted::kHeld:
                    return ReceiveBufferFate::kKept;
                case Decrypted::kDeliver:
                    break;
            }
            source = std::span<UCHAR>(plain.frame, plain.size);
            payload_length = plain.payload_length;
            decrypted = true;
            ether_type = StripSnap(source.data() + payload_at, &payload_at, &payload_length);
            stripped = payload_at != kReceiveHeaderBytes;
        } else if (adapter->params.exclude_unencrypted != 0 && !monitor) {
            // Unprotected frames are refused, except EAPOL before there is a pairwise key.
            const bool eapol = body_length >= 8 && f[kReceiveHeaderBytes + 6] == 0x88 &&
                               f[kReceiveHeaderBytes + 7] == 0x8E;
            if (!eapol || adapter->crypto.key_slots[kPairwiseSlot].key.KeyLength != 0)
                return ReceiveBufferFate::kReturnNow;
        }
    }
    if (!decrypted && payload_length >= 8 && (status & (kStatusRfc1042 | kStatusTunnel)) != 0) {
        ether_type = static_cast<USHORT>(f[payload_at + 6] << 8 | f[payload_at + 7]);
        if ((status & kStatusTunnel) || !TunnelType(ether_type)) {
            payload_at += 8;
            payload_length -= 8;
            stripped = true;
        }
    }
    // The Ethernet header is built apart, so the receive header stays as received for a raw
    // indication.
    UCHAR header[kEthernetHeaderBytesRx];
    if (monitor) {
        std::memcpy(header, frame + kAddress1, 6);
        std::memcpy(header + 6, frame + ((flags & kFromDs) ? kAddress3 : kAddress2), 6);
    } else {
        std::memcpy(header, frame + kEthernetDestination, 12);
    }
    const USHORT length_field = stripped ? ether_type : static_cast<USHORT>(payload_length);
    header[12] = static_cast<UCHAR>(length_field >> 8);
    header[13] = static_cast<UCHAR>(length_field);
    // The connection's one flag, which the queries answer from and key writes clear.
    if (flags & kProtected) adapter->connection.encryption_seen = 1;

    const bool held = source.data() != frame;
    if (!AcceptByPacketFilter(adapter, header)) {
        ++d.receive_discards;
        if (held) ReturnHeldBuffer(adapter, source.data());
        return ReceiveBufferFate::kReturnNow;
    }
    // Where indications wait for a timer (airusb), the frame stays in its buffer, its Ethernet
    // header rebuilt just before the payload, and the buffer goes with it.
    ReceiveBufferFate deferred = ReceiveBufferFate::kReturnNow;
    if (adapter->bus_ops->defer_indication != nullptr) {
        UCHAR* rebuilt = source.data() + payload_at - kEthernetHeaderBytesRx;
        std::memcpy(rebuilt, header, kEthernetHeaderBytesRx);
        deferred = adapter->bus_ops->defer_indication(adapter, source.data(), rebuilt,
                                                      kEthernetHeaderBytesRx + payload_length);
    } else {
        IndicateReceive(adapter, source, header, payload_at, payload_length);
    }
    if (held && deferred != ReceiveBufferFate::kKept) ReturnHeldBuffer(adapter, source.data());
    if (adapter->params.port_type == kPortAdhocWithoutBeacons) {
        adapter->link_loss_countdown = -1;
        adapter->link_state = kLinkAssociated;
        if (adapter->media_disconnected) {
            adapter->media_disconnected = 0;
            IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_CONNECT);
        }
    }
    // A deferred reassembly keeps the held buffer; the last fragment's own buffer goes back.
    return held ? ReceiveBufferFate::kReturnNow : deferred;
}

void IndicateReceive(AdapterContext* adapter, std::span<UCHAR> frame, UCHAR* header,
                     ULONG payload_at, ULONG payload_length, BOOLEAN complete) {
    DataPathFields& d = adapter->datapath;
    const UCHAR type = frame[kFrameType];
    const bool data = (type & 0x0C) == 0x08;
    PETH_FILTER filter = NdisMiniportEthFilter(adapter->adapter_handle);
    if (adapter->monitor_mode) {
        const int bit = MonitorFilterBit(type);
        if (bit >= 0 && (adapter->params.MonitorModeFlags & (1u << bit)) == 0) return;
        UCHAR raw[kEthernetHeaderBytesRx] = {0x80, 0x21, 0x10, 0x00, 0x00, 0xFF, 0x80,
                                             type, 0x10, 0x00, 0x00, 0x00, 0x82, 0x11};
        const ULONG raw_length = data ? kReceiveHeaderBytes : static_cast<ULONG>(frame.size());
        d.indicated_payload = frame.data();
        d.indicated_length = raw_length;
        EthFilterDprIndicateReceive(filter, adapter, reinterpret_cast<PCHAR>(raw), raw,
                                    kEthernetHeaderBytesRx, frame.data(), raw_length, raw_length);
        if (complete) EthFilterDprIndicateReceiveComplete(filter);
        if (!data) {
            CountTraffic(d.received, header, payload_length + kEthernetHeaderBytesRx);
            d.indicated_payload = nullptr;
            d.indicated_length = 0;
            return;
        }
    }
    d.indicated_payload = frame.data() + payload_at;
    d.indicated_length = payload_length;
    CountTraffic(d.received, header, payload_length + kEthernetHeaderBytesRx);
    EthFilterDprIndicateReceive(filter, adapter, reinterpret_cast<PCHAR>(header), header,
                                kEthernetHeaderBytesRx, frame.data() + payload_at, payload_length,
                                payload_length);
    if (complete) EthFilterDprIndicateReceiveComplete(filter);
    // The indication has returned and the buffer goes back to the pool: nothing may refer to it.
    d.indicated_payload = nullptr;
    d.indicated_length = 0;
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
    for (PNDIS_BUFFER next = buffer; next != nullptr && done < count;) {
        buffer = next;
        NdisGetNextBuffer(buffer, &next);  // a statement where the framework has a macro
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
