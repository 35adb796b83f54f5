// The software encryption state of the AdapterContext: the 802.11 key slots, the TKIP receive
// sequence states, the WEP IV, the Michael-failure state and the ad hoc peer table.
#pragma once

#include "platform/ndis/ndis.h"

namespace core {

constexpr ULONG kDefaultKeySlots = 4;
constexpr ULONG kPairwiseSlot = 4;  // follows the four default slots
constexpr ULONG kKeySlotCount = 5;
constexpr ULONG kTkipKeyLength = 32;
constexpr ULONG kPeerTableEntries = 256;
constexpr ULONG kPeerTableBuckets = 1024;

// Per key (or, for ad hoc group keys, per key and transmitter): where the receiver stands.
struct TkipReceiveState {
    UCHAR last_tsc[6];  // TSC0..TSC5 of the last accepted frame
    USHORT phase1[5];   // phase-1 output for the IV32 held in last_tsc[2..5]
    UCHAR valid;
};

// The framework's 802.11 key request as installed.
struct Ndis80211Key {
    ULONG Length;
    ULONG KeyIndex;
    ULONG KeyLength;  // 0 no key, 5 or 13 WEP, 32 TKIP
    UCHAR BSSID[6];
    ULONGLONG KeyRSC;
    UCHAR KeyMaterial[32];
};

struct KeySlot {
    USHORT tsc_low;  // TKIP transmit sequence counter bits 0..15
    USHORT iv32_low;
    USHORT iv32_high;
    USHORT phase1[5];  // phase-1 output for the current IV32
    UCHAR phase1_valid;
    TkipReceiveState* receive_state;
    Ndis80211Key key;
};

// One transmitter of an ad hoc network, with its receive state for each group key id. Links are
// entry numbers plus one, so that the zeroed table is an empty one.
struct PeerEntry {
    UCHAR address[6];
    USHORT chain_next;  // next entry in the same hash bucket
    USHORT older;       // recency list, towards the least recently used
    USHORT newer;
    TkipReceiveState group[kDefaultKeySlots];
};

struct PeerTable {
    USHORT bucket[kPeerTableBuckets];  // first entry of each chain; 0 when empty
    USHORT newest;
    USHORT oldest;
    USHORT used;  // entries handed out so far
    PeerEntry entry[kPeerTableEntries];
};

// MIC-failure states: 0 idle, 1 one failure in the last 60 s, 2 second failure (grace period),
// 3 countermeasures.
enum MicFailureState : UCHAR {
    kMicIdle = 0,
    kMicOneFailure = 1,
    kMicGrace = 2,
    kMicCountermeasures = 3,
};

struct CryptoFields {
    KeySlot key_slots[kKeySlotCount];
    TkipReceiveState receive_states[kKeySlotCount];  // where the slots' pointers point

    // WEP IV: the counter (its low 24 bits are the IV) and how often the current one was used.
    ULONG wep_iv_counter;
    USHORT wep_iv_uses;

    UCHAR mic_failure_state;
    UCHAR mic_offender[6];

    PeerTable peers;
};

}  // namespace core
