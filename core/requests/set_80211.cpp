// Sets of the 802.11 OIDs.
#include "core/requests/oids.h"
#include "core/requests/set_handlers.h"

namespace core {

BOOLEAN Set80211(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status) {
    if ((oid & 0xFF000000) != 0x0D000000) return FALSE;
    size = 0;
    status = adapter->connection.firmware_level < 7 ? NDIS_STATUS_NOT_SUPPORTED
                                                    : NDIS_STATUS_INVALID_OID;
    return TRUE;
}

NDIS_STATUS ResumeSet(AdapterContext*, NDIS_STATUS status) {
    return status;
}

}  // namespace core
