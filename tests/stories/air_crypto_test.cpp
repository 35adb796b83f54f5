// Software encryption on the air: a card joins WEP networks with the driver encrypting and
// decrypting (the chip's own WEP off) and pings the wired host; a second radio, using the air's
// own ciphers, plays the access point for fragment trains, bad frames and TKIP.
#include <algorithm>
#include <cstring>

#include "PCIDriver/chip_access.h"
#include "core/connection/connection.h"
#include "core/crypto/mic_failure.h"
#include "platform/kernel/le_bytes.h"
#include "sim/air/ip_host.h"
#include "sim/crypto/michael.h"
#include "sim/crypto/tkip.h"
#include "sim/crypto/wep.h"
#include "tests/fixtures/air_bench.h"
#include "tests/fixtures/tshark.h"
#include "tests/fixtures/wpa_handshake.h"

namespace {

using airbench::kHostIp;
using airbench::kHostMac;
using airbench::kOwnIp;
using sim::air::Bytes;
using sim::air::EthernetFrame;
using sim::air::MacAddress;

constexpr MacAddress kBssid{0x02, 0x00, 0x00, 0x00, 0x01, 0x0b};
constexpr MacAddress kOther{0x02, 0x00, 0x00, 0x00, 0x0e, 0x09};
constexpr vm::Nanoseconds kMs = 1'000'000;

using airbench::WepAp;

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

using Sniffer = airbench::AirSniffer;

// A data frame from the distribution system: `flags` adds to from-DS; `sequence_control` raw.
Bytes Downlink(const MacAddress& to, const MacAddress& from, std::uint8_t flags,
               std::uint16_t sequence_control, const Bytes& body,
               const MacAddress& transmitter = kBssid) {
    Bytes f = {0x08, static_cast<std::uint8_t>(0x02 | flags), 0, 0};
    f.insert(f.end(), to.begin(), to.end());
    f.insert(f.end(), transmitter.begin(), transmitter.end());
    f.insert(f.end(), from.begin(), from.end());
    f.push_back(static_cast<std::uint8_t>(sequence_control));
    f.push_back(static_cast<std::uint8_t>(sequence_control >> 8));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes Snap(const Bytes& payload, std::uint16_t type = 0x0800) {
    Bytes b = {0xAA,
               0xAA,
               0x03,
               0x00,
               0x00,
               0x00,
               static_cast<std::uint8_t>(type >> 8),
               static_cast<std::uint8_t>(type)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

class CryptoAir : public airbench::AirTest {
  protected:
    // Joins the WEP network with the driver doing the ciphers; `bits` 40 or 104.
    void JoinWep(int bits) {
        const std::string key = bits == 40 ? "0102030405" : "0102030405060708090a0b0c0d";
        key_ = Hex(key);
        Air(WepAp("\"" + key + "\""));
        SetString("SSID", "velor-wep");
        SetNumber("WepReq", bits == 40 ? 1 : 6);
        SetNumber("DefaultKeyId", 1);
        std::string keys;
        for (int n = 0; n < 4; ++n) keys += key;
        SetString("DefaultKeys", keys);
        card = &Card();
        StartCard(*card);
        Seconds(3);
        ASSERT_EQ(ctx()->link_state, 1);
        std::copy_n(ctx()->connection.current_address, 6, own.begin());
        ctx()->datapath.packet_filter = 0x0B;
        sniffer_port = world->medium().Attach("sniffer", sniffer, 11);
    }
    sim::air::IpIdentity Self() const { return {own, kOwnIp}; }
    ndis::SendTicket* Send(const EthernetFrame& frame) {
        return host.Send(adapter, {sim::air::BuildEthernet(frame)});
    }
    std::vector<Bytes> SentByCard() const {
        std::vector<Bytes> out;
        for (const Bytes& f : sniffer.frames) {
            if (f.size() >= 24 && (f[0] & 0x0C) == 0x08 &&
                std::equal(own.begin(), own.end(), f.begin() + 10))
                out.push_back(f);
        }
        return out;
    }
    void Air2(const Bytes& frame) {
        sniffer_port->Transmit(frame, sim::kRate2M);
        machine.RunFor(20 * kMs);
    }
    std::size_t Indicated() const { return adapter->received().size(); }
    Bytes LastPayload() const {
        const Bytes& got = adapter->received().back().bytes;
        return Bytes(got.begin() + 14, got.end());
    }
    ULONG Undecryptable() const { return ctx_const()->connection.undecryptable; }
    const core::AdapterContext* ctx_const() const { return Context(adapter); }
    ULONG PoolCount() { return airpci::BusOf(ctx())->receive_pool.count; }
    Bytes Wep(const Bytes& plain, std::uint8_t iv = 0x21, std::uint8_t key_id = 0) {
        return sim::crypto::WepEncrypt(key_, {iv, 0x10, 0x01}, key_id, plain);
    }

    sim::adapter::Adapter* card = nullptr;
    MacAddress own{};
    Bytes key_;
    Sniffer sniffer;
    std::unique_ptr<sim::RadioPort> sniffer_port;
};

class WepAir : public CryptoAir, public testing::WithParamInterface<int> {};

TEST_P(WepAir, JoinsAndPingsTheWiredHostWithTheDriversOwnWep) {
    JoinWep(GetParam());
    ndis::SendTicket* arp = Send(sim::air::ArpRequest(Self(), kHostIp));
    Seconds(0.2);
    ASSERT_TRUE(arp->completed);
    sim::air::WiredHost* wired = world->FindWiredHost("host");
    ASSERT_EQ(wired->ArpReplies(), 1u);
    const Bytes data = Pattern(56, 0x30);
    Send(sim::air::EchoRequest(Self(), kHostMac, kHostIp, 0x42, 1, data));
    Seconds(0.2);
    EXPECT_EQ(wired->EchoReplies(), 1u);
    std::optional<sim::air::EchoReply> reply;
    for (const auto& r : adapter->received()) {
        if (auto e = sim::air::ParseEthernet(r.bytes))
            if (auto echo = sim::air::ParseEchoReply(*e)) reply = echo;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->data, data);
    // What the card sent is protected, and the air's own WEP opens it.
    const std::vector<Bytes> sent = SentByCard();
    ASSERT_EQ(sent.size(), 2u);
    for (const Bytes& f : sent) {
        EXPECT_EQ(f[1] & 0x40, 0x40);
        auto plain = sim::crypto::WepDecrypt(key_, Bytes(f.begin() + 24, f.end()));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(Bytes(plain->begin(), plain->begin() + 6), (Bytes{0xAA, 0xAA, 3, 0, 0, 0}));
    }
    EXPECT_EQ(Undecryptable(), 0u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, WepAir, testing::Values(40, 104));

TEST_F(CryptoAir, BadIcvIsCountedAndPlainFramesAreRefused) {
    JoinWep(40);
    const std::size_t before = Indicated();
    Bytes bad = Wep(Snap(Pattern(30, 1)));
    bad[10] ^= 0x01;
    Air2(Downlink(own, kOther, 0x40, 0x100, bad));
    EXPECT_EQ(Undecryptable(), 1u);
    Air2(Downlink(own, kOther, 0x00, 0x110, Snap(Pattern(30, 2))));  // unprotected
    EXPECT_EQ(Indicated(), before);
    Air2(Downlink(own, kOther, 0x40, 0x120, Wep(Snap(Pattern(30, 3)))));
    ASSERT_EQ(Indicated(), before + 1);
    EXPECT_EQ(LastPayload(), Pattern(30, 3));
    // Bodies too short for the IV and ICV, and key ids without a key, are dropped, not counted.
    Air2(Downlink(own, kOther, 0x40, 0x130, Bytes{1, 2, 3}));
    Air2(Downlink(own, kOther, 0x40, 0x140, Bytes{1, 2, 3, 0, 5, 6, 7}));
    ctx()->connection.key_slots[2][core::kKeySlotValidByte] = 0;
    Air2(Downlink(own, kOther, 0x40, 0x150, Wep(Snap(Pattern(30, 4)), 0x22, 2)));
    EXPECT_EQ(Indicated(), before + 1);
    EXPECT_EQ(Undecryptable(), 1u);
    // A body of IV and ICV alone is still checked.
    Bytes empty = Wep(Bytes{});
    empty.back() ^= 0x01;
    Air2(Downlink(own, kOther, 0x40, 0x160, empty));
    EXPECT_EQ(Undecryptable(), 2u);
}

TEST_F(CryptoAir, FragmentTrainsAreReassembledOrDropped) {
    JoinWep(40);
    const ULONG pool = PoolCount();
    const Bytes msdu = Snap(Pattern(900, 7));
    const Bytes parts[3] = {Bytes(msdu.begin(), msdu.begin() + 300),
                            Bytes(msdu.begin() + 300, msdu.begin() + 600),
                            Bytes(msdu.begin() + 600, msdu.end())};
    auto fragment = [&](std::uint16_t sequence, int n, bool more,
                        const MacAddress& transmitter = kBssid, const Bytes* part = nullptr) {
        return Downlink(own, kOther, static_cast<std::uint8_t>(0x40 | (more ? 0x04 : 0)),
                        static_cast<std::uint16_t>(sequence << 4 | n),
                        Wep(part ? *part : parts[n], static_cast<std::uint8_t>(n)), transmitter);
    };
    std::size_t before = Indicated();
    for (int n = 0; n < 3; ++n) Air2(fragment(1, n, n < 2));
    ASSERT_EQ(Indicated(), before + 1);
    EXPECT_EQ(LastPayload(), Pattern(900, 7));
    EXPECT_EQ(PoolCount(), pool);
    // Fragments that carry nothing, first or in the middle, neither end nor spoil the train.
    const Bytes nothing;
    const Bytes* with_empty[5] = {&nothing, &parts[0], &nothing, &parts[1], &parts[2]};
    for (int n = 0; n < 5; ++n) Air2(fragment(12, n, n < 4, kBssid, with_empty[n]));
    ASSERT_EQ(Indicated(), before + 2);
    EXPECT_EQ(LastPayload(), Pattern(900, 7));
    before = Indicated();
    Air2(fragment(12, 4, false, kBssid, &parts[2]));  // the last one again, after delivery
    EXPECT_EQ(Indicated(), before);

    struct Case {
        const char* what;
        std::vector<Bytes> frames;
    };
    const Case dropped[] = {
        {"missing middle", {fragment(2, 0, true), fragment(2, 2, false)}},
        {"out of order", {fragment(3, 0, true), fragment(3, 2, false), fragment(3, 1, true)}},
        {"another transmitter",
         {fragment(4, 0, true), fragment(4, 1, true, kOther), fragment(4, 2, false)}},
        {"new sequence number",
         {fragment(5, 0, true), fragment(6, 1, true), fragment(6, 2, false)}},
        {"new train abandons the old", {fragment(7, 0, true), fragment(8, 0, true)}},
    };
    for (const Case& c : dropped) {
        before = Indicated();
        for (const Bytes& f : c.frames) Air2(f);
        EXPECT_EQ(Indicated(), before) << c.what;
    }
    // A train that outgrows the held buffer is abandoned, never written beyond it, and what
    // follows of it finds no train to join.
    const Bytes big = Pattern(1000, 9);
    const Bytes small = Pattern(10, 9);
    before = Indicated();
    for (int n = 0; n < 3; ++n) Air2(fragment(9, n, true, kBssid, &big));
    Air2(fragment(9, 2, false, kBssid, &small));
    EXPECT_EQ(Indicated(), before);
    // One that fills the room exactly is delivered.
    const Bytes full = Snap(Pattern(2308, 5));
    const Bytes thirds[3] = {Bytes(full.begin(), full.begin() + 1000),
                             Bytes(full.begin() + 1000, full.begin() + 2000),
                             Bytes(full.begin() + 2000, full.end())};
    for (int n = 0; n < 3; ++n) Air2(fragment(11, n, n < 2, kBssid, &thirds[n]));
    ASSERT_EQ(Indicated(), before + 1);
    EXPECT_EQ(LastPayload(), Pattern(2308, 5));
    // A first fragment of the longest body taken (2312 bytes) leaves room for 12 bytes more; a
    // body one byte longer is not taken, and starts no train.
    const Bytes longest = Pattern(2304, 6), twelve = Pattern(12, 7), thirteen = Pattern(13, 7);
    const Bytes over = Pattern(2305, 6), four = Pattern(4, 7);
    const struct {
        std::uint16_t sequence;
        const Bytes* first;
        const Bytes* second;
        bool delivered;
    } bounds[] = {
        {13, &longest, &twelve, true}, {14, &longest, &thirteen, false}, {15, &over, &four, false}};
    for (const auto& row : bounds) {
        SCOPED_TRACE(row.sequence);
        before = Indicated();
        Air2(fragment(row.sequence, 0, true, kBssid, row.first));
        Air2(fragment(row.sequence, 1, false, kBssid, row.second));
        ASSERT_EQ(Indicated(), before + (row.delivered ? 1 : 0));
        if (!row.delivered) continue;
        Bytes whole = *row.first;
        whole.insert(whole.end(), row.second->begin(), row.second->end());
        EXPECT_EQ(LastPayload(), whole);
    }
    // Every held buffer is back in the pool.
    Air2(fragment(10, 0, false));
    EXPECT_EQ(PoolCount(), pool);
    EXPECT_EQ(Undecryptable(), 0u);
}

// TKIP keys installed by the test in the key slots, as the set handler installs them; the second
// radio plays the access point with the air's own TKIP and Michael.
class TkipAir : public CryptoAir {
  protected:
    void SetUp() override {
        CryptoAir::SetUp();
        JoinWep(40);
        pairwise = Pattern(32, 0x50);
        group = Pattern(32, 0x90);
        core::AdapterContext* c = ctx();
        c->wpa_enabled = 1;
        Install(c->crypto.key_slots[core::kPairwiseSlot], pairwise);
        Install(c->crypto.key_slots[1], group);
        sniffer.frames.clear();
    }
    static void Install(core::KeySlot& slot, const Bytes& material) {
        slot.key.KeyLength = 32;
        std::copy(material.begin(), material.end(), slot.key.KeyMaterial);
    }
    static sim::crypto::TemporalKey Tk(const Bytes& k) {
        sim::crypto::TemporalKey tk{};
        std::copy_n(k.begin(), 16, tk.begin());
        return tk;
    }
    static sim::crypto::MicKey MicKey(const Bytes& k, std::size_t at) {
        sim::crypto::MicKey m{};
        std::copy_n(k.begin() + static_cast<long>(at), 8, m.begin());
        return m;
    }
    // A TKIP frame from the access point: MSDU from `sa`, Michael with the receive MIC key the
    // driver uses (bytes 16..23), `bad_mic` spoiling it.
    Bytes FromAp(const MacAddress& to, const MacAddress& sa, std::uint64_t tsc, const Bytes& msdu,
                 bool group_key = false, bool bad_mic = false) {
        const Bytes& key = group_key ? group : pairwise;
        auto mic = sim::crypto::Michael(MicKey(key, 16), to, sa, 0, msdu);
        if (bad_mic) mic[0] ^= 1;
        Bytes plain = msdu;
        plain.insert(plain.end(), mic.begin(), mic.end());
        const Bytes body = sim::crypto::TkipEncrypt(Tk(key), kBssid, tsc, group_key ? 1 : 0, plain);
        return Downlink(to, sa, 0x40, static_cast<std::uint16_t>(tsc << 4), body);
    }
    std::size_t MicReports(ULONG flags) const {
        std::size_t n = 0;
        for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication)) {
            if (r.status == NDIS_STATUS_MEDIA_SPECIFIC_INDICATION && r.data.size() == 20 &&
                le::Get32(r.data, 16) == flags)
                ++n;
        }
        return n;
    }
    Bytes pairwise, group;
};

TEST_F(TkipAir, CardsFramesOpenWithTheAirsTkipAndMichael) {
    const Bytes payload = Pattern(1400, 3);
    Send(EthernetFrame{kHostMac, own, 0x0800, payload});
    Send(EthernetFrame{kHostMac, own, 0x0800, payload});
    Seconds(0.1);
    const std::vector<Bytes> sent = SentByCard();
    ASSERT_EQ(sent.size(), 2u);
    std::uint64_t last_tsc = 0;
    for (const Bytes& f : sent) {
        EXPECT_EQ(f[1] & 0x40, 0x40);
        const Bytes body(f.begin() + 24, f.end());
        ASSERT_EQ(body[3], 0x20);  // key id 0 (pairwise), extended IV
        const auto tsc = sim::crypto::TkipBodyTsc(body);
        ASSERT_TRUE(tsc.has_value());
        EXPECT_GT(*tsc, last_tsc);
        last_tsc = *tsc;
        auto plain = sim::crypto::TkipDecrypt(Tk(pairwise), own, body);
        ASSERT_TRUE(plain.has_value());
        const Bytes msdu(plain->begin(), plain->end() - 8);
        EXPECT_EQ(msdu, Snap(payload));
        // In infrastructure mode the station sends with the Michael key of bytes 24..31.
        const auto mic = sim::crypto::Michael(MicKey(pairwise, 24), kHostMac, own, 0, msdu);
        EXPECT_TRUE(std::equal(mic.begin(), mic.end(), plain->end() - 8));
    }
}

TEST_F(TkipAir, ReceivedFramesDecryptReplaysAndBadMicsAreCounted) {
    const std::size_t before = Indicated();
    const Bytes frame = FromAp(own, kHostMac, 5, Snap(Pattern(200, 4)));
    Air2(frame);
    ASSERT_EQ(Indicated(), before + 1);
    EXPECT_EQ(LastPayload(), Pattern(200, 4));
    Air2(frame);  // replayed
    EXPECT_EQ(Indicated(), before + 1);
    EXPECT_EQ(Undecryptable(), 1u);
    Air2(FromAp(sim::air::kBroadcast, kHostMac, 1, Snap(Pattern(60, 5)), true));
    EXPECT_EQ(Indicated(), before + 2);
    Air2(FromAp(own, kHostMac, 6, Snap(Pattern(60, 6)), false, true));
    EXPECT_EQ(Undecryptable(), 2u);
    EXPECT_EQ(MicReports(6), 1u);
    Air2(FromAp(sim::air::kBroadcast, kHostMac, 2, Snap(Pattern(60, 7)), true, true));
    EXPECT_EQ(MicReports(14), 1u);
    EXPECT_EQ(Indicated(), before + 2);
    // Outside ad hoc mode a group key keeps its sequence in its slot: the peer table is unused.
    EXPECT_EQ(ctx()->crypto.peers.used, 0);
    // The reports name the access point that sent the frames.
    for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication)) {
        if (r.status != NDIS_STATUS_MEDIA_SPECIFIC_INDICATION) continue;
        EXPECT_TRUE(std::equal(kBssid.begin(), kBssid.end(), r.data.begin() + 8));
        EXPECT_EQ(le::Get16(r.data, 14), 0u);
    }
}

// Without a pairwise key a frame goes out under the default slot of the transmit key, TKIP or
// WEP of either length, and the air's own ciphers open it.
TEST_F(TkipAir, WithoutAPairwiseKeyFramesGoOutUnderTheTransmitKeysSlot) {
    core::AdapterContext* c = ctx();
    c->crypto.key_slots[core::kPairwiseSlot].key.KeyLength = 0;
    const UCHAR index = static_cast<UCHAR>(c->params.transmit_key_index & 3);
    const Bytes wep40 = Pattern(5, 0x11), wep104 = Pattern(13, 0x22);
    const Bytes payload = Pattern(100, 1);
    for (const Bytes* key : {static_cast<const Bytes*>(&group), &wep40, &wep104}) {
        SCOPED_TRACE(key->size());
        core::KeySlot& slot = c->crypto.key_slots[index];
        slot.key.KeyLength = static_cast<ULONG>(key->size());
        std::copy(key->begin(), key->end(), slot.key.KeyMaterial);
        sniffer.frames.clear();
        Send(EthernetFrame{kHostMac, own, 0x0800, payload});
        Seconds(0.05);
        const std::vector<Bytes> sent = SentByCard();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes body(sent[0].begin() + 24, sent[0].end());
        EXPECT_EQ(body[3] >> 6, index);
        if (key->size() == 32) {
            auto plain = sim::crypto::TkipDecrypt(Tk(group), own, body);
            ASSERT_TRUE(plain.has_value());
            const Bytes msdu(plain->begin(), plain->end() - 8);
            EXPECT_EQ(msdu, Snap(payload));
            const auto mic = sim::crypto::Michael(MicKey(group, 24), kHostMac, own, 0, msdu);
            EXPECT_TRUE(std::equal(mic.begin(), mic.end(), plain->end() - 8));
        } else {
            auto plain = sim::crypto::WepDecrypt(*key, body);
            ASSERT_TRUE(plain.has_value());
            EXPECT_EQ(*plain, Snap(payload));
        }
    }
}

// Integrity and length: a wrong ICV or a missing extended IV is counted, with no MIC report;
// bodies too short for the IV field, ICV and (unfragmented) MIC are dropped uncounted, before
// they can spend a sequence counter.
TEST_F(TkipAir, WrongIcvsAndMissingExtendedIvsAreCountedShortBodiesAreNot) {
    const std::size_t before = Indicated();
    Bytes bad_icv = FromAp(own, kHostMac, 5, Snap(Pattern(40, 1)));
    bad_icv[24 + 8 + 3] ^= 0x10;  // a ciphertext byte
    Air2(bad_icv);
    EXPECT_EQ(Undecryptable(), 1u);
    Bytes no_extended_iv = FromAp(own, kHostMac, 6, Snap(Pattern(40, 2)));
    no_extended_iv[24 + 3] &= static_cast<std::uint8_t>(~0x20);
    Air2(no_extended_iv);
    EXPECT_EQ(Undecryptable(), 2u);
    const Bytes body19 = sim::crypto::TkipEncrypt(Tk(pairwise), kBssid, 100, 0, Pattern(7, 3));
    Air2(Downlink(own, kHostMac, 0x40, 0x700, body19));
    EXPECT_EQ(Undecryptable(), 2u);
    EXPECT_EQ(MicReports(6), 0u);
    // Counter 100 was not spent: a frame with a lower one still decrypts.
    Air2(FromAp(own, kHostMac, 7, Snap(Pattern(40, 4))));
    ASSERT_EQ(Indicated(), before + 1);
    EXPECT_EQ(LastPayload(), Pattern(40, 4));
    // An empty MSDU and its MIC fill the 20 bytes: its MIC is checked.
    Air2(FromAp(own, kHostMac, 8, Bytes{}, false, true));
    EXPECT_EQ(Undecryptable(), 3u);
    EXPECT_EQ(MicReports(6), 1u);
}

// A slot without a receive state (one set up before the start steps ran) drops its frames
// uncounted.
TEST_F(TkipAir, ASlotWithoutAReceiveStateDropsItsFrames) {
    core::KeySlot& slot = ctx()->crypto.key_slots[core::kPairwiseSlot];
    core::TkipReceiveState* state = slot.receive_state;
    slot.receive_state = nullptr;
    const std::size_t before = Indicated();
    Air2(FromAp(own, kHostMac, 5, Snap(Pattern(40, 1))));
    EXPECT_EQ(Indicated(), before);
    EXPECT_EQ(Undecryptable(), 0u);
    slot.receive_state = state;
    Air2(FromAp(own, kHostMac, 6, Snap(Pattern(40, 2))));
    EXPECT_EQ(Indicated(), before + 1);
}

// Which key opens a frame: group-addressed frames, and every frame while there is no pairwise
// key, take the default slot their key id names; under WPA a default slot may hold a WEP key;
// a key id whose slot is empty drops the frame uncounted.
TEST_F(TkipAir, DefaultSlotsOpenGroupFramesAndUnicastWithoutAPairwiseKey) {
    core::AdapterContext* c = ctx();
    c->datapath.packet_filter |= 0x04;                               // all multicast
    const MacAddress multicast{0x01, 0x00, 0x5E, 0x00, 0x00, 0x02};  // group bit in byte 0 only
    std::size_t expected = Indicated();
    Air2(FromAp(multicast, kHostMac, 1, Snap(Pattern(50, 1)), true));
    ASSERT_EQ(Indicated(), ++expected);
    const Bytes wep40 = Pattern(5, 0x11), wep104 = Pattern(13, 0x22);
    auto install_wep = [&](ULONG slot, const Bytes& key) {
        c->crypto.key_slots[slot].key.KeyLength = static_cast<ULONG>(key.size());
        std::copy(key.begin(), key.end(), c->crypto.key_slots[slot].key.KeyMaterial);
    };
    install_wep(2, wep40);
    install_wep(3, wep104);
    const struct {
        std::uint8_t key_id;
        const Bytes& key;
    } wep_rows[] = {{2, wep40}, {3, wep104}};
    for (const auto& row : wep_rows) {
        SCOPED_TRACE(static_cast<int>(row.key_id));
        const Bytes body =
            sim::crypto::WepEncrypt(row.key, {1, 2, row.key_id}, row.key_id, Snap(Pattern(50, 2)));
        Air2(Downlink(sim::air::kBroadcast, kHostMac, 0x40, 0x800, body));
        ASSERT_EQ(Indicated(), ++expected);
        EXPECT_EQ(LastPayload(), Pattern(50, 2));
    }
    c->crypto.key_slots[core::kPairwiseSlot].key.KeyLength = 0;
    Air2(FromAp(own, kHostMac, 2, Snap(Pattern(50, 3)), true));
    ASSERT_EQ(Indicated(), ++expected);
    EXPECT_EQ(LastPayload(), Pattern(50, 3));
    Air2(Downlink(sim::air::kBroadcast, kHostMac, 0x40, 0x810,
                  sim::crypto::WepEncrypt(wep40, {1, 2, 9}, 0, Snap(Pattern(50, 4)))));
    EXPECT_EQ(Indicated(), expected);
    EXPECT_EQ(Undecryptable(), 0u);
}

// Fragments each carry their own counter; the MIC covers the reassembled MSDU.
TEST_F(TkipAir, FragmentTrainsAreCheckedWithOneMicOverTheWholeMsdu) {
    std::uint64_t tsc = 20;
    std::vector<Bytes> sent;
    auto train = [&](std::uint16_t sequence, const Bytes& msdu, std::size_t cut, bool bad_mic) {
        auto mic = sim::crypto::Michael(MicKey(pairwise, 16), own, kHostMac, 0, msdu);
        if (bad_mic) mic[3] ^= 1;
        Bytes plain = msdu;
        plain.insert(plain.end(), mic.begin(), mic.end());
        for (std::size_t at = 0, n = 0; at < plain.size() || n == 0; at += cut, ++n) {
            const std::size_t end = std::min(plain.size(), at + cut);
            const bool more = end < plain.size();
            const Bytes part(plain.begin() + static_cast<long>(at),
                             plain.begin() + static_cast<long>(end));
            sent.push_back(
                Downlink(own, kHostMac, static_cast<std::uint8_t>(0x40 | (more ? 0x04 : 0)),
                         static_cast<std::uint16_t>(sequence << 4 | n),
                         sim::crypto::TkipEncrypt(Tk(pairwise), kBssid, tsc++, 0, part)));
            Air2(sent.back());
        }
    };
    const std::size_t before = Indicated();
    const ULONG pool = PoolCount();
    train(1, Snap(Pattern(700, 8)), 300, false);
    ASSERT_EQ(Indicated(), before + 1);
    EXPECT_EQ(LastPayload(), Pattern(700, 8));
    const std::vector<Bytes> first = sent;
    train(2, Snap(Pattern(700, 9)), 300, true);
    EXPECT_EQ(Indicated(), before + 1);
    EXPECT_EQ(Undecryptable(), 1u);
    EXPECT_EQ(MicReports(6), 1u);
    // The failed train moved no counter: the same counters again, with a good MIC, are taken.
    tsc -= 3;
    train(3, Snap(Pattern(700, 10)), 300, false);
    ASSERT_EQ(Indicated(), before + 2);
    EXPECT_EQ(LastPayload(), Pattern(700, 10));
    // A replayed train is dropped: its first counter is spent, the rest then find no train.
    for (const Bytes& f : first) Air2(f);
    EXPECT_EQ(Undecryptable(), 2u);
    // A train too short for a MIC is dropped uncounted.
    for (std::uint16_t n = 0; n < 2; ++n) {
        Air2(Downlink(own, kHostMac, static_cast<std::uint8_t>(0x40 | (n == 0 ? 0x04 : 0)),
                      static_cast<std::uint16_t>(5 << 4 | n),
                      sim::crypto::TkipEncrypt(Tk(pairwise), kBssid, tsc++, 0, Pattern(3, 1))));
    }
    EXPECT_EQ(Undecryptable(), 2u);
    // A train of the MIC alone, split in two, is still checked; the last fragment is shorter
    // than a MIC.
    train(4, Bytes{}, 4, true);
    EXPECT_EQ(Undecryptable(), 3u);
    EXPECT_EQ(MicReports(6), 2u);
    EXPECT_EQ(Indicated(), before + 2);
    EXPECT_EQ(PoolCount(), pool);
}

TEST_F(TkipAir, TwoMicFailuresStartCountermeasuresAndAnEapolFrameBringsThemForward) {
    Air2(FromAp(own, kHostMac, 10, Snap(Pattern(60, 1)), false, true));
    machine.RunFor(30'000 * kMs);
    Air2(FromAp(own, kHostMac, 11, Snap(Pattern(60, 2)), false, true));
    ASSERT_EQ(ctx()->crypto.mic_failure_state, core::kMicGrace);
    // While the grace runs, received frames are discarded and counted; data frames are refused.
    const ULONG discards = ctx()->datapath.receive_discards;
    const std::size_t before = Indicated();
    Air2(FromAp(own, kHostMac, 12, Snap(Pattern(60, 3))));
    EXPECT_EQ(Indicated(), before);
    EXPECT_GT(ctx()->datapath.receive_discards, discards);
    ndis::SendTicket* data = Send(EthernetFrame{kHostMac, own, 0x0800, Pattern(40, 1)});
    EXPECT_TRUE(data->completed);
    EXPECT_EQ(data->status, NDIS_STATUS_FAILURE);
    // The supplicant's report goes out and cuts the wait to 1 ms.
    const vm::Nanoseconds sent_at = machine.Now();
    Send(EthernetFrame{kBssid, own, 0x888E, Pattern(40, 2)});
    machine.RunUntil([&] { return ctx()->crypto.mic_failure_state == core::kMicCountermeasures; },
                     200 * kMs);
    EXPECT_LE(machine.Now() - sent_at, 2 * kMs);
    EXPECT_EQ(ctx()->link_state, 9);
    EXPECT_EQ(ctx()->params.EnableRadio, 0u);
    EXPECT_EQ(Indications(NDIS_STATUS_MEDIA_DISCONNECT), 1u);
    EXPECT_EQ(ctx()->crypto.key_slots[core::kPairwiseSlot].key.KeyLength, 0u);
}

// After start neither path allocates: WEP traffic both ways, then TKIP both ways.
TEST_F(TkipAir, NeitherPathAllocatesAfterStart) {
    core::AdapterContext* c = ctx();
    c->wpa_enabled = 0;  // static WEP first
    const std::uint64_t allocations = host.AllocationCount();
    const Bytes data = Pattern(1400, 5);
    for (std::uint16_t n = 0; n < 20; ++n)
        Send(sim::air::EchoRequest(Self(), kHostMac, kHostIp, 1, n, data));
    Seconds(0.5);
    c->wpa_enabled = 1;
    for (std::uint64_t n = 0; n < 20; ++n) {
        Send(EthernetFrame{kHostMac, own, 0x0800, data});
        Air2(FromAp(own, kHostMac, 100 + n, Snap(data)));
    }
    Seconds(0.2);
    EXPECT_EQ(world->FindWiredHost("host")->received().size(), 20u);
    EXPECT_GE(adapter->received().size(), 20u);
    EXPECT_EQ(SentByCard().size(), 40u);
    EXPECT_EQ(host.AllocationCount(), allocations);
}

// Ad hoc: a group key keeps a receive sequence per transmitter (the peer table).
TEST_F(CryptoAir, AdHocGroupKeyKeepsASequencePerTransmitter) {
    Air(airbench::kAdhocPeer);
    JoinAdhocPeer();
    ASSERT_EQ(ctx()->link_state, 1);
    ASSERT_EQ(ctx()->params.port_type, 0u);
    ctx()->datapath.packet_filter = 0x0B;
    sniffer_port = world->medium().Attach("sniffer", sniffer, 3);
    const Bytes group = Pattern(32, 0x90);
    ctx()->wpa_enabled = 1;
    ctx()->crypto.key_slots[1].key.KeyLength = 32;
    std::copy(group.begin(), group.end(), ctx()->crypto.key_slots[1].key.KeyMaterial);
    // The network's BSSID, from the peer's beacons in the BSS list.
    ASSERT_GE(ctx()->bss_count, 1u);
    MacAddress bssid{};
    std::copy_n(ctx()->bss_list + 4, 6, bssid.begin());

    auto from_peer = [&](const MacAddress& peer, std::uint64_t tsc, std::uint8_t seed) {
        const Bytes msdu = Snap(Pattern(80, seed));
        sim::crypto::MicKey mic_key{};
        std::copy_n(group.begin() + 16, 8, mic_key.begin());
        const auto mic = sim::crypto::Michael(mic_key, sim::air::kBroadcast, peer, 0, msdu);
        Bytes plain = msdu;
        plain.insert(plain.end(), mic.begin(), mic.end());
        sim::crypto::TemporalKey tk{};
        std::copy_n(group.begin(), 16, tk.begin());
        Bytes f = {0x08, 0x40, 0, 0};
        f.insert(f.end(), sim::air::kBroadcast.begin(), sim::air::kBroadcast.end());
        f.insert(f.end(), peer.begin(), peer.end());
        f.insert(f.end(), bssid.begin(), bssid.end());
        f.push_back(static_cast<std::uint8_t>(tsc << 4));
        f.push_back(static_cast<std::uint8_t>(tsc >> 4));
        const Bytes body = sim::crypto::TkipEncrypt(tk, peer, tsc, 1, plain);
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    // The two transmitters differ in their first byte only.
    const MacAddress a{0x02, 0, 0, 0, 0x0a, 0x07}, b{0x06, 0, 0, 0, 0x0a, 0x07};
    const std::size_t before = Indicated();
    Air2(from_peer(a, 3, 1));
    Air2(from_peer(b, 3, 2));  // the same counter from another transmitter is no replay
    ASSERT_EQ(Indicated(), before + 2);
    EXPECT_EQ(LastPayload(), Pattern(80, 2));
    Air2(from_peer(a, 3, 3));  // but from the same one it is
    EXPECT_EQ(Indicated(), before + 2);
    EXPECT_EQ(Undecryptable(), 1u);
    Air2(from_peer(a, 4, 4));
    EXPECT_EQ(Indicated(), before + 3);
    EXPECT_EQ(ctx()->crypto.peers.used, 2);

    // The card's own broadcast goes out under the group key, with the Michael key every peer of
    // the network sends with (bytes 16..23).
    std::copy_n(ctx()->connection.current_address, 6, own.begin());
    ctx()->params.transmit_key_index = 1;
    ctx()->params.WepReq = 1;  // protection on, as the WPA sets leave it
    const Bytes payload = Pattern(90, 6);
    Send(EthernetFrame{sim::air::kBroadcast, own, 0x0800, payload});
    Seconds(0.05);
    const std::vector<Bytes> sent = SentByCard();
    ASSERT_EQ(sent.size(), 1u);
    sim::crypto::TemporalKey tk{};
    std::copy_n(group.begin(), 16, tk.begin());
    auto plain = sim::crypto::TkipDecrypt(tk, own, Bytes(sent[0].begin() + 24, sent[0].end()));
    ASSERT_TRUE(plain.has_value());
    const Bytes msdu(plain->begin(), plain->end() - 8);
    EXPECT_EQ(msdu, Snap(payload));
    sim::crypto::MicKey mic_key{};
    std::copy_n(group.begin() + 16, 8, mic_key.begin());
    const auto mic = sim::crypto::Michael(mic_key, sim::air::kBroadcast, own, 0, msdu);
    EXPECT_TRUE(std::equal(mic.begin(), mic.end(), plain->end() - 8));
}

// A TKIP network of the air's own: its access point runs WPA with the keys the test gives it.
// The test plays the supplicant beside the driver: once the card has associated it puts a
// four-way handshake on the air (so that tshark, given the PMK, can derive the pairwise key)
// and installs the resulting keys in the key slots.
class TkipNetwork : public CryptoAir {
  protected:
    void Join(const std::string& capture) {
        Air(R"(
[[access_point]]
name = "velor-tkip"
ssid = "velor-tkip"
bssid = "02:00:00:00:01:0b"
channel = 11
security = "wpa"
pairwise_key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
group_key = "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
group_key_index = 1
[access_point.wired_host]
name = "host"
mac = "02:00:00:00:0e:01"
ip = "10.77.0.1"
)");
        std::string error;
        ASSERT_TRUE(world->StartCapture(capture, &error)) << error;
        SetString("SSID", "velor-tkip");
        // Protection on, the ciphers in the driver: the keys come from the slots.
        SetNumber("WepReq", 1);
        SetString("DefaultKeys", "0102030405010203040501020304050102030405");
        card = &Card();
        StartCard(*card);
        core::AdapterContext* c = ctx();
        std::copy_n(c->connection.current_address, 6, own.begin());
        // What the WPA sets do: WPA-PSK with TKIP, then the association with the WPA element.
        c->authentication_mode = 4;
        c->encryption_status = 4;
        const std::string ssid = "velor-tkip";
        core::Associate(c, core::kProceed, static_cast<ULONG>(ssid.size()),
                        reinterpret_cast<const UCHAR*>(ssid.data()));
        Seconds(2);
        ASSERT_EQ(c->link_state, 1);
        c->datapath.packet_filter = 0x0B;
        sniffer_port = world->medium().Attach("sniffer", sniffer, 11);

        for (int i = 0; i < 32; ++i) {
            pmk[i] = static_cast<std::uint8_t>(0x30 + i);
            anonce[i] = static_cast<std::uint8_t>(i * 5);
            snonce[i] = static_cast<std::uint8_t>(250 - i);
        }
        const airtest::Ptk ptk = airtest::DerivePtk(pmk, kBssid, own, anonce, snonce);
        const auto messages = airtest::HandshakeMessages(ptk, anonce, snonce);
        for (int n = 0; n < 4; ++n) {
            const bool from_ap = n % 2 == 0;
            Bytes f = {0x08, static_cast<std::uint8_t>(from_ap ? 0x02 : 0x01), 0, 0};
            const MacAddress& a1 = from_ap ? own : kBssid;
            const MacAddress& a2 = from_ap ? kBssid : own;
            f.insert(f.end(), a1.begin(), a1.end());
            f.insert(f.end(), a2.begin(), a2.end());
            f.insert(f.end(), kBssid.begin(), kBssid.end());
            f.push_back(static_cast<std::uint8_t>(n << 4));
            f.push_back(0);
            f.insert(f.end(), messages[n].begin(), messages[n].end());
            Air2(f);
        }
        pairwise = ptk.KeyMaterial();
        group = Hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
        sim::air::SecurityConfig keys;
        keys.cipher = sim::air::Cipher::kTkip;
        keys.pairwise_key = pairwise;
        keys.group_key = group;
        keys.group_key_id = 1;
        world->FindAccessPoint("velor-tkip")
            ->security()
            .Configure(keys, sim::air::KeyRole::kAuthenticator);
        c->wpa_enabled = 1;
        Install(c->crypto.key_slots[core::kPairwiseSlot], pairwise);
        Install(c->crypto.key_slots[1], group);
        sniffer.frames.clear();
    }
    static void Install(core::KeySlot& slot, const Bytes& material) {
        slot.key.KeyLength = 32;
        std::copy(material.begin(), material.end(), slot.key.KeyMaterial);
    }

    std::array<std::uint8_t, 32> pmk{};
    airtest::Nonce anonce{}, snonce{};
    Bytes pairwise, group;
};

TEST_F(TkipNetwork, PingsTheWiredHostAndTsharkOpensTheCardsFramesFromTheHandshake) {
    const std::string path = tshark::TempPath("tkip-network");
    Join(path);
    Send(sim::air::ArpRequest(Self(), kHostIp));
    Seconds(0.2);
    sim::air::WiredHost* wired = world->FindWiredHost("host");
    ASSERT_EQ(wired->ArpReplies(), 1u);
    const Bytes data = Pattern(300, 0x61);
    for (std::uint16_t n = 1; n <= 3; ++n) {
        Send(sim::air::EchoRequest(Self(), kHostMac, kHostIp, 0x42, n, data));
        Seconds(0.2);
    }
    EXPECT_EQ(wired->EchoReplies(), 3u);
    std::size_t replies = 0;
    for (const auto& r : adapter->received()) {
        if (auto e = sim::air::ParseEthernet(r.bytes))
            if (auto echo = sim::air::ParseEchoReply(*e)) replies += echo->data == data;
    }
    EXPECT_EQ(replies, 3u);
    // Everything the card sent is TKIP: key id 0 with the extended IV.
    const std::vector<Bytes> sent = SentByCard();
    ASSERT_EQ(sent.size(), 4u);
    for (const Bytes& f : sent) {
        EXPECT_EQ(f[1] & 0x40, 0x40);
        EXPECT_EQ(f[24 + 3], 0x20);
    }
    EXPECT_EQ(Undecryptable(), 0u);
    world->StopCapture();

    if (!tshark::Available()) GTEST_SKIP() << "tshark is not installed";
    std::string pmk_hex;
    for (auto b : pmk) pmk_hex += tshark::Hex(std::string(1, static_cast<char>(b)));
    const std::string fields = " -Y icmp -T fields -e wlan.ta -e icmp.type -e icmp.seq";
    EXPECT_EQ(tshark::Read(path, fields), "");  // nothing readable without the key
    const std::string opened =
        tshark::Read(path, "-o wlan.enable_decryption:TRUE -o 'uat:80211_keys:\"wpa-psk\",\"" +
                               pmk_hex + "\"'" + fields);
    auto text = [](const MacAddress& m) {
        char out[18];
        std::snprintf(out, sizeof out, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
                      m[4], m[5]);
        return std::string(out);
    };
    const std::string card_mac = text(own), ap_mac = text(kBssid);
    for (int n = 1; n <= 3; ++n) {
        const std::string seq = std::to_string(n);
        EXPECT_NE(opened.find(card_mac + "\t8\t" + seq), std::string::npos) << opened;
        EXPECT_NE(opened.find(ap_mac + "\t0\t" + seq), std::string::npos) << opened;
    }
    std::remove(path.c_str());
}

}  // namespace
