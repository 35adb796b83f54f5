#include "core/datapath/receive_decrypt.h"

#include <cstring>

#include "core/bus_operations.h"
#include "core/crypto/mic_failure.h"
#include "core/crypto/peer_table.h"
#include "core/crypto/tkip.h"
#include "core/crypto/wep.h"
#include "core/datapath/receive_descriptor.h"
#include "platform/kernel/le_bytes.h"

namespace core {

using namespace rx;

namespace {

constexpr ULONG kWepOverhead = 8;  // IV and ICV

// The key a protected frame is decrypted with.
struct ReceiveKey {
    bool tkip;
    const UCHAR* key;
    ULONG key_length;
    const KeySlot* slot;
    bool group;  // a default (group) slot
    bool peer;   // an ad hoc group key: the state is the transmitter's, in the peer table
    UCHAR key_id;
    // A working copy of the receive state; it is kept only for a frame that passes every check.
    TkipReceiveState state;
};

bool ChooseKey(AdapterContext* adapter, std::span<const UCHAR> f, UCHAR key_id, ReceiveKey* k) {
    *k = {};
    if (!adapter->wpa_enabled) {
        const UCHAR* wep = adapter->connection.key_slots[key_id];
        if (wep[kKeySlotValidByte] == 0) return false;
        k->key = wep;
        k->key_length = adapter->params.key_length == 13 ? 13 : 5;
        k->group = true;
        return true;
    }
    CryptoFields& c = adapter->crypto;
    const bool group_address = (f[kAddress1] & 1) != 0;
    const bool use_default = group_address || c.key_slots[kPairwiseSlot].key.KeyLength == 0;
    const KeySlot& slot = c.key_slots[use_default ? key_id : kPairwiseSlot];
    k->slot = &slot;
    k->group = use_default;
    k->key = slot.key.KeyMaterial;
    k->key_length = slot.key.KeyLength;
    if (k->key_length == 5 || k->key_length == 13) return true;
    if (k->key_length != kTkipKeyLength) return false;
    k->tkip = true;
    k->key_id = key_id;
    // An ad hoc group key keeps a receive sequence per transmitter. A transmitter not in the
    // table starts afresh, but gets an entry only once one of its frames has passed its checks:
    // frames that do not decrypt must not push real peers out of the table.
    k->peer = adapter->params.port_type == kPortAdhoc && use_default;
    if (k->peer) {
        if (const PeerEntry* e = FindPeer(c.peers, f.data() + kAddress2))
            k->state = e->group[key_id];
        return true;
    }
    if (slot.receive_state == nullptr) return false;
    k->state = *slot.receive_state;
    return true;
}

// Keeps the receive state of a frame (or train) that decrypted and passed its Michael check.
void KeepReceiveState(AdapterContext* adapter, const ReceiveKey& k, const UCHAR* transmitter) {
    if (!k.tkip) return;
    NdisAcquireSpinLock(&adapter->crypto_lock);
    if (k.peer) {
        FindOrAddPeer(adapter->crypto.peers, transmitter).group[k.key_id] = k.state;
    } else {
        *k.slot->receive_state = k.state;
    }
    NdisReleaseSpinLock(&adapter->crypto_lock);
}

// Decrypts the body into `to` (which may be the body start); returns the plaintext bytes written
// (MIC included for TKIP), or -1 when the frame does not decrypt.
LONG DecryptBody(AdapterContext* adapter, ReceiveKey& k, std::span<const UCHAR> f,
                 std::span<const UCHAR> body, UCHAR* to) {
    NdisAcquireSpinLock(&adapter->crypto_lock);
    LONG written = -1;
    if (k.tkip) {
        ULONG length = 0;
        if (TkipDecrypt(adapter->crypto_workspace, f.data() + kAddress2, *k.slot, k.state, body, to,
                        &length) == kTkipOk)
            written = static_cast<LONG>(length);
    } else if (WepDecrypt(adapter->crypto_workspace, k.key_length, k.key, body.data(),
                          static_cast<ULONG>(body.size()) - 4, body.data() + 4, to, 0xFFFFFFFF,
                          TRUE)) {
        written = static_cast<LONG>(body.size() - kWepOverhead);
    }
    NdisReleaseSpinLock(&adapter->crypto_lock);
    if (written < 0) ++adapter->connection.undecryptable;
    return written;
}

// Michael over destination, source and payload; the MIC follows the payload. A mismatch counts
// the frame as undecryptable and, from the distribution system, reports a MIC failure.
bool MicMatches(AdapterContext* adapter, const ReceiveKey& k, std::span<const UCHAR> f,
                const UCHAR* payload, ULONG length) {
    const UCHAR* source = f.data() + (adapter->params.port_type == kPortAdhoc ? 24 : 30);
    UCHAR mic[kMichaelBytes];
    Michael(k.key + 16, f.data() + kAddress1, source, 0, payload, length, mic);
    if (std::memcmp(mic, payload + length, kMichaelBytes) == 0) return true;
    ++adapter->connection.undecryptable;
    if (f[kFrameFlags] & kFromDs)
        ReportMicFailure(adapter, k.group ? TRUE : FALSE, f.data() + kAddress2);
    return false;
}

Decrypted ContinueReassembly(AdapterContext* adapter, ReceiveKey& k, std::span<UCHAR> f,
                             std::span<const UCHAR> body, USHORT sequence, Plaintext* out) {
    Reassembly& r = adapter->datapath.reassembly;
    if (!r.in_progress || sequence != static_cast<USHORT>(r.sequence_control + 1) ||
        std::memcmp(r.transmitter, f.data() + kAddress2, 6) != 0)
        return Decrypted::kDropped;
    k.state = r.state;  // the train's counters so far, kept once its MIC passes
    const ULONG plain =
        static_cast<ULONG>(body.size()) - (k.tkip ? kTkipOverhead - kMichaelBytes : kWepOverhead);
    // The held buffer has its room and no more: a train that outgrows it is abandoned.
    if (plain > kReassemblyRoom - r.write_position) {
        DropReassembly(adapter);
        return Decrypted::kDropped;
    }
    if (DecryptBody(adapter, k, f, body, r.held + kReceiveHeaderBytes + r.write_position) < 0)
        return Decrypted::kDropped;
    r.write_position += plain;
    r.payload_length += plain;
    r.state = k.state;
    if (f[kFrameFlags] & kMoreFragments) {
        r.sequence_control = sequence;
        return Decrypted::kDropped;  // this fragment's buffer goes back; the train goes on
    }
    UCHAR* held = r.held;
    r.held = nullptr;
    r.in_progress = 0;
    if (k.tkip) {
        if (r.payload_length < kMichaelBytes) {
            ReturnHeldBuffer(adapter, held);
            return Decrypted::kDropped;
        }
        r.payload_length -= kMichaelBytes;
        const std::span<const UCHAR> first(held, kReceiveHeaderBytes);
        if (!MicMatches(adapter, k, first, held + kReceiveHeaderBytes, r.payload_length)) {
            ReturnHeldBuffer(adapter, held);
            return Decrypted::kDropped;
        }
    }
    KeepReceiveState(adapter, k, r.transmitter);
    *out = {held, kReceiveHeaderBytes + kReassemblyRoom, r.payload_length};
    return Decrypted::kDeliver;
}

}  // namespace

void ReturnHeldBuffer(AdapterContext* adapter, UCHAR* frame) {
    if (frame != nullptr && adapter->bus_ops != nullptr &&
        Chip(adapter).ReturnReceiveBuffer != nullptr)
        Chip(adapter).ReturnReceiveBuffer(adapter, frame);
}

void DropReassembly(AdapterContext* adapter) {
    Reassembly& r = adapter->datapath.reassembly;
    UCHAR* held = r.held;
    r = Reassembly{};
    ReturnHeldBuffer(adapter, held);
}

Decrypted DecryptReceived(AdapterContext* adapter, std::span<UCHAR> f, Plaintext* out) {
    // Every protected body holds an IV, with the key id, and an ICV; shorter ones are not counted.
    if (f.size() < kReceiveHeaderBytes + kWepOverhead) return Decrypted::kDropped;
    const std::span<UCHAR> body = f.subspan(kReceiveHeaderBytes);
    const UCHAR key_id = static_cast<UCHAR>(body[3] >> 6);
    ReceiveKey k;
    if (!ChooseKey(adapter, f, key_id, &k)) return Decrypted::kDropped;
    const USHORT sequence = le::Get16(f, kSequenceControl);
    const bool fragment = (sequence & 0x0F) != 0 || (f[kFrameFlags] & kMoreFragments) != 0;
    // TKIP needs its extended IV too and, in an unfragmented frame, the MIC.
    if (k.tkip && body.size() < (fragment ? kTkipOverhead - kMichaelBytes : kTkipOverhead))
        return Decrypted::kDropped;
    if ((sequence & 0x0F) != 0) return ContinueReassembly(adapter, k, f, body, sequence, out);

    if (adapter->datapath.reassembly.in_progress) DropReassembly(adapter);
    const LONG plain = DecryptBody(adapter, k, f, body, body.data());
    if (plain < 0) return Decrypted::kDropped;
    if (f[kFrameFlags] & kMoreFragments) {
        if (adapter->bus_ops == nullptr || Chip(adapter).ReturnReceiveBuffer == nullptr)
            return Decrypted::kDropped;  // no way to give a held buffer back: no reassembly
        // Whatever a bus hands on, a train whose first part outgrows the room is never started:
        // what follows would be written past the held buffer.
        if (static_cast<ULONG>(plain) > kReassemblyRoom) return Decrypted::kDropped;
        Reassembly& r = adapter->datapath.reassembly;
        r.in_progress = 1;
        r.held = f.data();
        r.write_position = static_cast<ULONG>(plain);
        r.payload_length = static_cast<ULONG>(plain);
        r.sequence_control = sequence;
        std::memcpy(r.transmitter, f.data() + kAddress2, 6);
        r.state = k.state;
        return Decrypted::kHeld;
    }
    ULONG payload = static_cast<ULONG>(plain);
    if (k.tkip) {
        payload -= kMichaelBytes;  // the length check above leaves room for it
        if (!MicMatches(adapter, k, f, body.data(), payload)) return Decrypted::kDropped;
    }
    KeepReceiveState(adapter, k, f.data() + kAddress2);
    *out = {f.data(), static_cast<ULONG>(f.size()), payload};
    return Decrypted::kDeliver;
}

}  // namespace core
