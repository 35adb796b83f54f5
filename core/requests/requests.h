// Information queries and sets: the framework's one entry point for each direction, their shared
// pending-request record and completion, and the seams where the private request codes plug in.
// The handlers are written so that a bus whose chip operations pend (airusb) finishes a request
// later through ContinueQuery / ContinueSet and CompleteRequest.
#pragma once

#include <span>

#include "core/adapter_context.h"

namespace core {

// An answer to a query: a value of up to 32 bytes, a byte range, or bytes the answering code has
// already written into the caller's buffer; `size` is what the answer needs.
struct QueryAnswer {
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    ULONG size = 4;
    UCHAR value[32] = {};
    const UCHAR* range = nullptr;
    bool written = false;

    void Set32(ULONG v);
    void Set16(USHORT v);
    void Set8(UCHAR v);
    void Range(const void* bytes, ULONG n);
    // `n` bytes written straight into the caller's buffer: zeroed and returned, or empty (and the
    // answer too short) when the buffer is smaller.
    std::span<UCHAR> Direct(AdapterContext* adapter, ULONG n);
    // The answer does not fit: the caller is told `needed`.
    void TooShort(ULONG needed);
};

NDIS_STATUS QueryInformationHandler(AdapterContext* adapter, NDIS_OID oid, PVOID buffer,
                                    ULONG length, PULONG bytes_written, PULONG bytes_needed);
NDIS_STATUS SetInformationHandler(AdapterContext* adapter, NDIS_OID oid, PVOID buffer, ULONG length,
                                  PULONG bytes_read, PULONG bytes_needed);

// Completes the pending request with the completion status (adapter->pending_status). Inside the
// handler that started it, it only marks the request completed early and the handler returns the
// status itself.
void CompleteRequest(AdapterContext* adapter);
// Tells the framework (or the Win9x bridge) that the pending query or set finished with `status`.
void ReportRequestComplete(AdapterContext* adapter, NDIS_STATUS status);

// Re-entries from a bus whose chip operations pend: the record read a query started, or the chip
// operation a set's sequence is waiting for, has finished. An empty record means the exchange was
// aborted or timed out.
void ContinueQuery(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> record);
void ContinueSet(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> record);

// The private request codes. QueryPrivate answers the codes the query handler itself answers and
// returns FALSE for every other code, which then goes to the set handler; SetPrivate carries out
// a private set and reports its size in `size`. Codes neither knows are invalid OIDs.
BOOLEAN QueryPrivate(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer);
NDIS_STATUS SetPrivate(AdapterContext* adapter, NDIS_OID oid, ULONG& size);
// A private query whose chip operation pended: its answer from the operation's `response` (a
// record from its length word, memory bytes, or a command's status and responses).
void ContinuePrivateQuery(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status,
                          std::span<const UCHAR> response, QueryAnswer& answer);

}  // namespace core
