// The query handler's answers by group; each fills `answer` for the OID of the pending request.
#pragma once

#include "core/requests/requests.h"

namespace core {

// General, 802.3 and power-management OIDs. FALSE: not one of them.
BOOLEAN AnswerGeneralQuery(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer);
// 802.11 OIDs. FALSE: not one of them.
BOOLEAN Answer80211Query(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer);

// Reads a record for a query into the connection's record buffer. Pending when the bus finishes
// the read later (ContinueQuery); the answer is then built from the record it brings.
NDIS_STATUS ReadRecordForQuery(AdapterContext* adapter, USHORT record_id);
// Builds the answer of a query that read a record (the record is in the record buffer).
void AnswerFromRecord(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status,
                      QueryAnswer& answer);

// The frequency of the link speed record's fastest rate, in units of 100 bit/s.
ULONG LinkSpeedOfRateMask(USHORT mask);

}  // namespace core
