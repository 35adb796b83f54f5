// OID_802_11_ADD_KEY and OID_802_11_REMOVE_KEY through the framework host: the refusals, and what
// each accepted request leaves in the five key slots.
#include <cstring>

#include "core/requests/requests.h"
#include "tests/fixtures/request_fixture.h"

namespace reqtest {
namespace {

using namespace core;

const Bytes kBroadcast(6, 0xFF);
const Bytes kAp = {0x02, 0, 0, 0, 1, 6};

Bytes Pattern(std::size_t n, std::uint8_t from) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

// NDIS_802_11_KEY: length, index, key length, BSSID, 6 bytes to the counter, counter, material.
Bytes Key(ULONG index, const Bytes& bssid, const Bytes& material, ULONG length_field = 0,
          ULONG key_length = 0) {
    Bytes b =
        Cat(Cat(U32(length_field != 0 ? length_field : 32 + static_cast<ULONG>(material.size())),
                U32(index)),
            U32(key_length != 0 ? key_length : static_cast<ULONG>(material.size())));
    b = Cat(Cat(b, bssid), Bytes(6, 0));
    b = Cat(Cat(b, Pattern(8, 0xA1)), material);
    return b;
}

class KeyTest : public RequestTest {
  protected:
    void SetUp() override {
        RequestTest::SetUp();
        StartAdapter();
    }
    void Expect(const char* name, NDIS_OID oid, const Bytes& data, NDIS_STATUS status,
                ULONG needed) {
        SCOPED_TRACE(name);
        ndis::RequestResult r = Set(oid, data);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.bytes_needed, needed);
    }
    KeySlot& Slot(ULONG n) { return ctx()->crypto.key_slots[n]; }
};

TEST_F(KeyTest, KeyRequestsAreCheckedBeforeAnySlotChanges) {
    Slot(1).key.KeyLength = 13;
    Slot(kPairwiseSlot).key.KeyLength = 32;
    Expect("short", OID_802_11_ADD_KEY, Bytes(31, 0), NDIS_STATUS_BUFFER_TOO_SHORT, 32);
    Expect("header only", OID_802_11_ADD_KEY, Cat(Cat(U32(37), U32(1)), Cat(U32(5), Bytes(20, 0))),
           NDIS_STATUS_BUFFER_TOO_SHORT, 37);
    Expect("length 16", OID_802_11_ADD_KEY, Key(1, kBroadcast, Bytes(16, 1)),
           NDIS_STATUS_INVALID_DATA, 32);
    Bytes cut = Key(1, kBroadcast, Bytes(32, 1));
    cut.pop_back();
    Expect("material cut", OID_802_11_ADD_KEY, cut, NDIS_STATUS_BUFFER_TOO_SHORT, 64);
    Expect("length field", OID_802_11_ADD_KEY, Key(1, kBroadcast, Bytes(32, 1), 63),
           NDIS_STATUS_INVALID_DATA, 64);
    Expect("index 4", OID_802_11_ADD_KEY, Key(4, kBroadcast, Bytes(5, 1)), NDIS_STATUS_INVALID_DATA,
           37);
    Expect("pairwise not transmit", OID_802_11_ADD_KEY, Key(0x40000000, kAp, Bytes(32, 1)),
           NDIS_STATUS_INVALID_DATA, 64);
    Expect("pairwise broadcast", OID_802_11_ADD_KEY, Key(0xC0000000, kBroadcast, Bytes(32, 1)),
           NDIS_STATUS_INVALID_DATA, 64);
    Expect("pairwise index 1", OID_802_11_ADD_KEY, Key(0xC0000001, kAp, Bytes(32, 1)),
           NDIS_STATUS_INVALID_DATA, 64);
    Expect("pairwise WEP", OID_802_11_ADD_KEY, Key(0xC0000000, kAp, Bytes(13, 1)),
           NDIS_STATUS_INVALID_DATA, 45);
    Expect("remove short", OID_802_11_REMOVE_KEY, Bytes(3, 0), NDIS_STATUS_BUFFER_TOO_SHORT, 4);
    Expect("remove no index", OID_802_11_REMOVE_KEY, Bytes(6, 0), NDIS_STATUS_BUFFER_TOO_SHORT, 8);
    Expect("remove transmit", OID_802_11_REMOVE_KEY, Cat(U32(16), U32(0x80000001)),
           NDIS_STATUS_INVALID_DATA, 4);
    Expect("remove index 4", OID_802_11_REMOVE_KEY, Cat(U32(16), U32(4)), NDIS_STATUS_INVALID_DATA,
           4);
    Expect("remove pairwise 1", OID_802_11_REMOVE_KEY, Cat(U32(16), U32(0x40000001)),
           NDIS_STATUS_INVALID_DATA, 4);
    EXPECT_EQ(Slot(1).key.KeyLength, 13u);
    EXPECT_EQ(Slot(kPairwiseSlot).key.KeyLength, 32u);

    // Ad hoc: a group key for one station is refused.
    ctx()->params.port_type = 0;
    Expect("adhoc directed group key", OID_802_11_ADD_KEY, Key(1, kAp, Bytes(32, 1)),
           NDIS_STATUS_INVALID_DATA, 64);
}

TEST_F(KeyTest, TkipKeysFillTheirSlotsWithCountersAndMicKeysInPlace) {
    const Bytes pairwise = Pattern(32, 0x10), group = Pattern(32, 0x50);
    Slot(kPairwiseSlot).receive_state->valid = 1;
    // Pairwise, transmit, with its receive counter.
    Expect("pairwise", OID_802_11_ADD_KEY, Key(0xE0000000, kAp, pairwise), NDIS_STATUS_SUCCESS, 64);
    const KeySlot& p = Slot(kPairwiseSlot);
    EXPECT_EQ(p.key.KeyLength, 32u);
    EXPECT_EQ(p.key.KeyIndex, 0xE0000000u);
    EXPECT_EQ(p.key.Length, 64u);
    EXPECT_EQ(Bytes(p.key.BSSID, p.key.BSSID + 6), kAp);
    EXPECT_EQ(Bytes(p.key.KeyMaterial, p.key.KeyMaterial + 32), pairwise);
    EXPECT_EQ(Bytes(p.receive_state->last_tsc, p.receive_state->last_tsc + 6), Pattern(6, 0xA1));
    EXPECT_EQ(p.receive_state->valid, 0);
    EXPECT_EQ(p.tsc_low, 0);
    EXPECT_EQ(ctx()->params.transmit_key_index, 0);
    EXPECT_EQ(ctx()->params.key_length, 13);

    // Group key 2 from the authenticator's side: its MIC halves change places.
    Expect("group", OID_802_11_ADD_KEY, Key(0x10000002, kBroadcast, group), NDIS_STATUS_SUCCESS,
           64);
    const KeySlot& g = Slot(2);
    EXPECT_EQ(Bytes(g.key.KeyMaterial, g.key.KeyMaterial + 16),
              Bytes(group.begin(), group.begin() + 16));
    EXPECT_EQ(Bytes(g.key.KeyMaterial + 16, g.key.KeyMaterial + 24),
              Bytes(group.begin() + 24, group.end()));
    EXPECT_EQ(Bytes(g.key.KeyMaterial + 24, g.key.KeyMaterial + 32),
              Bytes(group.begin() + 16, group.begin() + 24));
    EXPECT_EQ(Bytes(g.receive_state->last_tsc, g.receive_state->last_tsc + 6), Bytes(6, 0));
    EXPECT_EQ(ctx()->params.transmit_key_index, 0);  // not a transmit key

    Expect("remove pairwise", OID_802_11_REMOVE_KEY, Cat(U32(16), U32(0x40000000)),
           NDIS_STATUS_SUCCESS, 4);
    EXPECT_EQ(Slot(kPairwiseSlot).key.KeyLength, 0u);
    EXPECT_EQ(Slot(kPairwiseSlot).receive_state, &ctx()->crypto.receive_states[kPairwiseSlot]);
    EXPECT_EQ(Slot(2).key.KeyLength, 32u);
}

TEST_F(KeyTest, AdhocGroupKeysForgetThePeersAndCountFromTheClock) {
    ctx()->params.port_type = 0;
    PeerTable& peers = ctx()->crypto.peers;
    peers.used = 1;
    peers.entry[0].group[3].valid = 1;
    peers.entry[0].group[3].last_tsc[0] = 9;
    peers.entry[0].group[1].valid = 1;
    machine.RunFor(vm::kSecond);
    Expect("adhoc", OID_802_11_ADD_KEY, Key(3, kBroadcast, Pattern(32, 0)), NDIS_STATUS_SUCCESS,
           64);
    EXPECT_EQ(peers.entry[0].group[3].valid, 0);
    EXPECT_EQ(peers.entry[0].group[3].last_tsc[0], 0);
    EXPECT_EQ(peers.entry[0].group[1].valid, 1);  // another key's receive state stays
    const KeySlot& s = Slot(3);
    EXPECT_NE(s.tsc_low | s.iv32_low | s.iv32_high, 0);
}

}  // namespace
}  // namespace reqtest
