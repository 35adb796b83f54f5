// One WEP key added or removed while the adapter runs.
#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "core/reconfigure/reconfigure.h"

namespace core {

namespace {

// Thirteen bytes is a 104-bit WEP key; AddWepKey refuses anything longer before it copies.
constexpr ULONG kLongestWepKey = 13;

// For the endings that start no chip operation: the marker still has to show the sequence as done.
NDIS_STATUS Finish(AdapterContext* adapter, USHORT marker, NDIS_STATUS status) {
    adapter->StepMarker = marker;
    return status;
}

}  // namespace

// Resumable: the first call passes kProceed, later ones the status of the write that completed,
// and StepMarker tells which write that was. The key id is written first, then the key. If the
// first write does not pend, both run in one call.
NDIS_STATUS AddWepKey(AdapterContext* adapter, NDIS_STATUS status, UCHAR slot, ULONG length,
                      const UCHAR* key) {
    if (status == NDIS_STATUS_PENDING) return status;
    ConnectionFields& c = adapter->connection;
    if (status == kProceed) {
        if (c.privacy_capable == 0) return Finish(adapter, kMarkAddWepKeyDone, NDIS_STATUS_SUCCESS);
        // The slot storage holds a key in front of its valid byte; nothing longer fits.
        if (slot > 3 || length > kLongestWepKey || (length > 0 && key == nullptr))
            return Finish(adapter, kMarkAddWepKeyDone, NDIS_STATUS_INVALID_DATA);
        // A resumed call takes the slot from key_cursor and the length from params, not from its
        // arguments.
        c.key_cursor = slot;
        adapter->params.key_length = static_cast<UCHAR>(length);
        if (key != nullptr) NdisMoveMemory(c.key_slots[slot], key, length);
        // Set before the write starts, because a resumed call is recognised by this marker.
        adapter->StepMarker = kMarkKeyId;
        status = WriteDefaultKeyId(adapter, adapter->params.transmit_key_index);
        if (status == NDIS_STATUS_PENDING) return status;
    } else if (adapter->StepMarker != kMarkKeyId) {
        return status;  // the key write finished the sequence
    }
    // Set before the last write, so that its completion takes the early return above.
    adapter->StepMarker = kMarkAddWepKeyDone;
    if (status != NDIS_STATUS_SUCCESS) {
        c.privacy_capable = 0;  // as after a failed key load: WEP is unavailable until restart
        return status;
    }
    return WriteDefaultKey(adapter, c.key_cursor, c.key_slots[c.key_cursor],
                           adapter->params.key_length);
}

// Works like AddWepKey, but writes the key presence record first and the default key id second.
NDIS_STATUS RemoveWepKey(AdapterContext* adapter, NDIS_STATUS status, UCHAR slot) {
    if (status == NDIS_STATUS_PENDING) return status;
    ConnectionFields& c = adapter->connection;
    if (status == kProceed) {
        // Cleared even when the removal then ends early or is refused for its slot.
        c.encryption_seen = 0;
        if (c.privacy_capable == 0)
            return Finish(adapter, kMarkRemoveWepKeyDone, NDIS_STATUS_SUCCESS);
        if (slot > 3) return Finish(adapter, kMarkRemoveWepKeyDone, NDIS_STATUS_INVALID_DATA);
        c.key_cursor = slot;
        // Only the valid byte is cleared; the key bytes stay in the slot. WepStatus reads this
        // byte for the transmit key.
        c.key_slots[slot][kKeySlotValidByte] = 0;
        adapter->StepMarker = kMarkKeyDerived;
        steps::BuildOneWord(adapter, kRecordKeyPresence, KeyPresence(adapter));
        c.sub_step = steps::SubStep(steps::kWrite, kRecordKeyPresence);
        status = steps::WriteBuiltRecord(adapter);
        if (status == NDIS_STATUS_PENDING) return status;
    } else if (adapter->StepMarker != kMarkKeyDerived) {
        return status;  // the key id write finished the sequence
    }
    adapter->StepMarker = kMarkRemoveWepKeyDone;
    // A failed presence write skips the key id write and, unlike in AddWepKey, leaves
    // privacy_capable as it is.
    if (status != NDIS_STATUS_SUCCESS) return status;
    return WriteDefaultKeyId(adapter, adapter->params.transmit_key_index);
}

}  // namespace core
