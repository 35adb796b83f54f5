// OID_802_11_ADD_KEY and OID_802_11_REMOVE_KEY: the five key slots of the software encryption
// (four group or default keys and the pairwise key), and the chip's WEP keys for 5- and 13-byte
// keys.
#include <cstring>

#include "core/reconfigure/reconfigure.h"
#include "core/requests/oids.h"
#include "core/requests/set_handlers.h"
#include "platform/kernel/le_bytes.h"

namespace core {
namespace {

// The top four bits of the key index are flags; the low 28 bits are the index itself.
constexpr ULONG kPairwiseBit = 0x40000000;
constexpr ULONG kTransmitBit = 0x80000000;
constexpr ULONG kRscBit = 0x20000000;
constexpr ULONG kAuthenticatorBit = 0x10000000;
// Byte offsets in the add-key request, which starts with its length at 0, the index at 4 and the
// key length at 8. The key follows kKeyRequestHeader.
constexpr ULONG kKeyBssid = 12;
constexpr ULONG kKeyRsc = 24;

bool IsBroadcast(const UCHAR* bssid) {
    for (ULONG n = 0; n < 6; ++n)
        if (bssid[n] != 0xFF) return false;
    return true;
}

bool IsAdhoc(const AdapterContext* adapter) {
    return IsAdhocPortType(adapter->params.port_type);
}

// Empties a slot and its replay state; the slot keeps pointing at its own receive state.
void ResetSlot(KeySlot& slot) {
    // Saved across the memset: with a null pointer FillSlot would skip the receive counter.
    TkipReceiveState* state = slot.receive_state;
    std::memset(&slot, 0, sizeof slot);
    slot.receive_state = state;
    if (state != nullptr) std::memset(state, 0, sizeof *state);
}

// The ad hoc transmit counter starts from the system time, so that a restarted station does not
// send counters its peers have seen.
ULONGLONG AdhocTransmitCounter() {
    LARGE_INTEGER now{};
    NdisGetCurrentSystemTime(&now);
    return static_cast<ULONGLONG>(now.QuadPart) & 0xFFFFFFFFFFFFull;
}

// Expects a slot that ResetSlot has emptied and an input already checked to hold the header and
// key_length bytes. It clears nothing itself, so a shorter key would leave the tail of a longer
// one.
void FillSlot(KeySlot& slot, std::span<const UCHAR> in, ULONG key_length,
              ULONGLONG transmit_counter) {
    const ULONG index = le::Get32(in, 4);
    slot.key.Length = le::Get32(in, 0);
    slot.key.KeyIndex = index;
    slot.key.KeyLength = key_length;
    std::memcpy(slot.key.BSSID, in.data() + kKeyBssid, 6);
    slot.key.KeyRSC = static_cast<ULONGLONG>(le::Get32(in, kKeyRsc)) |
                      static_cast<ULONGLONG>(le::Get32(in, kKeyRsc + 4)) << 32;
    std::memcpy(slot.key.KeyMaterial, in.data() + kKeyRequestHeader, key_length);
    // Only the first 6 of the 8 RSC bytes seed the receive counter. Without the flag the counter
    // stays at the zero ResetSlot gave it.
    if ((index & kRscBit) && slot.receive_state != nullptr)
        std::memcpy(slot.receive_state->last_tsc, in.data() + kKeyRsc, 6);
    // The counter is split from its low end: 0x123456789ABC gives tsc_low 0x9ABC, iv32_low 0x5678
    // and iv32_high 0x1234.
    slot.tsc_low = static_cast<USHORT>(transmit_counter);
    slot.iv32_low = static_cast<USHORT>(transmit_counter >> 16);
    slot.iv32_high = static_cast<USHORT>(transmit_counter >> 32);
    if (key_length == kTkipKeyLength && (index & kAuthenticatorBit)) {
        // The authenticator's transmit MIC key is the supplicant's receive key: swap the halves.
        UCHAR half[8];
        std::memcpy(half, slot.key.KeyMaterial + 16, 8);
        std::memmove(slot.key.KeyMaterial + 16, slot.key.KeyMaterial + 24, 8);
        std::memcpy(slot.key.KeyMaterial + 24, half, 8);
    }
}

}  // namespace

NDIS_STATUS SetAddKey(AdapterContext* adapter, ULONG& size) {
    const PendingRequest& r = adapter->request;
    const std::span<const UCHAR> in(r.buffer, r.buffer == nullptr ? 0 : r.length);
    size = kKeyRequestHeader;
    if (in.size() < kKeyRequestHeader) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const ULONG key_length = le::Get32(in, 8);
    if (key_length != 5 && key_length != 13 && key_length != kTkipKeyLength)
        return NDIS_STATUS_INVALID_DATA;
    size = key_length + kKeyRequestHeader;
    if (in.size() < size) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const ULONG index = le::Get32(in, 4);
    if (le::Get32(in, 0) < size || (index & 0x0FFFFFFF) >= kDefaultKeySlots)
        return NDIS_STATUS_INVALID_DATA;
    const bool broadcast = IsBroadcast(in.data() + kKeyBssid);
    const auto slot = static_cast<UCHAR>(index & 3);
    CryptoFields& c = adapter->crypto;
    if (!(index & kPairwiseBit)) {
        if (!broadcast && adapter->params.port_type == kPortAdhoc) return NDIS_STATUS_INVALID_DATA;
        ResetSlot(c.key_slots[slot]);
        if (IsAdhoc(adapter)) {
            for (ULONG n = 0; n < c.peers.used && n < kPeerTableEntries; ++n)
                std::memset(&c.peers.entry[n].group[slot], 0, sizeof(TkipReceiveState));
        }
        FillSlot(c.key_slots[slot], in, key_length, IsAdhoc(adapter) ? AdhocTransmitCounter() : 0);
    } else {
        const bool accepted = (!broadcast || key_length != kTkipKeyLength) &&
                              (index & 0x0FFFFFFF) == 0 && (index & kTransmitBit) &&
                              key_length == kTkipKeyLength;
        if (!accepted) return NDIS_STATUS_INVALID_DATA;
        ResetSlot(c.key_slots[kPairwiseSlot]);
        FillSlot(c.key_slots[kPairwiseSlot], in, key_length, 0);
    }
    AdapterParameters& p = adapter->params;
    if (key_length == kTkipKeyLength) {
        p.key_length = 13;
        if (index & kTransmitBit) p.transmit_key_index = slot;
        return NDIS_STATUS_SUCCESS;
    }
    p.key_length = static_cast<UCHAR>(key_length);
    std::memset(adapter->connection.key_slots[slot], 0, kKeySlotBytes);
    std::memcpy(adapter->connection.key_slots[slot], in.data() + kKeyRequestHeader, key_length);
    if (index & kTransmitBit) p.transmit_key_index = slot;
    return AddWepKey(adapter, kProceed, slot, key_length, in.data() + kKeyRequestHeader);
}

NDIS_STATUS SetRemoveKey(AdapterContext* adapter, ULONG& size) {
    const PendingRequest& r = adapter->request;
    const std::span<const UCHAR> in(r.buffer, r.buffer == nullptr ? 0 : r.length);
    size = 4;
    if (in.size() < 4) return NDIS_STATUS_BUFFER_TOO_SHORT;
    // The key index follows the length field: a buffer without it cannot name a key.
    if (in.size() < 8) {
        size = 8;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    const ULONG index = le::Get32(in, 4);
    // The mask leaves the RSC and authenticator bits in the value, so an index carrying either is
    // refused as too large. The pairwise bit is allowed: 0x40000000 names the pairwise key.
    if ((index & 0x3FFFFFFF) > 3 || (index & kTransmitBit)) return NDIS_STATUS_INVALID_DATA;
    const auto slot = static_cast<UCHAR>(index & 3);
    CryptoFields& c = adapter->crypto;
    KeySlot* target = &c.key_slots[slot];
    if (index & kPairwiseBit) {
        // There is one pairwise slot, so the only index that goes with the flag is 0.
        if (slot != 0) return NDIS_STATUS_INVALID_DATA;
        target = &c.key_slots[kPairwiseSlot];
    }
    // Read before ResetSlot zeroes it, because the length decides whether the chip has a key to
    // remove.
    const ULONG held = target->key.KeyLength;
    ResetSlot(*target);
    // A TKIP key was never given to the chip by SetAddKey, and an empty slot has length 0; both
    // end with success and no chip operation.
    if (held == 5 || held == 13) return RemoveWepKey(adapter, kProceed, slot);
    return NDIS_STATUS_SUCCESS;
}

}  // namespace core
