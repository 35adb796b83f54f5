// Ad hoc TKIP group keys keep a receive sequence per transmitter in a table of 256. Only a frame
// that decrypts and passes its Michael check makes or refreshes an entry, so a flood of junk from
// made-up senders cannot push a real peer out and open the door to replays of its frames.
#include <algorithm>

#include "sim/crypto/michael.h"
#include "sim/crypto/tkip.h"
#include "tests/fixtures/air_bench.h"

namespace {

using sim::air::Bytes;
using sim::air::MacAddress;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

Bytes Snap(const Bytes& payload) {
    Bytes b = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

class AdhocReplay : public airbench::AirTest {
  protected:
    void SetUp() override {
        airbench::AirTest::SetUp();
        Air(airbench::kAdhocPeer);
        JoinAdhocPeer();
        ASSERT_EQ(ctx()->link_state, 1);
        ASSERT_EQ(ctx()->params.port_type, 0u);
        ctx()->datapath.packet_filter = 0x0B;
        sender = world->medium().Attach("sender", quiet, 3);
        ctx()->wpa_enabled = 1;
        core::KeySlot& slot = ctx()->crypto.key_slots[1];
        slot.key.KeyLength = 32;
        std::copy(group.begin(), group.end(), slot.key.KeyMaterial);
        ASSERT_GE(ctx()->bss_count, 1u);
        std::copy_n(ctx()->bss_list + 4, 6, bssid.begin());
    }
    void TearDown() override {
        airbench::AirTest::TearDown();
        EXPECT_EQ(host.FaultCount(), 0u);
    }
    // A broadcast from `peer` under the group key (id 1); `bad_mic` spoils its Michael value
    // only, so the frame still decrypts.
    Bytes FromPeer(const MacAddress& peer, std::uint64_t tsc, std::uint8_t seed,
                   bool bad_mic = false) const {
        const Bytes msdu = Snap(Pattern(80, seed));
        sim::crypto::MicKey mic_key{};
        std::copy_n(group.begin() + 16, 8, mic_key.begin());
        auto mic = sim::crypto::Michael(mic_key, sim::air::kBroadcast, peer, 0, msdu);
        if (bad_mic) mic[0] ^= 1;
        Bytes plain = msdu;
        plain.insert(plain.end(), mic.begin(), mic.end());
        sim::crypto::TemporalKey tk{};
        std::copy_n(group.begin(), 16, tk.begin());
        return Frame(peer, tsc, sim::crypto::TkipEncrypt(tk, peer, tsc, 1, plain));
    }
    Bytes Frame(const MacAddress& peer, std::uint64_t sequence, const Bytes& body) const {
        Bytes f = {0x08, 0x40, 0, 0};
        f.insert(f.end(), sim::air::kBroadcast.begin(), sim::air::kBroadcast.end());
        f.insert(f.end(), peer.begin(), peer.end());
        f.insert(f.end(), bssid.begin(), bssid.end());
        f.push_back(static_cast<std::uint8_t>(sequence << 4));
        f.push_back(static_cast<std::uint8_t>(sequence >> 4));
        f.insert(f.end(), body.begin(), body.end());
        return f;
    }
    void Air2(const Bytes& frame) {
        sender->Transmit(frame, sim::kRate2M);
        machine.RunFor(2 * vm::kMillisecond);
    }
    std::size_t Indicated() const { return adapter->received().size(); }
    ULONG Undecryptable() { return ctx()->connection.undecryptable; }

    const Bytes group = Pattern(32, 0x90);
    MacAddress bssid{};
    airbench::AirSniffer quiet;
    std::unique_ptr<sim::RadioPort> sender;
};

TEST_F(AdhocReplay, AFloodOfJunkFromMadeUpSendersLeavesTheReplayGuardInPlace) {
    const MacAddress peer{0x02, 0, 0, 0, 0x0a, 0x07};
    const Bytes old = FromPeer(peer, 3, 1);
    std::size_t expected = Indicated();
    Air2(old);
    ASSERT_EQ(Indicated(), ++expected);
    // Protected junk with the group key's id and an extended IV from 256 senders never heard.
    for (unsigned n = 0; n < 256; ++n) {
        const MacAddress made_up{
            0x02, 0x66, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        Bytes junk = Pattern(100, static_cast<std::uint8_t>(n));
        junk[3] = 0x60;  // key id 1, extended IV
        Air2(Frame(made_up, n, junk));
    }
    EXPECT_EQ(Indicated(), expected);
    EXPECT_EQ(Undecryptable(), 256u);
    EXPECT_EQ(ctx()->crypto.peers.used, 1);
    Air2(old);  // the replay
    EXPECT_EQ(Indicated(), expected);
    EXPECT_EQ(Undecryptable(), 257u);
    Air2(FromPeer(peer, 4, 2));
    EXPECT_EQ(Indicated(), ++expected);
}

// A frame that decrypts but fails Michael neither makes an entry nor moves a peer's sequence:
// the genuine frames after it, with lower counters than the forged one, are still taken.
TEST_F(AdhocReplay, AFrameThatFailsItsMichaelCheckChangesNoPeersState) {
    const MacAddress peer{0x02, 0, 0, 0, 0x0a, 0x07}, stranger{0x02, 0x66, 0, 0, 0, 1};
    std::size_t expected = Indicated();
    Air2(FromPeer(peer, 3, 1));
    ASSERT_EQ(Indicated(), ++expected);
    Air2(FromPeer(peer, 50, 2, true));
    Air2(FromPeer(stranger, 50, 3, true));
    EXPECT_EQ(Indicated(), expected);
    EXPECT_EQ(Undecryptable(), 2u);
    EXPECT_EQ(ctx()->crypto.peers.used, 1);
    Air2(FromPeer(peer, 4, 4));
    Air2(FromPeer(stranger, 5, 5));
    EXPECT_EQ(Indicated(), expected + 2);
    EXPECT_EQ(ctx()->crypto.peers.used, 2);
}

// Sending in ad hoc mode: address 1 is the destination, so a unicast frame takes the pairwise key
// and a group frame the transmit key's group slot; with that slot empty a group frame is refused
// and nothing of it reaches the air, while unicast frames still go.
TEST_F(AdhocReplay, GroupFramesNeedTheGroupKeyUnicastFramesThePairwiseOne) {
    core::AdapterContext* c = ctx();
    core::KeySlot& pairwise = c->crypto.key_slots[core::kPairwiseSlot];
    pairwise.key.KeyLength = 32;
    const Bytes material = Pattern(32, 0x50);
    std::copy(material.begin(), material.end(), pairwise.key.KeyMaterial);
    c->params.transmit_key_index = 1;
    c->params.WepReq = 1;
    MacAddress own{};
    std::copy_n(c->connection.current_address, 6, own.begin());
    const MacAddress peer{0x02, 0, 0, 0, 0x0a, 0x01};
    const MacAddress multicast{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};  // group bit in byte 0 only
    // What the card sends to `to` now: -1 when nothing left, else the key id of the frame.
    auto send = [&](const MacAddress& to, NDIS_STATUS expected) {
        quiet.frames.clear();
        const ULONG discarded = c->datapath.sends_discarded;
        ndis::SendTicket* t = host.Send(
            adapter,
            {sim::air::BuildEthernet(sim::air::EthernetFrame{to, own, 0x0800, Pattern(60, 1)})});
        machine.RunFor(20 * vm::kMillisecond);
        EXPECT_TRUE(t->completed);
        EXPECT_EQ(t->status, expected);
        EXPECT_EQ(c->datapath.sends_discarded,
                  discarded + (expected == NDIS_STATUS_SUCCESS ? 0 : 1));
        int key_id = -1;
        for (const Bytes& f : quiet.frames) {
            if (f.size() > 28 && (f[0] & 0x0C) == 0x08 &&
                std::equal(own.begin(), own.end(), f.begin() + 10)) {
                EXPECT_EQ(f[1] & 0x40, 0x40);
                key_id = f[24 + 3] >> 6;
            }
        }
        return key_id;
    };
    EXPECT_EQ(send(peer, NDIS_STATUS_SUCCESS), 0);
    EXPECT_EQ(send(multicast, NDIS_STATUS_SUCCESS), 1);
    c->crypto.key_slots[1].key.KeyLength = 0;
    EXPECT_EQ(send(multicast, NDIS_STATUS_FAILURE), -1);
    EXPECT_EQ(send(peer, NDIS_STATUS_SUCCESS), 0);
}

}  // namespace
