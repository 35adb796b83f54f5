// Where every set whose sequence pended goes on: the chip operation it waited for has finished,
// and the sequence of the set's code takes up its status.
#include "core/connection/connection.h"
#include "core/reconfigure/reconfigure.h"
#include "core/requests/oids.h"
#include "core/requests/set_handlers.h"

namespace core {

NDIS_STATUS ResumeSet(AdapterContext* adapter, NDIS_STATUS status) {
    return ResumeSetOf(adapter, adapter->request.oid, status);
}

NDIS_STATUS ResumeSetOf(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status) {
    switch (oid) {
        case OID_PNP_SET_POWER:
            return RunPowerChange(adapter, status);
        case OID_802_11_SSID:
            return Associate(adapter, status, 0, nullptr);
        case OID_802_11_INFRASTRUCTURE_MODE:
            return BringUpAdapter(adapter, status, FALSE);
        case OID_802_11_DISASSOCIATE:
            return Disassociate(adapter, status);
        case OID_802_11_RELOAD_DEFAULTS:
            return LoadWepKeys(adapter, status);
        case OID_802_11_BSSID_LIST_SCAN:
            // A refused scan record starts no scan: the next request must ask again.
            if (status != NDIS_STATUS_SUCCESS) adapter->scan_pending = 0;
            return status;
        case OID_802_11_ADD_WEP:
        case OID_802_11_ADD_KEY:
            return AddWepKey(adapter, status, 0, 0, nullptr);
        case OID_802_11_REMOVE_WEP:
        case OID_802_11_REMOVE_KEY:
            return RemoveWepKey(adapter, status, 0);
        case OID_GEN_CURRENT_PACKET_FILTER:
            // Whatever the promiscuous record's write returned, the filter is in place.
            status = ApplyPacketFilter(adapter, status, FALSE);
            return status == NDIS_STATUS_PENDING ? status : NDIS_STATUS_SUCCESS;
        default:
            if (IsPrivateOid(oid)) return ResumePrivateSet(adapter, oid, status);
            // A plain record write: its status is the set's.
            return status;
    }
}

}  // namespace core
