// The set handler's work by OID group. Each takes the pending request (adapter->request), sets
// `size` (bytes needed, and read on success) and returns the status; FALSE from the dispatchers
// means the OID is not in the group.
#pragma once

#include "core/requests/requests.h"

namespace core {

BOOLEAN SetGeneral(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status);
BOOLEAN Set80211(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status);

// The 802.11 key requests: fill or empty the driver's key slots (and the chip's WEP keys).
NDIS_STATUS SetAddKey(AdapterContext* adapter, ULONG& size);
NDIS_STATUS SetRemoveKey(AdapterContext* adapter, ULONG& size);

// Power state changes: D0 reloads the firmware the chip lost in D3 and brings the adapter up.
NDIS_STATUS SetPower(AdapterContext* adapter, ULONG& size);
// A power change that pended goes on from its stage with the operation's status.
NDIS_STATUS RunPowerChange(AdapterContext* adapter, NDIS_STATUS code);

// A set whose step sequence pended goes on with the chip operation's status; ResumeSetOf goes on
// with the sequence of `oid` (a private code names the 802.11 set it mirrors). Both in
// resume_set.cpp.
NDIS_STATUS ResumeSet(AdapterContext* adapter, NDIS_STATUS status);
NDIS_STATUS ResumeSetOf(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status);
// The same for the private sets that run more than one chip operation.
NDIS_STATUS ResumePrivateSet(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status);

}  // namespace core
