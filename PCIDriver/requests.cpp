// Sends, receive transfers, queries and sets: the framework's entry points, which hand the work to
// the driver core.
#include "core/requests/requests.h"

#include "PCIDriver/airpci.h"
#include "PCIDriver/chip_access.h"
#include "PCIDriver/transmit.h"
#include "core/datapath/receive.h"
#include "core/datapath/send_queue.h"

namespace airpci {

NDIS_STATUS NTAPI QueryInformationHandler(NDIS_HANDLE context, NDIS_OID Oid,
                                          PVOID InformationBuffer, ULONG InformationBufferLength,
                                          PULONG BytesWritten, PULONG BytesNeeded) {
    return core::QueryInformationHandler(static_cast<core::AdapterContext*>(context), Oid,
                                         InformationBuffer, InformationBufferLength, BytesWritten,
                                         BytesNeeded);
}

NDIS_STATUS NTAPI SetInformationHandler(NDIS_HANDLE context, NDIS_OID Oid, PVOID InformationBuffer,
                                        ULONG InformationBufferLength, PULONG BytesRead,
                                        PULONG BytesNeeded) {
    return core::SetInformationHandler(static_cast<core::AdapterContext*>(context), Oid,
                                       InformationBuffer, InformationBufferLength, BytesRead,
                                       BytesNeeded);
}

NDIS_STATUS NTAPI SendHandler(NDIS_HANDLE context, PNDIS_PACKET Packet, UINT) {
    auto* adapter = static_cast<core::AdapterContext*>(context);
    if (IsChipUnavailable(adapter)) {
        // Nothing reaches a card that is gone: the sends fail rather than report success.
        core::CompleteAllSends(adapter, NDIS_STATUS_FAILURE);
        ++adapter->datapath.sends_discarded;
        return NDIS_STATUS_FAILURE;
    }
    if ((adapter->access_gate & core::kGateDataPath) || adapter->monitor_mode) {
        core::CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
        ++adapter->datapath.sends_discarded;
        return NDIS_STATUS_SUCCESS;
    }
    if (adapter->media_disconnected) {
        ++adapter->datapath.sends_discarded;
        return NDIS_STATUS_SUCCESS;
    }
    core::EnqueueSend(adapter, Packet);
    BOOLEAN refused = FALSE;
    PNDIS_PACKET taken = RunTransmitPump(adapter, FALSE, &refused);
    const NDIS_STATUS outcome = refused ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS;
    if (taken == Packet) return outcome;
    // An older packet was taken in this packet's place: it is done; this one waits its turn.
    if (taken != nullptr) core::CompletePacket(adapter, taken, outcome);
    return NDIS_STATUS_PENDING;
}

NDIS_STATUS NTAPI TransferDataHandler(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                      NDIS_HANDLE context, NDIS_HANDLE, UINT ByteOffset,
                                      UINT BytesToTransfer) {
    return core::TransferIndicated(static_cast<core::AdapterContext*>(context), Packet, ByteOffset,
                                   BytesToTransfer, BytesTransferred);
}

}  // namespace airpci
