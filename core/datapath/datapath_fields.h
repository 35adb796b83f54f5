// The frame data path's fields of the AdapterContext: the send queue, the transmit and receive
// statistics, the packet filter and the record of the last receive indication.
#pragma once

#include "core/crypto/crypto_fields.h"
#include "platform/ndis/ndis.h"

namespace core {

struct AdapterContext;

constexpr ULONG kMulticastListSize = 32;

// Destination classes of the statistics: by the first destination byte.
enum DestinationClass : UCHAR { kDirected = 0, kMulticast = 1, kBroadcast = 2 };

struct TrafficCounters {
    ULONGLONG frames;
    ULONGLONG bytes;
    ULONGLONG class_frames[3];
    ULONGLONG class_bytes[3];
};

// Fragments decrypted by the driver are gathered in the receive buffer of the first one.
constexpr ULONG kReassemblyRoom = 2316;  // the buffer's frame area less the receive header

struct Reassembly {
    UCHAR in_progress;
    UCHAR* held;           // receive buffer of the first fragment (header + room)
    ULONG write_position;  // plaintext bytes so far, from the body start
    ULONG payload_length;
    USHORT sequence_control;  // of the last fragment taken
    UCHAR transmitter[6];
    TkipReceiveState state;  // the train's TKIP counters, kept once its MIC passes
};

struct DataPathFields {
    // Send queue, under the queue lock: circular list through the packets' reserved areas.
    PNDIS_PACKET send_tail;
    ULONG send_count;

    TrafficCounters transmitted;
    ULONG sends_discarded;
    ULONG transmit_failures;

    TrafficCounters received;
    ULONG receive_discards;

    // Packet filter, lookahead and multicast list as the framework set them.
    ULONG packet_filter;
    ULONG lookahead;
    ULONG multicast_count;
    UCHAR multicast[kMulticastListSize][6];

    // The last indication, for transfer-data: the payload and its length.
    const UCHAR* indicated_payload;
    ULONG indicated_length;

    Reassembly reassembly;
};

}  // namespace core
