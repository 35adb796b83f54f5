// Sets of the general, 802.3 and power-management OIDs.
#include "core/requests/oids.h"
#include "core/requests/set_handlers.h"

namespace core {
namespace {

constexpr ULONG kMaximumLookahead = 1500;

NDIS_STATUS SetLookahead(AdapterContext* adapter, ULONG& size) {
    const PendingRequest& r = adapter->request;
    size = 4;
    if (r.length != 4) return NDIS_STATUS_BUFFER_TOO_SHORT;
    if (r.in32 > kMaximumLookahead) return NDIS_STATUS_INVALID_DATA;
    adapter->datapath.lookahead = r.in32;
    return NDIS_STATUS_SUCCESS;
}

// The list is kept for the receive path; the chip filters nothing by it.
NDIS_STATUS SetMulticastList(AdapterContext* adapter, ULONG& size) {
    const PendingRequest& r = adapter->request;
    if (r.length % 6 != 0 || r.length > 6 * kMulticastListSize) {
        size = 6;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    DataPathFields& d = adapter->datapath;
    d.multicast_count = r.length / 6;
    if (r.length > 0) NdisMoveMemory(d.multicast, r.buffer, r.length);
    size = r.length;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace

BOOLEAN SetGeneral(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status) {
    switch (oid) {
        case OID_GEN_CURRENT_LOOKAHEAD:
            status = SetLookahead(adapter, size);
            return TRUE;
        case OID_GEN_PROTOCOL_OPTIONS:
            status = NDIS_STATUS_SUCCESS;
            return TRUE;
        case OID_802_3_MULTICAST_LIST:
            status = SetMulticastList(adapter, size);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace core
