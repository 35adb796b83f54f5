// Shared steps of the query and set handlers: whether the adapter can be asked at all, the input
// values read from a request's buffer, the in-progress chip-state bits and the framework
// completions.
#pragma once

#include "core/adapter_context.h"

namespace core {

// No bus context, or the card is gone.
bool AdapterGone(AdapterContext* adapter);

// Records the request in the pending-request record.
void RecordRequest(AdapterContext* adapter, NDIS_OID oid, PVOID buffer, ULONG length,
                   PULONG bytes_done, PULONG bytes_needed);

// Reads the first byte, 16-bit and 32-bit word of the request's buffer where it is long enough.
void ReadRequestInputs(AdapterContext* adapter);

// Sets a chip-state bit (query or set in progress) under the adapter lock.
// The hand-over between a request's handler and a completion that may come on another processor
// while the handler is still on the stack: under the adapter lock, so that the completion either
// sees the handler running and leaves the status to it, or comes after the handler has decided.
void BeginHandler(AdapterContext* adapter);
// Ends the handler's part; true when the request completed meanwhile.
bool EndHandler(AdapterContext* adapter);
// For a completion: true (and the completion marked early) when a handler is still running.
bool CompletesInHandler(AdapterContext* adapter);
void MarkInProgress(AdapterContext* adapter, UCHAR bit);
// Clears it; a sleep-capable chip that is awake may sleep again 5 ms later.
void ClearInProgress(AdapterContext* adapter, UCHAR bit);

}  // namespace core
