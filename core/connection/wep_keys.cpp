// WEP key loading: key material from hexadecimal text, scrambled text or a pass phrase, the four
// key records, the transmit key id and the WEP flags.
#include <span>

#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "core/crypto/key_schedule_cache.h"
#include "core/crypto/md5.h"
#include "core/keytext/key_text.h"
#include "core/keytext/pass_phrase_keys.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

using steps::kWrite;
using steps::Step;
using steps::SubStep;

// Slot numbers other than 1..3 count as slot 0, for the record and the storage alike.
UCHAR KeySlotOf(UCHAR slot) {
    // Keeps the result usable as an index into the four key slots: 2 stays 2, while 4 becomes 0.
    return slot >= 1 && slot <= 3 ? slot : 0;
}
USHORT KeyRecordId(UCHAR slot) {
    return static_cast<USHORT>(kRecordDefaultKey0 + KeySlotOf(slot));
}

// Side effects of WriteDefaultKeyId; false when nothing is to be written (radio off).
bool PrepareKeyId(AdapterContext* a, UCHAR slot) {
    // The index and the IV byte change even with the radio off; only the record is left out.
    a->params.transmit_key_index = slot;
    // WEP carries the key id in the top two bits of the fourth IV byte: slot 2 gives 0x80.
    a->iv[3] = static_cast<UCHAR>(slot << 6);
    a->connection.encryption_seen = 0;
    if (a->params.EnableRadio == 0) return false;
    steps::BuildOneWord(a, kRecordDefaultKeyId, slot);
    return true;
}

// Stores a key in its slot and builds the key record from the slot. False means the radio is off:
// then neither the slot nor the record buffer is touched. A null key sends what the slot already
// holds.
bool PrepareKey(AdapterContext* a, UCHAR slot, const UCHAR* key, ULONG length) {
    ConnectionFields& c = a->connection;
    c.encryption_seen = 0;
    if (a->params.EnableRadio == 0) return false;
    UCHAR* storage = c.key_slots[KeySlotOf(slot)];
    if (length > 13) length = 13;
    // BuildKey passes the slot itself as the key, so there is nothing to copy in that case.
    if (key != nullptr && key != storage && length > 0) NdisMoveMemory(storage, key, length);
    storage[kKeySlotValidByte] = 1;
    const std::span<UCHAR> r(c.record);
    // Key bytes rounded up to words, plus the id word: 5 bytes give 3 + 1 = 4, 13 bytes give 7 + 1
    // = 8.
    le::Write16(r, 0, static_cast<USHORT>((length + 1) / 2 + 1));
    le::Write16(r, 2, KeyRecordId(slot));
    // Both key lengths are odd, so the last word needs a zero as its second byte.
    NdisZeroMemory(&r[4], 16);
    if (length > 0) NdisMoveMemory(&r[4], storage, length);
    return true;
}

// Unlike the key records, the flags are built without regard to the radio state.
void PrepareWepFlags(AdapterContext* a) {
    const AdapterParameters& p = a->params;
    const auto flags =
        static_cast<USHORT>((p.DecryptInDriver ? 0x80 : 0) | (p.EncryptInDriver ? 0x10 : 0) |
                            (p.WepReq != 0 ? 0x01 : 0) | p.WEPFactor);
    a->connection.encryption_seen = 0;
    steps::BuildOneWord(a, kRecordWepFlags, flags);
}

// A character that is not a hexadecimal digit counts as 0, so "G1" decodes to 0x01.
int HexNibble(UCHAR ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return 0;
}

ULONG PhraseLength(const ConnectionFields& c) {
    ULONG n = 0;
    while (n < kKeyMaterialBytes - 1 && c.key_material[n] != 0) ++n;
    return n;
}

// The material is cleared before the copy, so text must not point into it. At most
// kKeyMaterialBytes - 1 bytes are copied, which leaves a zero at the end for PhraseLength to stop
// at.
void SetMaterialText(ConnectionFields& c, const UCHAR* text, ULONG length) {
    NdisZeroMemory(c.key_material, sizeof c.key_material);
    if (length > kKeyMaterialBytes - 1) length = kKeyMaterialBytes - 1;
    if (length > 0) NdisMoveMemory(c.key_material, text, length);
}

// Decodes the scrambled key text into the key material; on failure the material is the letter.
void DecodeScrambled(AdapterContext* a, UCHAR letter) {
    // The text is copied into the key material first and decoded there. The letter decides which
    // blocks the decoding uses: 'l' takes the permanent address and the serial number, otherwise
    // the same block serves twice.
    ConnectionFields& c = a->connection;
    SetMaterialText(c, a->params.scrambled_key_text, a->params.scrambled_key_text_length);
    const bool own = letter == 'l';
    const UCHAR* block_a = own ? c.permanent_address : c.mode_m_block;
    const UCHAR* block_b = own ? c.serial_number : c.mode_m_block;
    if (!DecodeKeyText(block_a, block_b, c.key_material, kKeyMaterialBytes))
        SetMaterialText(c, &letter, 1);
}

// Derives the four keys into the key slots from the configured material.
void PrepareKeys(AdapterContext* a) {
    ConnectionFields& c = a->connection;
    AdapterParameters& p = a->params;
    // LoadWepKeys derives keys only while this is clear, so later loads send what the slots hold,
    // including keys stored by WriteDefaultKey.
    c.keys_prepared = 1;
    if (a->crypto_workspace != nullptr)
        InitCryptoWorkspace(a->crypto_workspace, kCryptoWorkspaceSize);
    // A usable pass phrase takes precedence over the hexadecimal keys.
    const bool phrase = p.EsarHpsSap.Length >= 2 && p.EsarHpsSap.Buffer != nullptr;
    const CountedString& source = phrase ? p.EsarHpsSap : p.DefaultKeys;
    const auto* text = static_cast<const UCHAR*>(source.Buffer);
    const ULONG text_length = steps::TextLength(source);
    const UCHAR first = text_length > 0 ? text[0] : 0;
    // The first character only selects this path; the text to decode comes from
    // scrambled_key_text.
    if (first == 'l' || first == 'm') {
        DecodeScrambled(a, first);
    } else if (!phrase) {
        // Hexadecimal keys; bytes the text does not reach stay zero.
        NdisZeroMemory(c.key_material, sizeof c.key_material);
        // An odd last digit is dropped: "1A2" gives the single byte 0x1A.
        ULONG pairs = text_length / 2;
        if (pairs > kKeyMaterialBytes) pairs = kKeyMaterialBytes;
        for (ULONG n = 0; n < pairs; ++n) {
            c.key_material[n] =
                static_cast<UCHAR>(HexNibble(text[2 * n]) << 4 | HexNibble(text[2 * n + 1]));
        }
    } else if (text_length == 0) {
        // Reached when the phrase has a length but starts with a zero character.
        const UCHAR m = 'm';
        SetMaterialText(c, &m, 1);
    } else {
        SetMaterialText(c, text, text_length);
    }

    // Lengths other than 13 are treated as 5.
    const ULONG length = p.key_length == 13 ? 13 : 5;
    if (!phrase) {
        // The slots take consecutive pieces of the material: with 13-byte keys slot 2 starts at
        // byte 26, with 5-byte keys at byte 10.
        for (ULONG slot = 0; slot < 4; ++slot)
            NdisMoveMemory(c.key_slots[slot], &c.key_material[slot * length], length);
    } else if (length == 5) {
        UCHAR keys[4][5];
        DeriveKeysLcg(c.key_material, PhraseLength(c), keys);
        for (ULONG slot = 0; slot < 4; ++slot) NdisMoveMemory(c.key_slots[slot], keys[slot], 5);
        // The low two bits of the first material byte choose the transmit key: 'b' is 0x62, which
        // gives slot 2.
        p.transmit_key_index = static_cast<UCHAR>(c.key_material[0] & 3);
    } else {
        UCHAR key[13];
        DeriveKeyMd5(c.key_material, PhraseLength(c), key);
        // One 13-byte key fills all four slots, so index 0 serves as well as another.
        for (ULONG slot = 0; slot < 4; ++slot) NdisMoveMemory(c.key_slots[slot], key, 13);
        p.transmit_key_index = 0;
    }
}

// LoadWepKeys as steps: key id, slots 0..3, WEP flags.
bool RadioOn(const AdapterContext* a) {
    return a->params.EnableRadio != 0;
}
void BuildKeyId(AdapterContext* a) {
    a->StepMarker = kMarkKeyId;
    a->connection.key_cursor = 0;
    // The result can be ignored because the table runs this step only when RadioOn holds.
    PrepareKeyId(a, a->params.transmit_key_index);
}
template <UCHAR Slot>
void BuildKey(AdapterContext* a) {
    ConnectionFields& c = a->connection;
    if (Slot == 3) {
        c.key_cursor = 0;
        a->StepMarker = kMarkKeyLast;
    } else {
        // Holds the slot to be written next, and returns to 0 with the last one.
        c.key_cursor = static_cast<UCHAR>(Slot + 1);
    }
    PrepareKey(a, Slot, c.key_slots[Slot], a->params.key_length == 13 ? 13 : 5);
}
void BuildFlags(AdapterContext* a) {
    a->StepMarker = kMarkLoadKeysDone;
    PrepareWepFlags(a);
}
// Ends the sequence on the first failed write. With privacy_capable cleared, a new LoadWepKeys
// call returns success without writing.
bool KeyWritten(AdapterContext* a, NDIS_STATUS& status) {
    if (status == NDIS_STATUS_SUCCESS) return true;
    a->connection.privacy_capable = 0;  // WEP counts as unavailable until the next start
    return false;
}

// With the radio off only the flags record is written.
constexpr Step kKeySteps[] = {
    {SubStep(kWrite, kRecordDefaultKeyId), RadioOn, BuildKeyId, nullptr, 0, KeyWritten},
    {SubStep(kWrite, kRecordDefaultKey0), RadioOn, BuildKey<0>, nullptr, 0, KeyWritten},
    {SubStep(kWrite, kRecordDefaultKey0 + 1), RadioOn, BuildKey<1>, nullptr, 0, KeyWritten},
    {SubStep(kWrite, kRecordDefaultKey0 + 2), RadioOn, BuildKey<2>, nullptr, 0, KeyWritten},
    {SubStep(kWrite, kRecordDefaultKey0 + 3), RadioOn, BuildKey<3>, nullptr, 0, KeyWritten},
    {SubStep(kWrite, kRecordWepFlags), nullptr, BuildFlags, nullptr, 0, KeyWritten},
};

}  // namespace

NDIS_STATUS LoadWepKeys(AdapterContext* adapter, NDIS_STATUS status) {
    if (status == NDIS_STATUS_PENDING) return status;
    ConnectionFields& c = adapter->connection;
    // Preparation belongs to the first call only; a re-entry goes straight to Run with the status
    // of the finished write.
    if (status == kProceed) {
        adapter->StepMarker = kMarkLoadKeys;
        if (c.privacy_capable == 0) {
            adapter->StepMarker = kMarkLoadKeysDone;
            return NDIS_STATUS_SUCCESS;
        }
        if (!c.keys_prepared) PrepareKeys(adapter);
        adapter->StepMarker = kMarkKeyDerived;
    }
    status = steps::Run(adapter, kKeySteps, status);
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkLoadKeysDone;
    return status;
}

NDIS_STATUS WriteWepFlags(AdapterContext* adapter) {
    PrepareWepFlags(adapter);
    // Set by hand because this write does not go through Run; it must name the operation before
    // the write is issued.
    adapter->connection.sub_step = SubStep(kWrite, kRecordWepFlags);
    return steps::WriteBuiltRecord(adapter);
}

NDIS_STATUS WriteDefaultKeyId(AdapterContext* adapter, UCHAR slot) {
    // With the radio off this succeeds without a write, though the new index and IV byte are kept.
    if (!PrepareKeyId(adapter, static_cast<UCHAR>(slot & 3))) return NDIS_STATUS_SUCCESS;
    adapter->connection.sub_step = SubStep(kWrite, kRecordDefaultKeyId);
    return steps::WriteBuiltRecord(adapter);
}

NDIS_STATUS WriteDefaultKey(AdapterContext* adapter, UCHAR slot, const UCHAR* key, ULONG length) {
    // With the radio off the call succeeds, but the key is not stored.
    if (!PrepareKey(adapter, slot, key, length)) return NDIS_STATUS_SUCCESS;
    adapter->connection.sub_step = SubStep(kWrite, KeyRecordId(slot));
    return steps::WriteBuiltRecord(adapter);
}

}  // namespace core
