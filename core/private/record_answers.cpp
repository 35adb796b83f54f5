// Private answers read from a chip status record: current BSSID, rate, link quality, signal level,
// channel and its frequency.
#include "core/chip_codes.h"
#include "core/connection/step_sequence.h"
#include "core/parameters/channel_frequencies.h"
#include "core/private/private_oids.h"
#include "core/private/private_requests.h"
#include "core/requests/query_answers.h"

namespace core {

namespace {

constexpr USHORT kQualityScaleMax = 15;

// Quality and signal level share one record and differ only in the word read from it later. The
// default serves the channel and its frequency, so a new OID without a case here would be answered
// from the channel record.
USHORT RecordFor(NDIS_OID oid) {
    switch (oid) {
        case OID_AIR_CURRENT_BSSID:
            return kRecordCurrentBssid;
        case OID_AIR_CURRENT_RATE:
        case OID_AIR_RATE_MASK:
            return kRecordCurrentTxRate;
        case OID_AIR_LINK_QUALITY:
        case OID_AIR_SIGNAL_LEVEL:
            return kRecordCommsQuality;
        default:
            return kRecordCurrentChannel;
    }
}

// The rate of a rate mask in 500 kbit/s: its highest rate bit.
USHORT RateOfMask(USHORT mask) {
    // Bits are tested from the highest down, so lower ones don't matter: mask 0x0F gives 22 (11
    // Mbit/s) and mask 3 gives 4 (2 Mbit/s). A mask with none of bits 1 to 3 set, zero included,
    // gives 2.
    if (mask & 8) return 22;
    if (mask & 4) return 11;
    if (mask & 2) return 4;
    return 2;
}

// Integer division, then a cap at 15: a quality of 52 with divisor 5 gives 10, while 80 gives 16
// and is cut to 15.
UCHAR Scaled(USHORT value, USHORT divisor) {
    const USHORT scaled = static_cast<USHORT>(value / divisor);
    return static_cast<UCHAR>(scaled < kQualityScaleMax ? scaled : kQualityScaleMax);
}

// Both the synchronous and the pended path end here. The record must already be in the
// connection's record buffer, since the words are taken from there and no status is checked.
void AnswerFromPrivateRecord(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer) {
    const USHORT word0 = steps::ReadWord(adapter, 0);
    switch (oid) {
        case OID_AIR_CURRENT_BSSID:
            for (ULONG n = 0; n < 3; ++n) {
                // Each word holds two address bytes, low byte first: 0x2211 becomes 0x11, then
                // 0x22.
                const USHORT word = steps::ReadWord(adapter, n);
                answer.value[2 * n] = static_cast<UCHAR>(word);
                answer.value[2 * n + 1] = static_cast<UCHAR>(word >> 8);
            }
            answer.size = 6;
            return;
        case OID_AIR_CURRENT_RATE:
            return answer.Set16(RateOfMask(word0));
        case OID_AIR_RATE_MASK:
            return answer.Set16(word0);
        case OID_AIR_LINK_QUALITY:
            return answer.Set8(Scaled(word0, 5));
        case OID_AIR_SIGNAL_LEVEL:
            return answer.Set8(Scaled(steps::ReadWord(adapter, 1), 10));
        case OID_AIR_GET_CHANNEL:
            return answer.Set8(static_cast<UCHAR>(word0));
        default: {
            // No frequency exists for a channel outside 1..14: the chip's answer is unusable.
            const ULONG khz = ChannelFrequencyKhz(word0 & 0xFF);
            if (khz == 0) {
                answer.status = NDIS_STATUS_FAILURE;
                return;
            }
            return answer.Set32(khz);
        }
    }
}

}  // namespace

void QueryFromRecord(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer) {
    if ((oid == OID_AIR_LINK_QUALITY || oid == OID_AIR_SIGNAL_LEVEL) &&
        adapter->params.port_type != kPortInfrastructure) {
        answer.size = 1;
        answer.status = NDIS_STATUS_INVALID_DATA;  // only an access point reports them
        return;
    }
    const NDIS_STATUS status = ReadRecordForQuery(adapter, RecordFor(oid));
    if (status != NDIS_STATUS_SUCCESS) {
        answer.status = status;
        answer.size = 0;
        return;
    }
    AnswerFromPrivateRecord(adapter, oid, answer);
}

// The port type isn't tested again: QueryFromRecord did that before it started the read.
void AnswerFromStatusRecord(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status,
                            QueryAnswer& answer) {
    if (status != NDIS_STATUS_SUCCESS) {
        answer.status = status;
        answer.size = 0;
        return;
    }
    AnswerFromPrivateRecord(adapter, oid, answer);
}

}  // namespace core
