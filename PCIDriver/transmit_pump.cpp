#include "PCIDriver/chip_access.h"
#include "PCIDriver/transmit.h"
#include "core/crypto/mic_failure.h"
#include "core/datapath/send_queue.h"
#include "core/datapath/transmit_header.h"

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

enum class Builder { kPlain, kWep, kWpa, kRefuse };

bool IsEapol(PNDIS_PACKET packet) {
    UCHAR type[2] = {};
    return CopyFromPacket(packet, 12, type) == 2 &&
           static_cast<USHORT>(type[0] << 8 | type[1]) == kEthernetTypeEapol;
}

Builder ChooseBuilder(const AdapterContext* adapter, bool eapol) {
    const AdapterParameters& p = adapter->params;
    const UCHAR index = static_cast<UCHAR>(p.transmit_key_index & 3);
    if (adapter->wpa_enabled) {
        const bool pairwise = adapter->crypto.key_slots[kPairwiseSlot].key.KeyLength != 0;
        if (eapol) return pairwise ? Builder::kWpa : Builder::kPlain;
        if (p.WepReq != 0 && (pairwise || adapter->crypto.key_slots[index].key.KeyLength != 0))
            return Builder::kWpa;
        return Builder::kRefuse;
    }
    if (p.EncryptInDriver && p.WepReq != 0 &&
        adapter->connection.key_slots[index][kKeySlotValidByte] != 0 && !eapol)
        return Builder::kWep;
    return Builder::kPlain;
}

// In the grace period before countermeasures only EAPOL goes out (the supplicant's report), and
// it brings the countermeasures forward to 1 ms.
bool PassesGrace(AdapterContext* adapter, bool eapol) {
    if (adapter->crypto.mic_failure_state != kMicGrace) return true;
    if (!eapol) return false;
    BOOLEAN pending = FALSE;
    NdisMCancelTimer(&adapter->countermeasure_timer, &pending);
    if (pending) NdisMSetTimer(&adapter->countermeasure_timer, kMicEapolGraceMs);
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
        const bool eapol = IsEapol(packet);
        const bool grace_held = !PassesGrace(adapter, eapol);
        const Builder builder = grace_held ? Builder::kRefuse : ChooseBuilder(adapter, eapol);
        if (builder == Builder::kRefuse) {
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
            case Builder::kWep:
                TransmitWep(adapter, packet);
                break;
            case Builder::kWpa:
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
