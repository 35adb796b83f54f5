// The set handler's work by OID group. Each takes the pending request (adapter->request), sets
// `size` (bytes needed, and read on success) and returns the status; FALSE from the dispatchers
// means the OID is not in the group.
#pragma once

#include "core/requests/requests.h"

namespace core {

BOOLEAN SetGeneral(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status);
BOOLEAN Set80211(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status);

// A set whose step sequence pended goes on with the chip operation's status.
NDIS_STATUS ResumeSet(AdapterContext* adapter, NDIS_STATUS status);

}  // namespace core
