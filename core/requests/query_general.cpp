// Answers to the general, 802.3 and power-management queries.
#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/step_sequence.h"
#include "core/datapath/send_queue.h"
#include "core/requests/oids.h"
#include "core/requests/query_answers.h"
#include "core/requests/supported_oids.h"
#include "platform/kernel/le_bytes.h"

namespace core {
namespace {

constexpr ULONG kMaximumLookahead = 1500;
constexpr ULONG kBufferSpace = 8192;
constexpr ULONG kBlockSize = 1514;
constexpr USHORT kDriverVersion = 0x0400;
constexpr ULONG kMacOptions = 15;  // copy-lookahead, receive-serialised, transfers-not-pend,
                                   // no-loopback
constexpr ULONG kVendorDriverVersion = 0x00080002;

// The twelve frame counters in answer order: directed, multicast, broadcast bytes and frames,
// transmit then receive.
ULONGLONG FrameCounter(const AdapterContext* adapter, ULONG index) {
    const TrafficCounters& t =
        index < 6 ? adapter->datapath.transmitted : adapter->datapath.received;
    const ULONG within = index % 6;
    const ULONG cls = within / 2;
    return within % 2 == 0 ? t.class_bytes[cls] : t.class_frames[cls];
}

// A driver frame counter. airusb answers all 64 bits when the buffer takes 8 bytes and the low
// half when it takes 4 to 7 (as an NDIS 5.1 framework asks); airpci answers the low half.
void AnswerFrameCounter(const AdapterContext* adapter, ULONGLONG value, QueryAnswer& answer) {
    const ULONG length = adapter->request.length;
    if (!adapter->bus_ops->ndis51 || (length >= 4 && length < 8)) {
        answer.Set32(static_cast<ULONG>(value));
    } else if (length >= 8) {
        le::Write32(answer.value, 0, static_cast<ULONG>(value));
        le::Write32(answer.value, 4, static_cast<ULONG>(value >> 32));
        answer.size = 8;
    } else {
        answer.TooShort(8);
    }
}

}  // namespace

// Tests the fastest rate first, so a mask of 0x0F gives 110000, which is 11 Mbit/s. A mask with
// none of the three bits falls back to 1 Mbit/s.
ULONG LinkSpeedOfRateMask(USHORT mask) {
    if (mask & 0x08) return 110000;
    if (mask & 0x04) return 55000;
    if (mask & 0x02) return 20000;
    return 10000;
}

BOOLEAN AnswerGeneralQuery(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer) {
    const ULONG* tally = adapter->connection.tallies;
    const ConnectionFields& c = adapter->connection;
    if (oid >= OID_GEN_DIRECTED_BYTES_XMIT && oid <= OID_GEN_BROADCAST_FRAMES_RCV) {
        AnswerFrameCounter(adapter, FrameCounter(adapter, oid - OID_GEN_DIRECTED_BYTES_XMIT),
                           answer);
        return TRUE;
    }
    switch (oid) {
        case OID_GEN_SUPPORTED_LIST:
            answer.Range(kSupportedOids, 4 * (c.firmware_level < 7 ? kSupportedOidsWithout80211
                                                                   : kSupportedOidCount));
            break;
        case OID_GEN_HARDWARE_STATUS:
        case OID_GEN_MEDIA_SUPPORTED:
        case OID_GEN_MEDIA_IN_USE:
        case OID_802_3_MAC_OPTIONS:
        case OID_802_3_RCV_ERROR_ALIGNMENT:
            answer.Set32(0);
            break;
        case OID_GEN_MAXIMUM_LOOKAHEAD:
        case OID_GEN_MAXIMUM_FRAME_SIZE:
            answer.Set32(kMaximumLookahead);
            break;
        case OID_GEN_LINK_SPEED:
            if (adapter->media_disconnected) {
                answer.Set32(110000);
            } else {
                answer.status = ReadRecordForQuery(adapter, kRecordCurrentTxRate);
                AnswerFromRecord(adapter, oid, answer.status, answer);
            }
            break;
        case OID_GEN_TRANSMIT_BUFFER_SPACE:
        case OID_GEN_RECEIVE_BUFFER_SPACE:
            answer.Set32(kBufferSpace);
            break;
        case OID_GEN_TRANSMIT_BLOCK_SIZE:
        case OID_GEN_RECEIVE_BLOCK_SIZE:
        case OID_GEN_MAXIMUM_TOTAL_SIZE:
            answer.Set32(kBlockSize);
            break;
        case OID_GEN_VENDOR_ID:
            answer.Set32(static_cast<ULONG>(c.permanent_address[0]) |
                         static_cast<ULONG>(c.permanent_address[1]) << 8 |
                         static_cast<ULONG>(c.permanent_address[2]) << 16);
            break;
        case OID_GEN_VENDOR_DESCRIPTION: {
            // The text and its terminating zero, which the parameter reader keeps after it.
            // A text that fills its whole buffer goes without the zero rather than past it.
            static constexpr UCHAR kEmpty[1] = {0};
            const CountedString& d = adapter->params.VendorDesc;
            const ULONG length = steps::TextLength(d);
            if (d.Buffer == nullptr) {
                answer.Range(kEmpty, 1);
            } else {
                answer.Range(d.Buffer, length < d.MaximumLength ? length + 1 : length);
            }
            break;
        }
        case OID_GEN_CURRENT_PACKET_FILTER:
            answer.Set32(adapter->datapath.packet_filter);
            break;
        case OID_GEN_CURRENT_LOOKAHEAD:
            answer.Set32(adapter->datapath.lookahead);
            break;
        case OID_GEN_DRIVER_VERSION:
            answer.Set16(kDriverVersion);
            break;
        case OID_GEN_MAC_OPTIONS:
            answer.Set32(kMacOptions);
            break;
        case OID_GEN_MEDIA_CONNECT_STATUS:
            answer.Set32(adapter->media_disconnected ? 1 : 0);
            break;
        case OID_GEN_MAXIMUM_SEND_PACKETS:
            answer.Set32(adapter->params.NumAllocTxBufs);
            break;
        case OID_GEN_VENDOR_DRIVER_VERSION:
            answer.Set32(kVendorDriverVersion);
            break;
        case OID_GEN_PHYSICAL_MEDIUM:
            answer.Set32(c.firmware_level >= 7 ? 1 : 0);
            break;
        case OID_GEN_XMIT_OK:
            AnswerFrameCounter(adapter, adapter->datapath.transmitted.frames, answer);
            break;
        case OID_GEN_RCV_OK:
            AnswerFrameCounter(adapter, adapter->datapath.received.frames, answer);
            break;
        case OID_GEN_XMIT_ERROR:
            answer.Set32(tally[8] + tally[9]);
            break;
        case OID_GEN_RCV_ERROR:
            answer.Set32(tally[15]);
            break;
        case OID_GEN_RCV_NO_BUFFER:
            answer.Set32(tally[16]);
            break;
        case OID_GEN_RCV_CRC_ERROR:
            answer.Set32(tally[26]);
            break;
        case OID_802_3_PERMANENT_ADDRESS:
            answer.Range(c.permanent_address, 6);
            break;
        case OID_802_3_CURRENT_ADDRESS:
            answer.Range(c.current_address, 6);
            break;
        case OID_802_3_MULTICAST_LIST: {
            ULONG count = adapter->datapath.multicast_count;
            if (count > kMulticastListSize) count = kMulticastListSize;
            answer.Range(adapter->datapath.multicast, 6 * count);
            break;
        }
        case OID_802_3_MAXIMUM_LIST_SIZE:
            answer.Set32(kMulticastListSize);
            break;
        case OID_802_3_XMIT_ONE_COLLISION:
            answer.Set32(tally[6]);
            break;
        case OID_802_3_XMIT_MORE_COLLISIONS:
            answer.Set32(tally[7]);
            break;
        case OID_PNP_QUERY_POWER:
            // The power state is about to change: nothing more goes to the chip.
            adapter->access_gate |= kGateDataPath | kGateRecordReads | kGateRecordWrites;
            CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
            answer.Set32(0);
            break;
        default:
            return FALSE;
    }
    return TRUE;
}

}  // namespace core
