#include "core/datapath/transmit_build.h"

#include <algorithm>
#include <cstring>

#include "core/crypto/mic_failure.h"
#include "core/crypto/tkip.h"
#include "core/crypto/wep.h"
#include "core/datapath/send_queue.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kWepIvField = 4;
constexpr ULONG kTkipRoom = 2312;  // IV field, payload, MIC and ICV
constexpr USHORT kProtectedFrame = 0x4000;
// Both positions are byte offsets from the start of the output buffer.
constexpr ULONG kFrameControlAt = 14;
constexpr ULONG kDataLengthAt = 44;

// Assembles header, security header room, SNAP header and payload in `out`; returns the header
// length with SNAP (the payload follows), or 0 when the frame cannot fit with `trailer` bytes
// after the payload.
ULONG Assemble(const AdapterContext* adapter, PNDIS_PACKET packet,
               std::span<const UCHAR, kEthernetHeaderBytes> ethernet, ULONG payload,
               std::span<UCHAR> out, ULONG security, ULONG trailer, bool protect) {
    // The header is built aside because its SNAP part has to land `security` bytes further on than
    // BuildTransmitHeader puts it.
    UCHAR header[kMaxTxHeaderBytes];
    const ULONG header_bytes = BuildTransmitHeader(adapter, ethernet, payload, header);
    const ULONG snap = header_bytes - kTxHeaderBytes;
    // Checked before the first write, so a frame that does not fit leaves `out` untouched; it also
    // keeps the subspan below in range.
    if (kTxHeaderBytes + security + snap + payload + trailer > out.size()) return 0;
    std::memcpy(out.data(), header, kTxHeaderBytes);
    if (protect) {
        const USHORT control = le::Get16(out, kFrameControlAt);
        le::Write16(out, kFrameControlAt, static_cast<USHORT>(control | kProtectedFrame));
    }
    std::memcpy(out.data() + kTxHeaderBytes + security, header + kTxHeaderBytes, snap);
    const ULONG at = kTxHeaderBytes + security + snap;
    // The packet's Ethernet header is skipped, since the built header replaces it. A packet
    // holding fewer than `payload` bytes after it fails the frame.
    if (CopyFromPacket(packet, kEthernetHeaderBytes, out.subspan(at, payload)) != payload) return 0;
    return at;
}

// A payload of 100 bytes behind an 8-byte SNAP header gives 108 bytes to encrypt and, with the
// 4-byte IV field and 4-byte ICV, a data length of 116.
BuildResult Wep(AdapterContext* adapter, PNDIS_PACKET packet,
                std::span<const UCHAR, kEthernetHeaderBytes> ethernet, ULONG payload,
                std::span<UCHAR> out, const UCHAR* key, ULONG key_length, IvRule rule, bool protect,
                ULONG* length) {
    const UCHAR* iv = NextWepIv(adapter, rule);
    const ULONG body_at =
        Assemble(adapter, packet, ethernet, payload, out, kWepIvField, kWepIcvBytes, protect);
    if (body_at == 0) return BuildResult::kFailed;
    std::memcpy(out.data() + kTxHeaderBytes, iv, kWepIvField);
    const ULONG plain = body_at - kTxHeaderBytes - kWepIvField + payload;  // SNAP and payload
    UCHAR* body = out.data() + kTxHeaderBytes + kWepIvField;
    NdisAcquireSpinLock(&adapter->crypto_lock);
    WepEncrypt(adapter->crypto_workspace, key_length, key, iv, plain, body, body, 0xFFFFFFFF, TRUE);
    NdisReleaseSpinLock(&adapter->crypto_lock);
    const ULONG data_length = kWepIvField + plain + kWepIcvBytes;
    le::Write16(out, kDataLengthAt, static_cast<USHORT>(data_length));
    *length = kTxHeaderBytes + data_length;
    return BuildResult::kBuilt;
}

BuildResult Tkip(AdapterContext* adapter, PNDIS_PACKET packet,
                 std::span<const UCHAR, kEthernetHeaderBytes> ethernet, ULONG payload,
                 std::span<UCHAR> out, KeySlot& slot, UCHAR key_id, ULONG* length) {
    const ULONG body_at = Assemble(adapter, packet, ethernet, payload, out, kTkipIvFieldBytes,
                                   kMichaelBytes + 4, true);
    if (body_at == 0) return BuildResult::kFailed;
    const ULONG plain = body_at - kTxHeaderBytes - kTkipIvFieldBytes + payload;
    const UCHAR* mic_key =
        slot.key.KeyMaterial + (adapter->params.port_type == kPortInfrastructure ? 24 : 16);
    const ULONG room = std::min<ULONG>(kTkipRoom, static_cast<ULONG>(out.size()) - kTxHeaderBytes);
    UCHAR* frame = out.data();
    ULONG data_length = 0;
    NdisAcquireSpinLock(&adapter->crypto_lock);
    const BOOLEAN done =
        TkipEncrypt(adapter->crypto_workspace, ethernet.data(), ethernet.data() + 6, frame + 24, 0,
                    slot, mic_key, key_id, frame + kTxHeaderBytes + kTkipIvFieldBytes, plain,
                    out.subspan(kTxHeaderBytes, room), &data_length);
    NdisReleaseSpinLock(&adapter->crypto_lock);
    if (!done) return BuildResult::kFailed;
    le::Write16(out, kDataLengthAt, static_cast<USHORT>(data_length));
    *length = kTxHeaderBytes + data_length;
    return BuildResult::kBuilt;
}

bool UsableKey(const KeySlot& slot) {
    const ULONG length = slot.key.KeyLength;
    return length == 5 || length == 13 || length == kTkipKeyLength;
}

}  // namespace

ULONG WpaTransmitSlot(const AdapterContext* adapter, const UCHAR* destination) {
    // Address 1 is the BSSID in infrastructure mode: there every frame takes the pairwise key.
    const bool infrastructure = adapter->params.port_type == kPortInfrastructure;
    const UCHAR* address1 = infrastructure ? adapter->connection.current_bssid : destination;
    const bool pairwise =
        (address1[0] & 1) == 0 && adapter->crypto.key_slots[kPairwiseSlot].key.KeyLength != 0;
    return pairwise ? kPairwiseSlot : adapter->params.transmit_key_index & 3;
}

// The type follows the two 6-byte addresses, high byte first: 0x88, 0x8E reads as 0x888E. A packet
// too short to hold it is not EAPOL.
bool IsEapolPacket(PNDIS_PACKET packet) {
    UCHAR type[2] = {};
    return CopyFromPacket(packet, 12, type) == 2 &&
           static_cast<USHORT>(type[0] << 8 | type[1]) == kEthernetTypeEapol;
}

TransmitBuilder ChooseTransmitBuilder(const AdapterContext* adapter, const UCHAR* destination,
                                      bool eapol) {
    const AdapterParameters& p = adapter->params;
    if (adapter->wpa_enabled) {
        const bool pairwise = adapter->crypto.key_slots[kPairwiseSlot].key.KeyLength != 0;
        if (eapol && !pairwise) return TransmitBuilder::kPlain;
        if (!eapol && p.WepReq == 0) return TransmitBuilder::kRefuse;
        // The slot the frame would go out under must hold a key a cipher takes.
        const KeySlot& slot = adapter->crypto.key_slots[WpaTransmitSlot(adapter, destination)];
        return UsableKey(slot) ? TransmitBuilder::kWpa : TransmitBuilder::kRefuse;
    }
    if (p.EncryptInDriver && p.WepReq != 0 && !eapol) {
        // The chip was told the driver encrypts: without the key the frame would leave in clear.
        const UCHAR index = static_cast<UCHAR>(p.transmit_key_index & 3);
        return adapter->connection.key_slots[index][kKeySlotValidByte] != 0
                   ? TransmitBuilder::kWep
                   : TransmitBuilder::kRefuse;
    }
    return TransmitBuilder::kPlain;
}

// During the grace period only EAPOL passes, and each such frame restarts the countermeasure timer
// with kMicEapolGraceMs.
bool PassesMicGrace(AdapterContext* adapter, bool eapol) {
    if (adapter->crypto.mic_failure_state != kMicGrace) return true;
    if (!eapol) return false;
    BOOLEAN pending = FALSE;
    NdisMCancelTimer(&adapter->countermeasure_timer, &pending);
    // A timer that was no longer pending is not armed again.
    if (pending) NdisMSetTimer(&adapter->countermeasure_timer, kMicEapolGraceMs);
    return true;
}

PNDIS_PACKET RunTransmitPump(AdapterContext* adapter, BOOLEAN complete, BOOLEAN* refused) {
    const PumpBus& bus = adapter->bus_ops->pump;
    PNDIS_PACKET last = nullptr;
    if (refused != nullptr) *refused = FALSE;
    NdisAcquireSpinLock(&adapter->pump_lock);
    while (bus.ready(adapter)) {
        PNDIS_PACKET packet = DequeueSend(adapter);
        if (packet == nullptr) break;
        const PacketSizes sizes = CachedPacketSizes(packet);
        UCHAR destination[6] = {};
        CopyFromPacket(packet, 0, destination);
        CountTraffic(adapter->datapath.transmitted, destination, sizes.total_length);
        const bool eapol = IsEapolPacket(packet);
        const bool grace_held = !PassesMicGrace(adapter, eapol);
        const TransmitBuilder builder = grace_held
                                            ? TransmitBuilder::kRefuse
                                            : ChooseTransmitBuilder(adapter, destination, eapol);
        last = packet;
        if (builder == TransmitBuilder::kRefuse) {
            ++adapter->datapath.sends_discarded;
            if (!complete) {
                // Handed back to the sender, which reports it failed.
                if (refused != nullptr) *refused = TRUE;
                break;
            }
            bus.finish(adapter, packet, NDIS_STATUS_FAILURE);
            // Missing keys hold up the queue; a frame held back by the grace period does not.
            if (grace_held) continue;
            break;
        }
        // A builder's failure is not the sender's: it shows in the counters only.
        if (builder == TransmitBuilder::kWep)
            bus.transmit_wep(adapter, packet);
        else if (builder == TransmitBuilder::kWpa)
            bus.transmit_wpa(adapter, packet);
        else
            bus.transmit_plain(adapter, packet);
        if (!complete) break;
        bus.finish(adapter, packet, NDIS_STATUS_SUCCESS);
    }
    NdisReleaseSpinLock(&adapter->pump_lock);
    return last;
}

// Any key length other than 13 counts as 5, matching the choice made on receive. The frame control
// field is left as BuildTransmitHeader wrote it.
BuildResult BuildWepFrame(AdapterContext* adapter, PNDIS_PACKET packet,
                          std::span<const UCHAR, kEthernetHeaderBytes> ethernet, ULONG payload,
                          std::span<UCHAR> out, ULONG* length) {
    const UCHAR* key = adapter->connection.key_slots[adapter->params.transmit_key_index & 3];
    const ULONG key_length = adapter->params.key_length == 13 ? 13 : 5;
    return Wep(adapter, packet, ethernet, payload, out, key, key_length, IvRule::kWepBuilder, false,
               length);
}

BuildResult BuildWpaFrame(AdapterContext* adapter, PNDIS_PACKET packet,
                          std::span<const UCHAR, kEthernetHeaderBytes> ethernet, ULONG payload,
                          std::span<UCHAR> out, ULONG* length) {
    const ULONG index = WpaTransmitSlot(adapter, ethernet.data());
    KeySlot& slot = adapter->crypto.key_slots[index];
    const UCHAR key_id = index == kPairwiseSlot ? 0 : static_cast<UCHAR>(index);
    switch (slot.key.KeyLength) {
        case 5:
        case 13:
            return Wep(adapter, packet, ethernet, payload, out, slot.key.KeyMaterial,
                       slot.key.KeyLength, IvRule::kWpaBuilder, true, length);
        case kTkipKeyLength:
            return Tkip(adapter, packet, ethernet, payload, out, slot, key_id, length);
        default:
            return BuildResult::kFailed;  // the pump refuses such a frame before it gets here
    }
}

}  // namespace core
