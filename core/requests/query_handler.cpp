// The query handler: entry checks, the answer by OID group, the hand-over of every private OID it
// does not answer to the set handler, and the copy of the answer into the caller's buffer.
#include <cstring>

#include "core/bus_operations.h"
#include "core/requests/oids.h"
#include "core/requests/query_answers.h"
#include "core/requests/request_state.h"
#include "platform/kernel/le_bytes.h"

namespace core {
namespace {

// Copies a successful answer into the caller's buffer and sets the counters.
NDIS_STATUS WriteAnswer(AdapterContext* adapter, const QueryAnswer& answer) {
    // The needed count is set to the answer's size whatever the status. A 4-byte answer into a
    // 2-byte buffer returns too short, with 0 written and 4 needed.
    const PendingRequest& r = adapter->request;
    NDIS_STATUS status = answer.status;
    ULONG written = 0;
    if (status == NDIS_STATUS_SUCCESS && r.length < answer.size) {
        status = NDIS_STATUS_BUFFER_TOO_SHORT;
    } else if (status == NDIS_STATUS_SUCCESS && answer.size > 0) {
        // An answer built through Direct is already in the caller's buffer. Otherwise a range
        // takes precedence over the inline value.
        if (!answer.written) {
            const UCHAR* source = answer.range != nullptr ? answer.range : answer.value;
            std::memmove(r.buffer, source, answer.size);
        }
        written = answer.size;
    }
    *r.bytes_done = written;
    *r.bytes_needed = answer.size;
    return status;
}

NDIS_STATUS FinishQuery(AdapterContext* adapter, const QueryAnswer& answer) {
    ClearInProgress(adapter, kChipQueryInProgress);
    const bool early = EndHandler(adapter);
    NDIS_STATUS status;
    if (answer.status == NDIS_STATUS_PENDING) {
        if (!early) return NDIS_STATUS_PENDING;
        // The answer was written when the record arrived.
        status = adapter->pending_status;
    } else {
        status = WriteAnswer(adapter, answer);
    }
    adapter->query_pending = 0;
    return status;
}

}  // namespace

void QueryAnswer::Set32(ULONG v) {
    le::Write32(value, 0, v);
    size = 4;
}
void QueryAnswer::Set16(USHORT v) {
    le::Write16(value, 0, v);
    size = 2;
}
void QueryAnswer::Set8(UCHAR v) {
    value[0] = v;
    size = 1;
}
// Stores the pointer without copying, so the bytes must stay valid until WriteAnswer has run.
void QueryAnswer::Range(const void* bytes, ULONG n) {
    range = static_cast<const UCHAR*>(bytes);
    size = n;
}
void QueryAnswer::TooShort(ULONG needed) {
    status = NDIS_STATUS_BUFFER_TOO_SHORT;
    size = needed;
}
// Lets large answers be built in place. On a missing or short buffer it returns an empty span,
// with the status and needed size already set, so a caller just leaves. The buffer is zeroed
// because callers write only some of the fields.
std::span<UCHAR> QueryAnswer::Direct(AdapterContext* adapter, ULONG n) {
    const PendingRequest& r = adapter->request;
    size = n;
    if (r.buffer == nullptr || r.length < n) {
        status = NDIS_STATUS_BUFFER_TOO_SHORT;
        return {};
    }
    written = true;
    std::memset(r.buffer, 0, n);
    return {r.buffer, n};
}

NDIS_STATUS QueryInformationHandler(AdapterContext* adapter, NDIS_OID oid, PVOID buffer,
                                    ULONG length, PULONG bytes_written, PULONG bytes_needed) {
    if (AdapterGone(adapter)) {
        *bytes_written = 0;
        *bytes_needed = length;
        return NDIS_STATUS_ADAPTER_REMOVED;
    }
    if (adapter->query_pending || adapter->set_pending) {
        *bytes_written = 0;
        *bytes_needed = length;
        return NDIS_STATUS_ADAPTER_NOT_READY;
    }
    RecordRequest(adapter, oid, buffer, length, bytes_written, bytes_needed);
    // Running before the request shows as pending: a completion on another processor (an abort)
    // leaves its status to this handler instead of completing what the framework still waits
    // for the handler to answer.
    BeginHandler(adapter);
    adapter->query_pending = 1;
    if (length != 0 && buffer == nullptr) {
        EndHandler(adapter);
        adapter->query_pending = 0;
        return NDIS_STATUS_INVALID_DATA;
    }
    ReadRequestInputs(adapter);
    MarkInProgress(adapter, kChipQueryInProgress);

    QueryAnswer answer;
    const bool answered = AnswerGeneralQuery(adapter, oid, answer) ||
                          Answer80211Query(adapter, oid, answer) ||
                          (IsPrivateOid(oid) && QueryPrivate(adapter, oid, answer));
    if (answered) return FinishQuery(adapter, answer);

    // Not a question this handler answers: a set sent as a query, or an unknown code.
    ClearInProgress(adapter, kChipQueryInProgress);
    EndHandler(adapter);
    if (!IsPrivateOid(oid)) {
        // Applications send their sets as queries, but only the private codes: a standard set
        // (power state, packet filter, ...) belongs to the framework and never takes this road.
        *bytes_written = 0;
        *bytes_needed = 0;
        adapter->query_pending = 0;
        return NDIS_STATUS_INVALID_OID;
    }
    adapter->request.handed_over = 1;
    const NDIS_STATUS status =
        SetInformationHandler(adapter, oid, buffer, length, bytes_written, bytes_needed);
    adapter->request.handed_over = 0;
    if (status != NDIS_STATUS_PENDING) adapter->query_pending = 0;
    return status;
}

NDIS_STATUS ReadRecordForQuery(AdapterContext* adapter, USHORT record_id) {
    ConnectionFields& c = adapter->connection;
    c.record_size = 0;
    return Chip(adapter).ReadConfigRecord(adapter, record_id, std::span<UCHAR>(c.record),
                                          &c.record_size, WaitFlag(adapter));
}

// Second half of a query whose read pended: stores the record where AnswerFromRecord looks for it,
// builds the answer and completes the request. A record without a pending query is ignored.
void ContinueQuery(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> record) {
    if (!adapter->query_pending) return;
    ConnectionFields& c = adapter->connection;
    // An empty record means the read failed: the request still has to be completed, with nothing
    // written.
    if (record.empty()) {
        adapter->pending_status = NDIS_STATUS_DEVICE_FAILED;
        *adapter->request.bytes_done = 0;
        CompleteRequest(adapter);
        return;
    }
    // A record longer than the buffer is cut to fit.
    const auto size =
        static_cast<ULONG>(record.size() < sizeof c.record ? record.size() : sizeof c.record);
    // The bus may have read straight into the connection's buffer; then there is nothing to move.
    if (record.data() != c.record) std::memmove(c.record, record.data(), size);
    c.record_size = static_cast<USHORT>(size);
    QueryAnswer answer;
    const NDIS_OID oid = adapter->request.oid;
    if (IsPrivateOid(oid)) {
        ContinuePrivateQuery(adapter, oid, status, record, answer);
    } else {
        AnswerFromRecord(adapter, oid, status, answer);
    }
    if (answer.status == NDIS_STATUS_PENDING) return;  // its next operation is on its way
    // Stored before CompleteRequest, because FinishQuery takes its status from here when the
    // handler has not yet returned.
    adapter->pending_status = WriteAnswer(adapter, answer);
    CompleteRequest(adapter);
}

}  // namespace core
