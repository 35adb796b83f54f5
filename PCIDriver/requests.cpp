// Sends, receive transfers, queries and sets. The parts of the core that answer them join the
// build in later steps; until then every request is refused with the framework's status for it.
#include "PCIDriver/airpci.h"

namespace airpci {

NDIS_STATUS QueryInformationHandler(NDIS_HANDLE, NDIS_OID, PVOID, ULONG, PULONG BytesWritten, PULONG BytesNeeded) {
    *BytesWritten = 0;
    *BytesNeeded = 0;
    return NDIS_STATUS_INVALID_OID;
}

NDIS_STATUS SetInformationHandler(NDIS_HANDLE, NDIS_OID, PVOID, ULONG, PULONG BytesRead, PULONG BytesNeeded) {
    *BytesRead = 0;
    *BytesNeeded = 0;
    return NDIS_STATUS_INVALID_OID;
}

NDIS_STATUS SendHandler(NDIS_HANDLE, PNDIS_PACKET, UINT) { return NDIS_STATUS_NOT_SUPPORTED; }

NDIS_STATUS TransferDataHandler(PNDIS_PACKET, PUINT BytesTransferred, NDIS_HANDLE, NDIS_HANDLE, UINT, UINT) {
    *BytesTransferred = 0;
    return NDIS_STATUS_NOT_SUPPORTED;
}

}  // namespace airpci
