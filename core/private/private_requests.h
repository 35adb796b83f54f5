// The private request codes by group, behind the query and set handlers' seam (QueryPrivate and
// SetPrivate). Every function works on the pending request (adapter->request): its buffer comes
// from an application and is checked before each read or write. Query functions fill `answer`;
// set functions set `size` (bytes read, or needed on failure) and return the status.
#pragma once

#include <span>

#include "core/private/private_oids.h"
#include "core/requests/requests.h"

namespace core {

// Memory transfer block: u32 chip address (bit 31: second address space), u16 byte count m, then
// m bytes; the whole block is at most this long.
constexpr ULONG kTransferHeaderBytes = 6;
constexpr ULONG kTransferBlockLimit = 4096;

// The MIB item's header and the tallies answer's lengths are with the codes (private_oids.h).
constexpr ULONG kRegisterSnapshotWords = 27;

// The request's buffer as bytes (empty when there is none).
std::span<UCHAR> RequestBytes(AdapterContext* adapter);

// ---- engineering access: records, production data, commands, chip memory, flash ----
void QueryConfigRecord(AdapterContext* adapter, QueryAnswer& answer);
// The answers of a record read, a command and a memory read that pended, from their responses.
void AnswerConfigRecord(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> record,
                        QueryAnswer& answer);
void AnswerChipCommand(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> response,
                       QueryAnswer& answer);
void AnswerAuxMemory(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR> bytes,
                     QueryAnswer& answer);
NDIS_STATUS SetConfigRecord(AdapterContext* adapter, ULONG& size);
void QueryProductionData(AdapterContext* adapter, QueryAnswer& answer);
// The production-data read goes on from the answer of its operation that pended (the answer stays
// pending until its last operation has been answered).
void AnswerProductionData(AdapterContext* adapter, NDIS_STATUS status,
                          std::span<const UCHAR> response, QueryAnswer& answer);
NDIS_STATUS SetProductionData(AdapterContext* adapter, ULONG& size);
void QueryChipCommand(AdapterContext* adapter, QueryAnswer& answer);
NDIS_STATUS SetChipCommand(AdapterContext* adapter, ULONG& size);
// A command set whose command pended, once its response (status and responses) is in the record
// buffer: the block gets them as the synchronous form gives them.
NDIS_STATUS ResumeChipCommand(AdapterContext* adapter, NDIS_STATUS status);
void QueryAuxMemory(AdapterContext* adapter, QueryAnswer& answer);
NDIS_STATUS SetAuxMemory(AdapterContext* adapter, ULONG& size);
NDIS_STATUS SetFlash(AdapterContext* adapter, ULONG& size);

// ---- answers read from chip records (current BSSID, rate, link quality, channel) ----
void QueryFromRecord(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer);
// The same answer once the record read that pended has brought its record (in the record buffer).
void AnswerFromStatusRecord(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status,
                            QueryAnswer& answer);

// ---- MIB items ----
void QueryMib(AdapterContext* adapter, QueryAnswer& answer);
// A MIB get whose record read pended (the current channel), once the record is in the buffer.
void AnswerMibFromRecord(AdapterContext* adapter, NDIS_STATUS status, QueryAnswer& answer);
NDIS_STATUS SetMib(AdapterContext* adapter, ULONG& size);

// ---- link and radio ----
NDIS_STATUS Reconnect(AdapterContext* adapter);
NDIS_STATUS SetRadio(AdapterContext* adapter, ULONG enable_radio);
// A radio switch whose chip operation pended goes on with its status.
NDIS_STATUS ResumeRadio(AdapterContext* adapter, NDIS_STATUS status);

}  // namespace core
