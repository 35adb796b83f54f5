// Frames both ways through airpci on the air: a card joined to an open access point with a wired
// host behind it. What leaves is checked on the air by a second radio; what comes back is checked
// in the frames the framework host received, parsed by the air's own IP helpers.
#include <algorithm>
#include <cstring>
#include <functional>

#include "PCIDriver/chip_access.h"
#include "PCIDriver/transmit.h"
#include "platform/kernel/le_bytes.h"
#include "sim/air/ip_host.h"
#include "tests/fixtures/air_bench.h"

namespace {

using airbench::kHostIp;
using airbench::kHostMac;
using airbench::kOwnIp;
using sim::air::Bytes;
using sim::air::EthernetFrame;
using sim::air::MacAddress;

const std::string kOpenApWithHost = std::string(airbench::kOpenAp) + airbench::kWiredHost;

constexpr MacAddress kBssid{0x02, 0x00, 0x00, 0x00, 0x01, 0x06};

// A second radio on the access point's channel: hears everything, and can play the access point.
using Sniffer = airbench::AirSniffer;

Bytes Downlink(const MacAddress& to, const MacAddress& from, std::uint8_t flags,
               std::uint16_t sequence, const Bytes& body);

class DataPathAir : public airbench::AirTest {
  protected:
    void Join() {
        Air(kOpenApWithHost);
        SetString("SSID", "velor-lab");
        card = &Card();
        StartCard(*card);
        Seconds(2);
        ASSERT_EQ(ctx()->link_state, 1);
        std::copy_n(ctx()->connection.current_address, 6, own.begin());
        // Directed, multicast and broadcast, as a protocol sets them.
        ctx()->datapath.packet_filter = 0x0B;
        sniffer_port = world->medium().Attach("sniffer", sniffer, 6);
    }
    // Data frames the card sent, as they went over the air.
    std::vector<Bytes> SentByCard() const {
        std::vector<Bytes> out;
        for (const Bytes& f : sniffer.frames) {
            if (f.size() >= 24 && (f[0] & 0x0C) == 0x08 &&
                std::equal(own.begin(), own.end(), f.begin() + 10)) {
                out.push_back(f);
            }
        }
        return out;
    }
    std::vector<EthernetFrame> Received() const {
        std::vector<EthernetFrame> out;
        for (const auto& r : adapter->received()) {
            if (auto e = sim::air::ParseEthernet(r.bytes)) out.push_back(*e);
        }
        return out;
    }
    ndis::SendTicket* SendFrame(const EthernetFrame& frame) {
        return host.Send(adapter, {sim::air::BuildEthernet(frame)});
    }
    sim::air::IpIdentity Self() const { return {own, kOwnIp}; }

    sim::adapter::Adapter* card = nullptr;
    MacAddress own{};
    Sniffer sniffer;
    std::unique_ptr<sim::RadioPort> sniffer_port;
};

TEST_F(DataPathAir, PingReachesTheWiredHostAndItsAnswersComeBack) {
    Join();
    const EthernetFrame arp = sim::air::ArpRequest(Self(), kHostIp);
    ndis::SendTicket* t1 = SendFrame(arp);
    Seconds(0.2);
    ASSERT_TRUE(t1->completed);
    EXPECT_EQ(t1->status, NDIS_STATUS_SUCCESS);
    sim::air::WiredHost* wired = world->FindWiredHost("host");
    ASSERT_EQ(wired->ArpReplies(), 1u);
    std::optional<std::pair<sim::air::Ipv4, MacAddress>> answer;
    for (const EthernetFrame& e : Received()) {
        if (auto a = sim::air::ParseArpReply(e)) answer = a;
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->first, kHostIp);
    EXPECT_EQ(answer->second, kHostMac);

    // The echo request goes down as a chain whose buffers split the payload at odd places.
    Bytes data(37);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    const EthernetFrame echo = sim::air::EchoRequest(Self(), kHostMac, kHostIp, 0x77, 1, data);
    const Bytes bytes = sim::air::BuildEthernet(echo);
    ndis::SendTicket* t2 = host.Send(adapter, {Bytes(bytes.begin(), bytes.begin() + 19),
                                               Bytes(bytes.begin() + 19, bytes.begin() + 26),
                                               Bytes(bytes.begin() + 26, bytes.begin() + 28),
                                               Bytes(), Bytes(bytes.begin() + 28, bytes.end())});
    Seconds(0.2);
    ASSERT_TRUE(t2->completed);
    EXPECT_EQ(wired->EchoReplies(), 1u);
    ASSERT_FALSE(wired->received().empty());
    EXPECT_EQ(wired->received().back().payload, echo.payload);  // byte for byte across the joins
    std::optional<sim::air::EchoReply> reply;
    for (const EthernetFrame& e : Received()) {
        if (auto r = sim::air::ParseEchoReply(e)) reply = r;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->from, kHostIp);
    EXPECT_EQ(reply->id, 0x77);
    EXPECT_EQ(reply->data, data);
    EXPECT_EQ(ctx()->datapath.transmitted.frames, 2u);
    EXPECT_EQ(ctx()->datapath.transmitted.class_frames[core::kBroadcast], 1u);
    EXPECT_GE(ctx()->datapath.received.frames, 2u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

struct LayoutCase {
    std::uint16_t type_or_length;
    std::size_t payload_bytes;
    Bytes expected_prefix;  // what the body starts with before the payload
};

TEST_F(DataPathAir, EthernetFramesLeaveInTheAirLayoutWithTheRightEncapsulation) {
    Join();
    const LayoutCase cases[] = {
        {0x0800, 20, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}},
        {0x0800,
         21,
         {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}},  // an odd length ends in a padded word
        {0x8137, 30, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8, 0x81, 0x37}},
        {0x80F3, 30, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8, 0x80, 0xF3}},
        {46, 46, {}},  // a length field: the payload already starts with its LLC header
    };
    for (const LayoutCase& c : cases) {
        const std::size_t before = SentByCard().size();
        Bytes frame(kHostMac.begin(), kHostMac.end());
        frame.insert(frame.end(), own.begin(), own.end());
        frame.push_back(static_cast<std::uint8_t>(c.type_or_length >> 8));
        frame.push_back(static_cast<std::uint8_t>(c.type_or_length));
        Bytes payload(c.payload_bytes);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i + 1);
        frame.insert(frame.end(), payload.begin(), payload.end());
        host.Send(adapter, {frame});
        Seconds(0.1);
        const std::vector<Bytes> sent = SentByCard();
        ASSERT_EQ(sent.size(), before + 1) << "type " << c.type_or_length;
        const Bytes& air = sent.back();
        EXPECT_EQ(air[0], 0x08);
        EXPECT_EQ(air[1] & 0x03, 0x01);  // to the distribution system
        EXPECT_TRUE(std::equal(kBssid.begin(), kBssid.end(), air.begin() + 4));
        EXPECT_TRUE(std::equal(kHostMac.begin(), kHostMac.end(), air.begin() + 16));
        Bytes body(air.begin() + 24, air.end());
        Bytes expected = c.expected_prefix;
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(body, expected) << "type " << c.type_or_length;
    }
}

// An 802.11 data frame from the distribution system to the card, sent by the sniffer's radio.
Bytes Downlink(const MacAddress& to, const MacAddress& from, std::uint8_t flags,
               std::uint16_t sequence, const Bytes& body) {
    Bytes f = {0x08, flags, 0, 0};
    f.insert(f.end(), to.begin(), to.end());
    f.insert(f.end(), kBssid.begin(), kBssid.end());
    f.insert(f.end(), from.begin(), from.end());
    f.push_back(static_cast<std::uint8_t>(sequence << 4));
    f.push_back(static_cast<std::uint8_t>(sequence >> 4));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

struct ReceiveCase {
    const char* what;
    Bytes body;
    std::uint8_t flags;
    bool to_broadcast;
    bool indicated;
    std::uint16_t type_or_length;
    std::size_t payload_at;  // where the indicated payload starts in the body
};

TEST_F(DataPathAir, ReceivedFramesBecomeEthernetFramesOrAreDropped) {
    Join();
    const Bytes payload = {0x45, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    auto with = [&](Bytes head) {
        head.insert(head.end(), payload.begin(), payload.end());
        return head;
    };
    const ReceiveCase cases[] = {
        {"rfc 1042", with({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}), 0x02, false, true,
         0x0800, 8},
        {"bridge tunnel", with({0xAA, 0xAA, 0x03, 0x00, 0x00, 0xF8, 0x81, 0x37}), 0x02, false, true,
         0x8137, 8},
        {"rfc 1042 carrying 0x8137 keeps its LLC header",
         with({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0x37}), 0x02, false, true, 17, 0},
        {"no SNAP header", with({0xE0, 0xE0, 0x03}), 0x02, false, true, 12, 0},
        {"both DS bits", with({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}), 0x03, false, false,
         0, 0},
        {"broadcast", with({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}), 0x02, true, true,
         0x0800, 8},
    };
    const MacAddress from{0x02, 0x00, 0x00, 0x00, 0x0e, 0x09};
    std::uint16_t sequence = 100;
    for (const ReceiveCase& c : cases) {
        const std::size_t before = adapter->received().size();
        sniffer_port->Transmit(Downlink(c.to_broadcast ? sim::air::kBroadcast : own, from, c.flags,
                                        sequence++, c.body),
                               sim::kRate2M);
        Seconds(0.05);
        ASSERT_EQ(adapter->received().size(), before + (c.indicated ? 1 : 0)) << c.what;
        if (!c.indicated) continue;
        const Bytes& got = adapter->received().back().bytes;
        ASSERT_GE(got.size(), 14u) << c.what;
        EXPECT_TRUE(std::equal(from.begin(), from.end(), got.begin() + 6)) << c.what;
        EXPECT_EQ(got[12] << 8 | got[13], c.type_or_length) << c.what;
        EXPECT_EQ(Bytes(got.begin() + 14, got.end()),
                  Bytes(c.body.begin() + static_cast<long>(c.payload_at), c.body.end()))
            << c.what;
    }
    // With directed frames only, a broadcast is refused and counted.
    ctx()->datapath.packet_filter = 0x01;
    const ULONG discards = ctx()->datapath.receive_discards;
    const std::size_t before = adapter->received().size();
    sniffer_port->Transmit(Downlink(sim::air::kBroadcast, from, 0x02, sequence++,
                                    with({0xAA, 0xAA, 0x03, 0, 0, 0, 8, 0})),
                           sim::kRate2M);
    Seconds(0.05);
    EXPECT_EQ(adapter->received().size(), before);
    EXPECT_EQ(ctx()->datapath.receive_discards, discards + 1);
}

// In monitor mode frames come up raw as well, each kind only when its MonitorModeFlags bit is set.
TEST_F(DataPathAir, MonitorModeIndicatesRawFramesItsFlagsLetThrough) {
    Join();
    ctx()->monitor_mode = 1;
    ctx()->params.MonitorModeFlags = 0;
    const std::size_t quiet = adapter->received().size();
    Seconds(0.5);
    EXPECT_EQ(adapter->received().size(), quiet);  // beacons held back, still in the BSS list
    EXPECT_EQ(ctx()->bss_count, 1u);

    ctx()->params.MonitorModeFlags = 1u << 16;
    Seconds(0.5);
    ASSERT_GT(adapter->received().size(), quiet);
    const Bytes& beacon = adapter->received().back().bytes;
    const Bytes raw_header = {0x80, 0x21, 0x10, 0x00, 0x00, 0xFF, 0x80,
                              0x80, 0x10, 0x00, 0x00, 0x00, 0x82, 0x11};
    ASSERT_GT(beacon.size(), 14u + 60u + 12u);
    EXPECT_EQ(Bytes(beacon.begin(), beacon.begin() + 14), raw_header);
    EXPECT_EQ(beacon[14 + 14], 0x80);  // the receive header as received: frame control
    EXPECT_TRUE(std::equal(kBssid.begin(), kBssid.end(), beacon.begin() + 14 + 30));
    EXPECT_EQ(beacon.size(), 14u + 60u + le::Get16(std::span(beacon).subspan(14), 44));

    // A data frame: the receive header alone raw, then the Ethernet frame.
    ctx()->params.MonitorModeFlags = 1u << 15;
    const std::size_t before = adapter->received().size();
    const MacAddress from{0x02, 0x00, 0x00, 0x00, 0x0e, 0x09};
    const Bytes body = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x45, 0x01};
    sniffer_port->Transmit(Downlink(own, from, 0x02, 300, body), sim::kRate2M);
    Seconds(0.05);
    ASSERT_EQ(adapter->received().size(), before + 2);
    const Bytes& raw = adapter->received()[before].bytes;
    EXPECT_EQ(raw.size(), 14u + 60u);
    EXPECT_EQ(raw[7], 0x08);
    const Bytes& ethernet = adapter->received()[before + 1].bytes;
    EXPECT_TRUE(std::equal(own.begin(), own.end(), ethernet.begin()));        // address 1
    EXPECT_TRUE(std::equal(from.begin(), from.end(), ethernet.begin() + 6));  // address 3 (from DS)
    EXPECT_EQ(Bytes(ethernet.begin() + 12, ethernet.end()), Bytes({0x08, 0x00, 0x45, 0x01}));
}

TEST_F(DataPathAir, BeaconsFillTheBssList) {
    Join();
    Seconds(0.3);
    ASSERT_EQ(ctx()->bss_count, 1u);
    const UCHAR* entry = ctx()->bss_list;
    const std::span<const UCHAR> e(entry, core::kBssEntrySize);
    EXPECT_TRUE(std::equal(kBssid.begin(), kBssid.end(), e.begin() + 4));
    EXPECT_EQ(le::Get32(e, 12), 9u);
    EXPECT_EQ(std::memcmp(&e[16], "velor-lab", 9), 0);
    EXPECT_EQ(le::Get32(e, 72), 2437000u);  // channel 6
    EXPECT_EQ(le::Get32(e, 92), 1u);
    // The entry holds the last beacon's body as the second radio heard it; only its timestamp
    // moves from beacon to beacon.
    Bytes beacon;
    for (const Bytes& f : sniffer.frames) {
        if (f.size() > 24 && f[0] == 0x80) beacon = f;
    }
    ASSERT_FALSE(beacon.empty());
    const ULONG body = static_cast<ULONG>(beacon.size() - 24);
    EXPECT_EQ(le::Get32(e, 112), body);
    EXPECT_EQ(le::Get32(e, 0), (116 + body + 6) & ~3u);
    EXPECT_TRUE(std::equal(beacon.begin() + 24 + 8, beacon.end(), e.begin() + 116 + 8));
}

TEST_F(DataPathAir, ClosedDataPathAndDisconnectedMediumCompleteSendsWithoutTransmitting) {
    Join();
    // A send waiting for a frame buffer is completed by the next send onto the closed path.
    std::vector<airpci::TxNode*> held;
    while (airpci::TxNode* n = airpci::TakeTxBuffer(airpci::BusOf(ctx()))) held.push_back(n);
    ndis::SendTicket* waiting = SendFrame(sim::air::ArpRequest(Self(), kHostIp));
    for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(airpci::BusOf(ctx()), n);
    EXPECT_FALSE(waiting->completed);
    ctx()->access_gate |= core::kGateDataPath;
    ndis::SendTicket* closed = SendFrame(sim::air::ArpRequest(Self(), kHostIp));
    EXPECT_TRUE(waiting->completed && waiting->status == NDIS_STATUS_SUCCESS);
    ctx()->access_gate &= static_cast<USHORT>(~core::kGateDataPath);
    ctx()->media_disconnected = 1;
    ndis::SendTicket* disconnected = SendFrame(sim::air::ArpRequest(Self(), kHostIp));
    ctx()->media_disconnected = 0;
    Seconds(0.2);
    EXPECT_TRUE(closed->completed && closed->status == NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(disconnected->completed && disconnected->status == NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ctx()->datapath.sends_discarded, 3u);  // the waiting send among them
    EXPECT_TRUE(SentByCard().empty());
    EXPECT_EQ(world->FindWiredHost("host")->ArpReplies(), 0u);
}

TEST_F(DataPathAir, QueuedSendsGoOutInOrderWhenBuffersReturnAndAreCompletedAtHalt) {
    Join();
    airpci::BusContext* bus = airpci::BusOf(ctx());
    std::vector<airpci::TxNode*> held;
    auto hold_all = [&] {
        while (airpci::TxNode* n = airpci::TakeTxBuffer(bus)) held.push_back(n);
    };
    auto give_back = [&] {
        for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(bus, n);
        held.clear();
    };
    hold_all();
    std::vector<ndis::SendTicket*> tickets;
    for (std::uint8_t i = 0; i < 3; ++i) {
        EthernetFrame e{kHostMac, own, 0x0800, Bytes(20, i)};
        tickets.push_back(SendFrame(e));
    }
    EXPECT_EQ(ctx()->datapath.send_count, 3u);
    for (auto* t : tickets) EXPECT_FALSE(t->completed);
    give_back();
    airpci::RunTransmitPump(ctx(), TRUE);  // as the periodic timer or a chip event runs it
    Seconds(0.1);
    for (auto* t : tickets) EXPECT_TRUE(t->completed && t->status == NDIS_STATUS_SUCCESS);
    const std::vector<Bytes> sent = SentByCard();
    ASSERT_EQ(sent.size(), 3u);
    for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(sent[i].back(), i);

    hold_all();
    ndis::SendTicket* a = SendFrame({kHostMac, own, 0x0800, Bytes(20, 9)});
    ndis::SendTicket* b = SendFrame({kHostMac, own, 0x0800, Bytes(20, 9)});
    give_back();
    EXPECT_FALSE(a->completed || b->completed);
    host.Halt(adapter);
    EXPECT_TRUE(a->completed && a->status == NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(b->completed && b->status == NDIS_STATUS_SUCCESS);
    EXPECT_EQ(SentByCard().size(), 3u);
    EXPECT_EQ(host.FaultCount(), 0u);
}

// The verification trailer's sequence word never becomes 0, which stale buffer memory could match.
TEST_F(DataPathAir, TheTransmitSequenceWordSkipsZeroWhenItWraps) {
    Join();
    airpci::BusContext* bus = airpci::BusOf(ctx());
    bus->transmit_sequence[0] = 0xFFFE;
    for (const USHORT expected : std::initializer_list<USHORT>{0xFFFF, 0x0001, 0x0002}) {
        ndis::SendTicket* t = SendFrame({kHostMac, own, 0x0800, Bytes(20, 3)});
        Seconds(0.05);
        EXPECT_TRUE(t->completed);
        EXPECT_EQ(bus->transmit_sequence[0], expected);
    }
    EXPECT_EQ(SentByCard().size(), 3u);
}

// An information record, even one of a type nobody handles, runs the transmit pump: a packet
// queued while no buffer was free leaves with it.
TEST_F(DataPathAir, AnInformationRecordOfAnyTypeSendsWhatIsQueued) {
    Join();
    airpci::BusContext* bus = airpci::BusOf(ctx());
    std::vector<airpci::TxNode*> held;
    while (airpci::TxNode* n = airpci::TakeTxBuffer(bus)) held.push_back(n);
    ndis::SendTicket* ticket = SendFrame({kHostMac, own, 0x0800, Bytes(20, 7)});
    for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(bus, n);
    Seconds(0.01);
    ASSERT_FALSE(ticket->completed);
    card->chip().PostInfo({3, 0xF1FF, 0x1234, 0x5678});
    Seconds(0.01);
    EXPECT_TRUE(ticket->completed && ticket->status == NDIS_STATUS_SUCCESS);
    ASSERT_EQ(SentByCard().size(), 1u);
    EXPECT_EQ(SentByCard()[0].back(), 7);
}

// An information record whose length word runs past any frame buffer is not read; the receive
// buffer taken for it goes back to the pool.
TEST_F(DataPathAir, AnInformationRecordLongerThanAFrameBufferIsDroppedAndItsBufferKept) {
    Join();
    airpci::BusContext* bus = airpci::BusOf(ctx());
    const ULONG pool = bus->receive_pool.count;
    card->chip().PostInfo({0xFFFF, 0xF1FF, 0x1234});
    Seconds(0.01);
    EXPECT_EQ(bus->receive_pool.count, pool);
    EXPECT_EQ(host.FaultCount(), 0u);
}

// The builder's failures never fail the packet: they show in the counters, and the frame
// buffer goes back to the free list.
TEST_F(DataPathAir, WriteAndTransmitFailuresAreCountedAndTheBufferKept) {
    Join();
    airpci::BusContext* bus = airpci::BusOf(ctx());
    const ULONG free_before = bus->free_transmit.count;
    const EthernetFrame frame{kHostMac, own, 0x0800, Bytes(33, 0x5A)};
    struct Case {
        const char* what;
        std::function<void()> inject;
        std::size_t on_air;
        ULONG mismatches;
        ULONG failures;
    };
    const Case cases[] = {
        {"one bad read-back: written again", [&] { card->CorruptBufferReads(1, 1); }, 1, 1, 0},
        {"two bad read-backs: dropped", [&] { card->CorruptBufferReads(1, 2); }, 0, 2, 1},
        {"transmit command refused", [&] { card->FailCommand(0x010B); }, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const std::size_t sent_before = SentByCard().size();
        const ULONG mismatches = bus->path_mismatches;
        const ULONG failures = ctx()->datapath.transmit_failures;
        c.inject();
        ndis::SendTicket* t = SendFrame(frame);
        Seconds(0.1);
        EXPECT_TRUE(t->completed && t->status == NDIS_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(SentByCard().size() - sent_before, c.on_air) << c.what;
        EXPECT_EQ(bus->path_mismatches - mismatches, c.mismatches) << c.what;
        EXPECT_EQ(ctx()->datapath.transmit_failures - failures, c.failures) << c.what;
        EXPECT_EQ(bus->free_transmit.count, free_before) << c.what;
    }
    // The frames written were whole: the wired host saw the one that went out intact.
    ASSERT_FALSE(world->FindWiredHost("host")->received().empty());
    EXPECT_EQ(world->FindWiredHost("host")->received().back().payload, frame.payload);
    EXPECT_EQ(card->Unexpected().Total(), 0u) << card->Unexpected().last;
}

// A chip that sleeps under host control is woken first; its wake event runs the pump again and
// the frame goes out.
TEST_F(DataPathAir, ASleepingChipIsWokenAndTheWakeSendsTheQueue) {
    Air(kOpenApWithHost);
    SetString("SSID", "velor-lab");
    SetNumber("LoadFirmware", 1);
    SetNumber("PlatformID", 0x800A);
    SetNumber("PSMode", 2);  // power save: the chip may sleep while joined
    card = &Card(BusType::kPcCard, sim::adapter::FirmwareState::kNone);
    StartCard(*card, true);
    Seconds(2);
    ASSERT_EQ(ctx()->link_state, 1);
    std::copy_n(ctx()->connection.current_address, 6, own.begin());
    sniffer_port = world->medium().Attach("sniffer", sniffer, 6);
    ASSERT_NE(ctx()->chip_state & core::kChipSleepCapable, 0);
    // Let it fall asleep between beacons.
    for (int i = 0; i < 200 && (ctx()->chip_state & core::kChipAwake) != 0; ++i) Seconds(0.001);
    ASSERT_EQ(ctx()->chip_state & core::kChipAwake, 0);
    ndis::SendTicket* t = SendFrame({kHostMac, own, 0x0800, Bytes(20, 1)});
    EXPECT_FALSE(t->completed);
    EXPECT_EQ(SentByCard().size(), 0u);
    Seconds(0.2);
    EXPECT_TRUE(t->completed && t->status == NDIS_STATUS_SUCCESS);
    EXPECT_EQ(SentByCard().size(), 1u);
    EXPECT_EQ(ctx()->chip_state & core::kChipPumpWake, 0);
}

}  // namespace
