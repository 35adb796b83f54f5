#include "PCIDriver/chip_access.h"
#include "PCIDriver/transmit.h"
#include "core/datapath/send_queue.h"
#include "core/datapath/transmit_build.h"

namespace airpci {

using namespace core;

namespace {

constexpr UINT kSleepAfterTransmitMs = 95;

// TRUE when the chip is awake and may be written; otherwise asks it to wake (once).
bool ReadyToTransmit(AdapterContext* adapter) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    if ((adapter->chip_state & kChipAwake) == 0) {
        const bool ask = (adapter->chip_state & kChipPumpWake) == 0;
        adapter->chip_state = static_cast<UCHAR>(adapter->chip_state | kChipPumpWake);
        NdisReleaseSpinLock(&adapter->adapter_lock);
        if (ask) WakeChip(adapter, FALSE);
        return false;
    }
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state & ~kChipPumpWake);
    const bool sleep_capable = (adapter->chip_state & kChipSleepCapable) != 0;
    NdisReleaseSpinLock(&adapter->adapter_lock);
    if (sleep_capable) ArmSleepTimer(adapter, kSleepAfterTransmitMs);
    return true;
}

}  // namespace

PNDIS_PACKET RunTransmitPump(AdapterContext* adapter, BOOLEAN complete, BOOLEAN* refused) {
    BusContext* bus = BusOf(adapter);
    PNDIS_PACKET last = nullptr;
    if (refused != nullptr) *refused = FALSE;
    NdisAcquireSpinLock(&adapter->pump_lock);
    while (HasFreeTxBuffer(bus) && adapter->datapath.send_count != 0) {
        if (!ReadyToTransmit(adapter)) break;
        PNDIS_PACKET packet = DequeueSend(adapter);
        if (packet == nullptr) break;
        const PacketSizes sizes = CachedPacketSizes(packet);
        UCHAR destination[6] = {};
        CopyFromPacket(packet, 0, destination);
        CountTraffic(adapter->datapath.transmitted, destination, sizes.total_length);
        const bool eapol = IsEapolPacket(packet);
        const bool grace_held = !PassesMicGrace(adapter, eapol);
        const TransmitBuilder builder =
            grace_held ? TransmitBuilder::kRefuse : ChooseTransmitBuilder(adapter, eapol);
        if (builder == TransmitBuilder::kRefuse) {
            last = packet;
            if (!complete) {
                // Handed back to the sender, which reports it failed.
                if (refused != nullptr) *refused = TRUE;
                break;
            }
            CompletePacket(adapter, packet, NDIS_STATUS_FAILURE);
            // Missing keys hold up the queue; a frame held back by the grace period does not.
            if (grace_held) continue;
            break;
        }
        // The builder's failures show in the counters only.
        switch (builder) {
            case TransmitBuilder::kWep:
                TransmitWep(adapter, packet);
                break;
            case TransmitBuilder::kWpa:
                TransmitWpa(adapter, packet);
                break;
            default:
                TransmitPlain(adapter, packet);
                break;
        }
        last = packet;
        if (!complete) break;
        CompletePacket(adapter, packet, NDIS_STATUS_SUCCESS);
    }
    NdisReleaseSpinLock(&adapter->pump_lock);
    return last;
}

}  // namespace airpci
