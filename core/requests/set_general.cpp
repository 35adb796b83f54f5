// Sets of the general, 802.3 and power-management OIDs.
#include "core/bus_operations.h"
#include "core/reconfigure/reconfigure.h"
#include "core/requests/oids.h"
#include "core/requests/set_handlers.h"

namespace core {
namespace {

constexpr ULONG kMaximumLookahead = 1500;
constexpr ULONG kMachineNameCharacters = 32;

// Inputs of exactly `n` bytes: shorter is too short, longer an invalid length.
NDIS_STATUS ExactLength(const AdapterContext* adapter, ULONG n, ULONG& size) {
    // Set before the checks, so that both length errors report the size that would have been
    // right.
    size = n;
    if (adapter->request.length < n) return NDIS_STATUS_BUFFER_TOO_SHORT;
    if (adapter->request.length > n) return NDIS_STATUS_INVALID_LENGTH;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetPacketFilter(AdapterContext* adapter, ULONG& size) {
    const NDIS_STATUS status = ExactLength(adapter, 4, size);
    if (status != NDIS_STATUS_SUCCESS) return status;
    const ULONG filter = adapter->request.in32;
    if (filter & kRefusedPacketFilterBits) return NDIS_STATUS_INVALID_DATA;
    adapter->datapath.packet_filter = filter;
    // The filter is in place whatever the chip's promiscuous record write returned.
    const NDIS_STATUS applied = ApplyPacketFilter(adapter, kProceed, WaitFlag(adapter));
    return applied == NDIS_STATUS_PENDING ? applied : NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetCurrentAddress(AdapterContext* adapter, ULONG& size) {
    const NDIS_STATUS status = ExactLength(adapter, 6, size);
    if (status != NDIS_STATUS_SUCCESS) return status;
    UCHAR address[6];
    NdisMoveMemory(address, adapter->request.buffer, 6);
    // Both stored addresses take the new value before the chip is written, and keep it whatever
    // the write returns.
    NdisMoveMemory(adapter->connection.current_address, address, 6);
    NdisMoveMemory(adapter->params.network_address, address, 6);
    return WriteStationAddress(adapter, address);
}

NDIS_STATUS SetLookahead(AdapterContext* adapter, ULONG& size) {
    const PendingRequest& r = adapter->request;
    const NDIS_STATUS status = ExactLength(adapter, 4, size);
    if (status != NDIS_STATUS_SUCCESS) return status;
    if (r.in32 > kMaximumLookahead) return NDIS_STATUS_INVALID_DATA;
    // The value is only stored, so this set does not pend. A lookahead of exactly 1500 is still
    // accepted.
    adapter->datapath.lookahead = r.in32;
    return NDIS_STATUS_SUCCESS;
}

// The list is kept for the receive path; the chip filters nothing by it.
NDIS_STATUS SetMulticastList(AdapterContext* adapter, ULONG& size) {
    const PendingRequest& r = adapter->request;
    // The list must be whole 6-byte addresses: 18 bytes give 3 entries, 20 are refused. Length 0
    // is valid and empties the list. A refusal reports 6, the size of one entry.
    if (r.length % 6 != 0 || r.length > 6 * kMulticastListSize) {
        size = 6;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    DataPathFields& d = adapter->datapath;
    d.multicast_count = r.length / 6;
    // An empty list may come with a null buffer, which the set handler lets through for length 0.
    if (r.length > 0) NdisMoveMemory(d.multicast, r.buffer, r.length);
    size = r.length;
    return NDIS_STATUS_SUCCESS;
}

// The computer's name as 16-bit characters; their low bytes, at most 32, become the station name.
// Only the NDIS 5.1 framework of a USB adapter sends it.
NDIS_STATUS SetMachineName(AdapterContext* adapter, ULONG& size) {
    const PendingRequest& r = adapter->request;
    UCHAR name[kMachineNameCharacters] = {};
    // Counts whole characters: 7 bytes give 3 and the odd byte is dropped, while 70 bytes give 35,
    // cut to 32, and a reported size of 64.
    const ULONG count =
        r.length / 2 < kMachineNameCharacters ? r.length / 2 : kMachineNameCharacters;
    for (ULONG i = 0; i < count; ++i) name[i] = r.buffer[2 * i];
    size = 2 * count;
    // The count must go with the name, since 32 characters fill the array and leave no terminating
    // zero.
    return WriteStationName(adapter, count, name);
}

}  // namespace

BOOLEAN SetGeneral(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status) {
    switch (oid) {
        case OID_GEN_CURRENT_PACKET_FILTER:
            status = SetPacketFilter(adapter, size);
            return TRUE;
        case OID_802_3_CURRENT_ADDRESS:
            status = SetCurrentAddress(adapter, size);
            return TRUE;
        case OID_PNP_SET_POWER:
            status = SetPower(adapter, size);
            return TRUE;
        case OID_GEN_CURRENT_LOOKAHEAD:
            status = SetLookahead(adapter, size);
            return TRUE;
        case OID_GEN_PROTOCOL_OPTIONS:
            status = NDIS_STATUS_SUCCESS;
            return TRUE;
        case OID_802_3_MULTICAST_LIST:
            status = SetMulticastList(adapter, size);
            return TRUE;
        case OID_GEN_MACHINE_NAME:
            if (!adapter->bus_ops->ndis51) return FALSE;
            status = SetMachineName(adapter, size);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace core
