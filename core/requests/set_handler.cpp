// The set handler: entry checks, the handling by OID group, and the exit that reports the size
// and completes or leaves the set pending.
#include "core/requests/oids.h"
#include "core/requests/request_state.h"
#include "core/requests/set_handlers.h"

namespace core {
namespace {

NDIS_STATUS FinishSet(AdapterContext* adapter, NDIS_STATUS status, ULONG size) {
    PendingRequest& r = adapter->request;
    *r.bytes_needed = size;
    ClearInProgress(adapter, kChipSetInProgress);
    const bool early = EndHandler(adapter);
    if (status == NDIS_STATUS_PENDING) {
        if (!early) {
            r.set_size = size;
            return NDIS_STATUS_PENDING;
        }
        status = adapter->pending_status;
    }
    *r.bytes_done = status == NDIS_STATUS_SUCCESS ? size : 0;
    adapter->set_pending = 0;
    return status;
}

}  // namespace

NDIS_STATUS SetInformationHandler(AdapterContext* adapter, NDIS_OID oid, PVOID buffer, ULONG length,
                                  PULONG bytes_read, PULONG bytes_needed) {
    if (AdapterGone(adapter) && oid != OID_PNP_SET_POWER) {
        // Nothing is left to configure; the protocol is not told of a failure it cannot act on.
        *bytes_read = *bytes_needed = length;
        return NDIS_STATUS_SUCCESS;
    }
    // A pending query blocks sets too, except the one it hands over itself: another set would
    // take over the query's request record and its buffer.
    if (adapter->set_pending || (adapter->query_pending && !adapter->request.handed_over)) {
        *bytes_read = *bytes_needed = length;
        return NDIS_STATUS_ADAPTER_NOT_READY;
    }
    RecordRequest(adapter, oid, buffer, length, bytes_read, bytes_needed);
    // Running before the set shows as pending (see the query handler).
    BeginHandler(adapter);
    adapter->set_pending = 1;
    if (length != 0 && buffer == nullptr) return FinishSet(adapter, NDIS_STATUS_INVALID_DATA, 0);
    ReadRequestInputs(adapter);
    MarkInProgress(adapter, kChipSetInProgress);

    ULONG size = 0;
    NDIS_STATUS status = NDIS_STATUS_INVALID_OID;
    if (IsPrivateOid(oid)) {
        status = SetPrivate(adapter, oid, size);
    } else if (!SetGeneral(adapter, oid, size, status) && !Set80211(adapter, oid, size, status)) {
        status = NDIS_STATUS_INVALID_OID;
        size = 0;
    }
    return FinishSet(adapter, status, size);
}

void ContinueSet(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> record) {
    if (!adapter->set_pending) return;
    PendingRequest& r = adapter->request;
    if (record.empty()) {
        // The exchange was aborted or timed out; a power change counts as done.
        status = r.oid == OID_PNP_SET_POWER ? NDIS_STATUS_SUCCESS : NDIS_STATUS_DEVICE_FAILED;
    } else {
        ConnectionFields& c = adapter->connection;
        const auto size =
            static_cast<ULONG>(record.size() < sizeof c.record ? record.size() : sizeof c.record);
        if (record.data() != c.record) NdisMoveMemory(c.record, record.data(), size);
        c.record_size = static_cast<USHORT>(size);
        status = ResumeSet(adapter, status);
        if (status == NDIS_STATUS_PENDING) return;
    }
    *r.bytes_needed = r.set_size;
    *r.bytes_done = status == NDIS_STATUS_SUCCESS ? r.set_size : 0;
    adapter->pending_status = status;
    CompleteRequest(adapter);
}

}  // namespace core
