// The builders for frames encrypted in the driver: the frame is assembled in the bus's scratch
// area, encrypted there in place under the crypto lock, and written in one run.
#include <cstring>

#include "PCIDriver/chip_access.h"
#include "PCIDriver/transmit.h"
#include "core/crypto/tkip.h"
#include "core/crypto/wep.h"
#include "core/datapath/send_queue.h"
#include "core/datapath/transmit_header.h"
#include "platform/kernel/le_bytes.h"

namespace airpci {

using namespace core;

namespace {

constexpr ULONG kMaxFrameLength = 9564;
constexpr ULONG kWepIvField = 4;
constexpr ULONG kTkipRoom = 2312;  // IV field, payload, MIC and ICV
constexpr USHORT kProtectedFrame = 0x4000;

// A frame taken apart for assembly: the node it goes into and its Ethernet header.
struct Assembly {
    BusContext* bus;
    TxNode* node;
    UCHAR ethernet[kEthernetHeaderBytes];
    ULONG payload;  // bytes after the Ethernet header
};

// The steps every encrypting builder starts with. FALSE when the packet is finished with already:
// `*status` is then the builder's result (success when there is nothing to send).
bool Begin(AdapterContext* adapter, PNDIS_PACKET packet, Assembly* a, NDIS_STATUS* status) {
    *status = NDIS_STATUS_SUCCESS;
    if (adapter->access_gate & kGateDataPath) {
        *status = NDIS_STATUS_FAILURE;
        return false;
    }
    a->bus = BusOf(adapter);
    a->node = TakeTxBuffer(a->bus);
    if (a->node == nullptr) return false;
    const ULONG total = CachedPacketSizes(packet).total_length;
    if (total == 0 || total > kMaxFrameLength) {
        ReturnTxBuffer(a->bus, a->node);
        return false;
    }
    if (CopyFromPacket(packet, 0, a->ethernet) != kEthernetHeaderBytes) {
        *status = Fail(a->bus, a->node);
        return false;
    }
    a->payload = total - kEthernetHeaderBytes;
    return true;
}

// Assembles header, security header room, SNAP header and payload in the scratch area; returns
// the header length with SNAP (the payload follows), or 0 when the frame cannot fit it with
// `trailer` bytes after the payload.
ULONG Assemble(AdapterContext* adapter, PNDIS_PACKET packet, Assembly& a, ULONG security,
               ULONG trailer, bool protect) {
    UCHAR header[kMaxTxHeaderBytes];
    const ULONG header_bytes = BuildTransmitHeader(adapter, a.ethernet, a.payload, header);
    const ULONG snap = header_bytes - kTxHeaderBytes;
    const std::span<UCHAR> scratch(a.bus->scratch);
    if (kTxHeaderBytes + security + snap + a.payload + trailer > scratch.size()) return 0;
    std::memcpy(scratch.data(), header, kTxHeaderBytes);
    if (protect)
        le::Write16(scratch, 14, static_cast<USHORT>(le::Get16(scratch, 14) | kProtectedFrame));
    std::memcpy(scratch.data() + kTxHeaderBytes + security, header + kTxHeaderBytes, snap);
    const ULONG at = kTxHeaderBytes + security + snap;
    if (CopyFromPacket(packet, kEthernetHeaderBytes, scratch.subspan(at, a.payload)) != a.payload)
        return 0;
    return kTxHeaderBytes + security + snap;
}

NDIS_STATUS SendWep(AdapterContext* adapter, PNDIS_PACKET packet, Assembly& a, const UCHAR* key,
                    ULONG key_length, IvRule rule, bool protect) {
    const UCHAR* iv = NextWepIv(adapter, rule);
    const ULONG body_at = Assemble(adapter, packet, a, kWepIvField, kWepIcvBytes, protect);
    if (body_at == 0) return Fail(a.bus, a.node);
    UCHAR* scratch = a.bus->scratch;
    std::memcpy(scratch + kTxHeaderBytes, iv, kWepIvField);
    const ULONG plain = body_at - kTxHeaderBytes - kWepIvField + a.payload;  // SNAP and payload
    NdisAcquireSpinLock(&adapter->crypto_lock);
    WepEncrypt(adapter->crypto_workspace, key_length, key, iv, plain,
               scratch + kTxHeaderBytes + kWepIvField, scratch + kTxHeaderBytes + kWepIvField,
               0xFFFFFFFF, TRUE);
    NdisReleaseSpinLock(&adapter->crypto_lock);
    const ULONG data_length = kWepIvField + plain + kWepIcvBytes;
    le::Write16(std::span<UCHAR>(a.bus->scratch), 44, static_cast<USHORT>(data_length));
    return SendFrame(adapter, a.node, std::span<const UCHAR>(scratch, kTxHeaderBytes + data_length),
                     nullptr, 0);
}

NDIS_STATUS SendTkip(AdapterContext* adapter, PNDIS_PACKET packet, Assembly& a, KeySlot& slot,
                     UCHAR key_id) {
    const ULONG body_at = Assemble(adapter, packet, a, kTkipIvFieldBytes, kMichaelBytes + 4, true);
    if (body_at == 0) return Fail(a.bus, a.node);
    UCHAR* scratch = a.bus->scratch;
    const ULONG plain = body_at - kTxHeaderBytes - kTkipIvFieldBytes + a.payload;
    const UCHAR* mic_key = slot.key.KeyMaterial + (adapter->params.port_type == 1 ? 24 : 16);
    const ULONG room = std::min<ULONG>(kTkipRoom, kScratchSize - kTxHeaderBytes);
    ULONG data_length = 0;
    NdisAcquireSpinLock(&adapter->crypto_lock);
    const BOOLEAN done =
        TkipEncrypt(adapter->crypto_workspace, a.ethernet, a.ethernet + 6, scratch + 24, 0, slot,
                    mic_key, key_id, scratch + kTxHeaderBytes + kTkipIvFieldBytes, plain,
                    std::span<UCHAR>(scratch + kTxHeaderBytes, room), &data_length);
    NdisReleaseSpinLock(&adapter->crypto_lock);
    if (!done) return Fail(a.bus, a.node);
    le::Write16(std::span<UCHAR>(a.bus->scratch), 44, static_cast<USHORT>(data_length));
    return SendFrame(adapter, a.node, std::span<const UCHAR>(scratch, kTxHeaderBytes + data_length),
                     nullptr, 0);
}

}  // namespace

NDIS_STATUS TransmitWep(AdapterContext* adapter, PNDIS_PACKET packet) {
    Assembly a{};
    NDIS_STATUS status;
    if (!Begin(adapter, packet, &a, &status)) return status;
    const UCHAR* key = adapter->connection.key_slots[adapter->params.transmit_key_index & 3];
    const ULONG key_length = adapter->params.key_length == 13 ? 13 : 5;
    return SendWep(adapter, packet, a, key, key_length, IvRule::kWepBuilder, false);
}

NDIS_STATUS TransmitWpa(AdapterContext* adapter, PNDIS_PACKET packet) {
    Assembly a{};
    NDIS_STATUS status;
    if (!Begin(adapter, packet, &a, &status)) return status;
    // Address 1 is the BSSID in infrastructure mode: there every frame takes the pairwise key.
    const bool infrastructure = adapter->params.port_type == 1;
    const UCHAR* address1 = infrastructure ? adapter->connection.current_bssid : a.ethernet;
    CryptoFields& c = adapter->crypto;
    const bool pairwise = (address1[0] & 1) == 0 && c.key_slots[kPairwiseSlot].key.KeyLength != 0;
    const UCHAR index = static_cast<UCHAR>(adapter->params.transmit_key_index & 3);
    KeySlot& slot = c.key_slots[pairwise ? kPairwiseSlot : index];
    const UCHAR key_id = pairwise ? 0 : index;
    switch (slot.key.KeyLength) {
        case 5:
        case 13:
            return SendWep(adapter, packet, a, slot.key.KeyMaterial, slot.key.KeyLength,
                           IvRule::kWpaBuilder, true);
        case kTkipKeyLength:
            return SendTkip(adapter, packet, a, slot, key_id);
        default:
            ReturnTxBuffer(a.bus, a.node);  // no usable key: dropped
            return NDIS_STATUS_SUCCESS;
    }
}

}  // namespace airpci
