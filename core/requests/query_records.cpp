// Answers built from a record the chip returned: link speed, current BSSID, the authentication
// mode in use and the signal level. On airpci the read completes at once; on a bus whose reads
// pend the same code runs from ContinueQuery.
#include <cstdint>

#include "core/connection/step_sequence.h"
#include "core/requests/oids.h"
#include "core/requests/query_answers.h"
#include "platform/kernel/le_bytes.h"

namespace core {
namespace {}  // namespace

void AnswerFromRecord(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status,
                      QueryAnswer& answer) {
    answer.size = oid == OID_802_11_BSSID ? 6 : 4;
    if (status == NDIS_STATUS_PENDING) {
        answer.status = status;
        return;
    }
    ConnectionFields& c = adapter->connection;
    const bool signal = oid == OID_802_11_RSSI;
    // The signal answer needs the signal record itself and its second data word.
    if (signal && status == NDIS_STATUS_SUCCESS &&
        (le::Get16(std::span<const UCHAR>(c.record), 2) != kRecordRssi ||
         steps::ReadWordCount(adapter) < 2)) {
        status = NDIS_STATUS_FAILURE;
    }
    if (status != NDIS_STATUS_SUCCESS) {
        answer.status = signal ? NDIS_STATUS_FAILURE : status;
        return;
    }
    answer.status = NDIS_STATUS_SUCCESS;
    const USHORT word0 = steps::ReadWord(adapter, 0);
    switch (oid) {
        case OID_GEN_LINK_SPEED:
            answer.Set32(LinkSpeedOfRateMask(word0));
            break;
        case OID_802_11_BSSID:
            for (ULONG n = 0; n < 3; ++n) {
                const USHORT word = steps::ReadWord(adapter, n);
                answer.value[2 * n] = static_cast<UCHAR>(word);
                answer.value[2 * n + 1] = static_cast<UCHAR>(word >> 8);
            }
            answer.size = 6;
            break;
        case OID_802_11_AUTHENTICATION_MODE:
            answer.Set32(word0 <= 1 ? word0 : 2);
            break;
        case OID_802_11_RSSI:
            c.last_rssi = static_cast<std::int16_t>(steps::ReadWord(adapter, 1));
            answer.Set32(static_cast<ULONG>(c.last_rssi));
            break;
        default:
            answer.status = NDIS_STATUS_FAILURE;
            break;
    }
}

}  // namespace core
