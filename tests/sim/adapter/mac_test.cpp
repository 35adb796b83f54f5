// MAC behaviour on the air: joining an access point with plain 802.11 management frames, the
// data path through frame buffers, the chip's own WEP, link supervision, host scans, tallies,
// monitor mode and the ad hoc port types.
#include "sim/adapter/chip/mac.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/sim/adapter/register_host.h"
#include "tests/sim/adapter/test_air.h"

namespace adapter_test {
namespace {

// Nothing here writes the station address, so this must equal the one the chip starts with.
// Delivered frames carry it as receiver, and sent frames must show it as transmitter.
const Mac6 kOwn{0x02, 0x56, 0x4C, 0x00, 0x00, 0x01};
const Mac6 kPeer{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The element is complete with its id and length bytes: 0x16 announces 22 bytes of content, which
// makes 24 in all. Code that compares contents only has to skip the first two bytes.
const Bytes kWpa{0xDD, 0x16, 0x00, 0x50, 0xF2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02,
                 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x01};

// Packs bytes into little-endian words as records carry them. An odd last byte gets a zero high
// half, so {1, 2, 3} becomes 0x0201, 0x0003 and the odd length can no longer be told from the
// words.
std::vector<std::uint16_t> Words(const Bytes& b) {
    std::vector<std::uint16_t> w;
    for (std::size_t i = 0; i < b.size(); i += 2)
        w.push_back(static_cast<std::uint16_t>(b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0)));
    return w;
}

// Fixture with one chip, one host and one access point on a shared air. Simulated time moves only
// when a test or a host helper runs the machine, and NextLink also makes the access points beacon
// while it waits.
class AdapterMac : public ::testing::Test {
  protected:
    // The firmware level has to be in the options before the adapter is built, so a fixture for
    // another level passes it through here instead of changing it later.
    explicit AdapterMac(std::uint16_t level = 8) : air(m) {
        AdapterOptions o;
        o.chip.station.level = level;
        a = std::make_unique<Adapter>(m, o);
        h = std::make_unique<Host>(m, *a);
        a->AttachRadio(&air);
        air.Connect(&a->listener());
        air.AddAp(&ap);
    }
    // Sets port type 1 and the wanted SSID without enabling the port, so a test can write more
    // records first. A failed ASSERT leaves only this helper; the calling test goes on.
    void Infrastructure(const std::string& ssid = "lab") {
        ASSERT_EQ(h->WriteRecord(kRecordPortType, {1}).Result(), 0);
        ASSERT_EQ(h->WriteRecord(kRecordDesiredSsid, Host::Text(ssid)).Result(), 0);
    }
    // Returns the code of the next link report, or 0 if none came in time. An information frame of
    // another type is consumed and also gives 0, so a test must not have one pending when it
    // expects a link report.
    std::uint16_t NextLink(vm::Nanoseconds limit = 3 * vm::kSecond) {
        // Goes in steps of 100 ms, at most 30 with the default limit. Each step starts with
        // beacons, because a joined chip needs them to stay in range and a searching one to find a
        // network.
        for (vm::Nanoseconds t = 0; t < limit; t += 100 * vm::kMillisecond) {
            // A report that is already pending is taken before any beacon goes out, so it is not
            // mixed with what new beacons would cause.
            if (h->Read(reg::kEvStat) & ev::kInfo) break;
            air.Beacons();
            m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kInfo) != 0; },
                       100 * vm::kMillisecond);
        }
        // Word 0 is the length, word 1 the type and word 2 the link code, hence the minimum of
        // three words.
        auto info = h->NextInfo(1);
        if (!info || info->size() < 3 || (*info)[1] != info::kLinkStatus) return 0;
        return (*info)[2];
    }
    // Joins the default access point and consumes the link report, so the next NextLink sees only
    // later changes. Keys, WEP flags and other records that the join depends on must be written
    // before this call.
    void Join() {
        Infrastructure();
        ASSERT_EQ(h->Command(cmd::kEnablePort).Result(), 0);
        ASSERT_EQ(NextLink(), 1);
    }
    // Writes a transmit frame buffer: the 60-byte descriptor, then the body.
    std::uint16_t Frame(std::uint16_t fc, const Mac6& a1, const Mac6& a3, const Bytes& body) {
        // Each call allocates a new buffer. The caller gets its FID and may reuse it once the chip
        // has handed it back.
        const std::uint16_t fid = h->Allocate();
        // Starts from zeros because the chip refuses a descriptor whose status word or reserved
        // bytes are not 0.
        Bytes d(60, 0);
        // The control word at offset 12 becomes 0x0008, the one value the chip accepts there.
        d[12] = 0x08;
        // The 802.11 header starts at offset 14 with the frame control, low byte first: 0x0108
        // gives 0x08 (data) and 0x01 (to the access point), and 0x4108 adds the protected bit
        // 0x40.
        d[14] = static_cast<std::uint8_t>(fc);
        d[15] = static_cast<std::uint8_t>(fc >> 8);
        // The addresses lie where the 802.11 header has them, 4, 10 and 16 bytes after the frame
        // control: 14 + 4 = 18, then 24 and 30.
        std::copy(a1.begin(), a1.end(), d.begin() + 18);
        std::copy(kOwn.begin(), kOwn.end(), d.begin() + 24);
        std::copy(a3.begin(), a3.end(), d.begin() + 30);
        // The body length, low byte first, covers only the bytes after the 60-byte descriptor.
        d[44] = static_cast<std::uint8_t>(body.size());
        d[45] = static_cast<std::uint8_t>(body.size() >> 8);
        d.insert(d.end(), body.begin(), body.end());
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(h->WriteBytes(fid, 0, d));
        return fid;
    }

    // Members are built in this order and destroyed in reverse. The machine must exist before the
    // air made from it, and the host and adapter must go before the air and machine they were
    // given.
    vm::Machine m;
    TestAir air;
    TestAp ap;
    std::unique_ptr<Adapter> a;
    std::unique_ptr<Host> h;
};

TEST_F(AdapterMac, JoinProbesAuthenticatesAndAssociatesWithTheWpaElement) {
    Infrastructure();
    // The record starts with the element's length in bytes, 24, followed by its 12 words.
    std::vector<std::uint16_t> wpa{24};
    for (auto w : Words(kWpa)) wpa.push_back(w);
    ASSERT_EQ(h->WriteRecord(kRecordWpaElement, wpa).Result(), 0);
    ASSERT_EQ(h->Command(cmd::kEnablePort).Result(), 0);
    ASSERT_EQ(NextLink(), 1);

    // Of selects sent frames by the first frame control byte; 0x40 is a probe request. Its body
    // begins after the 24-byte header and holds elements from its first byte on.
    auto probes = air.Of(0x40);
    ASSERT_FALSE(probes.empty());
    const Bytes probe_body(probes[0].frame.begin() + 24, probes[0].frame.end());
    EXPECT_EQ(*Element(probe_body, 0, 0), (Bytes{'l', 'a', 'b'}));
    auto auth = air.Of(0xB0);
    ASSERT_EQ(auth.size(), 1u);
    // Three little-endian words: algorithm 0 (open system), sequence number 1, status 0.
    EXPECT_EQ(Bytes(auth[0].frame.begin() + 24, auth[0].frame.end()), (Bytes{0, 0, 1, 0, 0, 0}));
    const Bytes& req = ap.last_assoc_request;
    // The elements of an association request start at offset 4, after the capability field and the
    // listen interval. The size check keeps the searches below inside the body.
    ASSERT_GE(req.size(), 4u);
    EXPECT_EQ(*Element(req, 4, 0), (Bytes{'l', 'a', 'b'}));
    EXPECT_TRUE(Element(req, 4, 1).has_value());
    auto wpa_sent = Element(req, 4, 0xDD);
    ASSERT_TRUE(wpa_sent.has_value());
    // Element returns the content without id and length, so the first two bytes of kWpa are left
    // out of the comparison.
    EXPECT_EQ(*wpa_sent, Bytes(kWpa.begin() + 2, kWpa.end()));

    auto bssid = *h->ReadRecord(kRecordCurrentBssid);
    EXPECT_EQ(bssid, Words(Bytes(ap.bssid.begin(), ap.bssid.end())));
    EXPECT_EQ(*h->ReadRecord(kRecordCurrentChannel), std::vector<std::uint16_t>{6});
    // The quality record holds the signal as dBm + 100, so -40 gives 60, while the RSSI record
    // below holds the signed value itself.
    EXPECT_EQ(h->ReadRecord(kRecordCommsQuality)->at(1), 60);  // -40 dBm
    EXPECT_EQ(static_cast<std::int16_t>(h->ReadRecord(kRecordRssi)->at(1)), -40);
    EXPECT_EQ(*h->ReadRecord(kRecordCurrentTxRate), std::vector<std::uint16_t>{15});
}

TEST_F(AdapterMac, TransmitWithReclaimSendsTheFrameAndHandsTheFidBack) {
    Join();
    const Bytes body{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 'h', 'i'};
    const std::uint16_t fid = Frame(0x0108, ap.bssid, kPeer, body);
    // Drops the frames of the join, so that the counts below cover only this transmission.
    air.sent.clear();
    // 0x010B is the transmit command with the reclaim bit 0x0100. The command's result says only
    // that the chip accepted the frame; the allocation event says that the buffer is the host's
    // again.
    ASSERT_EQ(h->Command(0x010B, fid).Result(), 0);
    ASSERT_TRUE(m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kAlloc) != 0; }, vm::kSecond));
    // With reclaim, both registers name the same buffer: one says which transmission ended, the
    // other which FID is free for use.
    EXPECT_EQ(h->Read(reg::kAllocFid), fid);
    EXPECT_EQ(h->Read(reg::kTxComplFid), fid);
    ASSERT_EQ(air.Of(0x08).size(), 1u);
    // On the air the header starts at byte 0, so descriptor offsets 18, 24 and 30 become 4, 10 and
    // 16, and the body follows at 24.
    const Bytes f = air.Of(0x08)[0].frame;
    EXPECT_EQ(f[1], 0x01);
    EXPECT_EQ(AddressAt(f, 4), ap.bssid);
    EXPECT_EQ(AddressAt(f, 10), kOwn);
    EXPECT_EQ(AddressAt(f, 16), kPeer);
    EXPECT_EQ(Bytes(f.begin() + 24, f.end()), body);
}

TEST_F(AdapterMac, TransmitWhileNotJoinedFailsButStillReclaims) {
    // The access point answers to "lab", so with this SSID the port is enabled but never joins.
    Infrastructure("nowhere");
    ASSERT_EQ(h->Command(cmd::kEnablePort).Result(), 0);
    const std::uint16_t fid = Frame(0x0108, ap.bssid, kPeer, {1, 2});
    ASSERT_EQ(h->Command(0x010B, fid).Result(), 0);
    ASSERT_TRUE(m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kAlloc) != 0; }, vm::kSecond));
    // The host learns of the failure from the exception event. The buffer still has to come back,
    // or each failed frame would cost the host one FID.
    EXPECT_EQ(h->Read(reg::kEvStat) & ev::kTxExc, ev::kTxExc);
    EXPECT_EQ(h->Read(reg::kAllocFid), fid);
}

TEST_F(AdapterMac, ReceivedDataCarriesTheSixtyByteHeader) {
    Join();
    // Flag 0x02 marks a frame from the access point. The addresses are then destination, BSSID and
    // original source, in that order.
    Bytes f = Header(0x08, 0x02, kOwn, ap.bssid, kPeer);
    const Bytes body{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x06, 1, 2, 3};
    f.insert(f.end(), body.begin(), body.end());
    air.Deliver(f, 6, -55);
    auto rx = h->NextRx();
    ASSERT_TRUE(rx.has_value());
    const Bytes& b = *rx;
    EXPECT_EQ(b[0] | b[1] << 8, 0x2000);  // RFC 1042 recognised
    EXPECT_EQ(b[7], 45);                  // -55 dBm
    EXPECT_EQ(b[14], 0x08);
    EXPECT_EQ(b[15], 0x02);
    EXPECT_EQ(AddressAt(b, 18), kOwn);
    EXPECT_EQ(AddressAt(b, 24), ap.bssid);
    EXPECT_EQ(b[44] | b[45] << 8, static_cast<int>(body.size()));
    EXPECT_EQ(AddressAt(b, 46), kOwn);   // Ethernet destination
    EXPECT_EQ(AddressAt(b, 52), kPeer);  // Ethernet source: address 3 from the DS
    EXPECT_EQ(Bytes(b.begin() + 60, b.end()), body);

    Bytes other = Header(0x08, 0x02, kPeer, ap.bssid, kPeer);  // not for us
    other.insert(other.end(), body.begin(), body.end());
    air.Deliver(other, 6);
    EXPECT_FALSE(h->NextRx(10 * vm::kMillisecond).has_value());
}

// A buffer no frame memory holds (empty, or larger than all of it) is dropped as an overrun;
// it must not sit at the head of the receive queue and keep every later frame out.
TEST_F(AdapterMac, AReceiveBufferThatCannotFitIsDroppedAndTheNextStillArrives) {
    Join();
    for (const std::size_t size : {std::size_t{0}, std::size_t{64 * 1024 + 2}}) {
        SCOPED_TRACE(size);
        // Read anew in each round, since the round before has already raised the tally.
        const std::uint16_t discards = a->chip().tallies()[16];
        // Posts straight to the chip because no frame from the air would produce a buffer of these
        // sizes.
        a->chip().PostReceive(Bytes(size, 0));
        EXPECT_EQ(a->chip().tallies()[16], discards + 1);
        // A good buffer: 60 header bytes and 4 body bytes, with the length field set to match. It
        // must arrive unchanged right after the bad one.
        Bytes frame(60 + 4, 0x5A);
        frame[44] = 4;  // the body length
        frame[45] = 0;
        a->chip().PostReceive(frame);
        auto rx = h->NextRx();
        ASSERT_TRUE(rx.has_value());
        EXPECT_EQ(*rx, frame);
    }
}

TEST_F(AdapterMac, ChipWepEncryptsAndDecryptsWhenTheHostLeavesItToTheChip) {
    ap.privacy = true;
    const Bytes key{0x0B, 0x02, 0x03, 0x04, 0x05};
    // Writes key slot 1, which the key id record then selects. Words pads the five key bytes to
    // six, yet frames must still open with the five-byte key.
    ASSERT_EQ(h->WriteRecord(kRecordDefaultKey0 + 1, Words(key)).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordDefaultKeyId, {1}).Result(), 0);
    // Bit 0x01 turns WEP on. As used further down, 0x80 leaves decryption to the host and 0x10
    // leaves encryption to it; with both clear the chip does both.
    ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {0x01}).Result(), 0);
    Join();
    // The host asks for protection with the protected bit; the chip seals.
    const Bytes body{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 0x45, 0x00};
    ASSERT_EQ(h->Command(0x010B, Frame(0x4108, ap.bssid, kPeer, body)).Result(), 0);
    // Without the bit (an EAPOL frame, say) the frame goes out as the host wrote it.
    ASSERT_EQ(h->Command(0x010B, Frame(0x0108, ap.bssid, kPeer, body)).Result(), 0);
    m.RunFor(10 * vm::kMillisecond);
    ASSERT_EQ(air.Of(0x08).size(), 2u);
    const Bytes f = air.Of(0x08).at(0).frame;
    EXPECT_EQ(f[1] & 0x40, 0x40);
    // The fourth byte after the 24-byte header carries the key id in its top two bits, behind
    // three bytes of IV.
    EXPECT_EQ(f[27] >> 6, 1);  // key id
    EXPECT_EQ(WepOpen(key, Bytes(f.begin() + 24, f.end())), body);
    const Bytes clear = air.Of(0x08).at(1).frame;
    EXPECT_EQ(clear[1] & 0x40, 0);
    EXPECT_EQ(Bytes(clear.begin() + 24, clear.end()), body);

    // Opened by the chip, the frame keeps its protected bit in the receive header.
    Bytes in = Header(0x08, 0x42, kOwn, ap.bssid, kPeer);
    // Sealing adds 4 bytes of IV and key id in front and a 4-byte check value behind, so the
    // 10-byte body becomes 18 bytes on the air.
    Bytes sealed = WepSeal(key, 0x123456, 1, body);
    in.insert(in.end(), sealed.begin(), sealed.end());
    air.Deliver(in, 6);
    auto rx = h->NextRx();
    ASSERT_TRUE(rx.has_value());
    EXPECT_EQ((*rx)[15] & 0x40, 0x40);
    EXPECT_EQ((*rx)[0] | (*rx)[1] << 8, 0x2000);  // the plaintext's RFC 1042 header recognised
    // The header gives the length of the plaintext, 10, and not the 18 bytes received.
    EXPECT_EQ((*rx)[44] | (*rx)[45] << 8, static_cast<int>(body.size()));
    EXPECT_EQ(Bytes(rx->begin() + 60, rx->end()), body);

    // A frame sealed with another key is dropped and counted as undecryptable.
    Bytes bad = Header(0x08, 0x42, kOwn, ap.bssid, kPeer);
    Bytes wrong = WepSeal({9, 9, 9, 9, 9}, 1, 1, body);
    bad.insert(bad.end(), wrong.begin(), wrong.end());
    air.Deliver(bad, 6);
    EXPECT_FALSE(h->NextRx(10 * vm::kMillisecond).has_value());
    ASSERT_EQ(h->Command(cmd::kInquire, info::kTallies).Result(), 0);
    auto tallies = h->NextInfo();
    ASSERT_TRUE(tallies.has_value());
    // The length word does not count itself: 33 is the type word and 32 tallies. Tally n is
    // therefore at index 2 + n.
    EXPECT_EQ(tallies->at(0), 33);
    EXPECT_EQ(tallies->at(2 + 18), 1);  // undecryptable
    // The join also sent unicast authentication and association frames; this tally leaves them
    // out.
    EXPECT_EQ(tallies->at(2 + 0), 2);   // two unicast frames sent

    // With decryption left to the host the frame comes up sealed.
    ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {0x81}).Result(), 0);
    air.Deliver(in, 6);
    rx = h->NextRx();
    ASSERT_TRUE(rx.has_value());
    EXPECT_EQ((*rx)[15] & 0x40, 0x40);
    EXPECT_EQ(Bytes(rx->begin() + 60, rx->end()), sealed);
    // With encryption left to the host a protected frame goes out as written.
    ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {0x11}).Result(), 0);
    air.sent.clear();
    // The protected bit is set here too, but flag 0x10 means the body is already sealed. If the
    // chip sealed it again, the comparison below would fail.
    ASSERT_EQ(h->Command(0x010B, Frame(0x4108, ap.bssid, kPeer, sealed)).Result(), 0);
    m.RunFor(10 * vm::kMillisecond);
    ASSERT_EQ(air.Of(0x08).size(), 1u);
    const Bytes as_written = air.Of(0x08)[0].frame;
    EXPECT_EQ(Bytes(as_written.begin() + 24, as_written.end()), sealed);
    EXPECT_EQ(a->Unexpected().Total(), 0u) << a->Unexpected().Describe();
}

TEST_F(AdapterMac, FragmentsTheChipCanReadComeUpWholeTheRestOneByOne) {
    ap.privacy = true;
    const Bytes key{0x0B, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(h->WriteRecord(kRecordDefaultKey0, Words(key)).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {0x01}).Result(), 0);
    Join();
    const Bytes msdu{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 0x45, 0x00, 1, 2, 3, 4, 5, 6, 7};
    // The 17 bytes are cut into 6, 6 and 5, so the first piece ends before the EtherType at bytes
    // 6 and 7.
    const std::vector<Bytes> pieces{Bytes(msdu.begin(), msdu.begin() + 6),
                                    Bytes(msdu.begin() + 6, msdu.begin() + 12),
                                    Bytes(msdu.begin() + 12, msdu.end())};
    auto fragment = [&](std::uint16_t number, std::size_t index, bool more, bool sealed) {
        Bytes f =
            Header(0x08, static_cast<std::uint8_t>(0x02 | (more ? 0x04 : 0) | (sealed ? 0x40 : 0)),
                   kOwn, ap.bssid, kPeer);
        // Sequence control holds the frame's number above a 4-bit fragment number: number 7,
        // fragment 1 gives 0x71. It is stored low byte first at header bytes 22 and 23.
        const std::uint16_t sequence = static_cast<std::uint16_t>(number << 4 | index);
        f[22] = static_cast<std::uint8_t>(sequence);
        f[23] = static_cast<std::uint8_t>(sequence >> 8);
        // Each fragment is sealed by itself under its own IV, as WEP requires, so the chip has to
        // open each piece before joining them.
        const Bytes body =
            sealed ? WepSeal(key, 0x10 + static_cast<std::uint32_t>(index), 0, pieces[index])
                   : pieces[index];
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed);
        // Each round has a sequence number of its own, so its fragments cannot be taken for those
        // of the round before.
        const std::uint16_t number = sealed ? 7 : 3;
        for (std::size_t i = 0; i < 3; ++i) air.Deliver(fragment(number, i, i < 2, sealed), 6);
        auto rx = h->NextRx();
        ASSERT_TRUE(rx.has_value());
        EXPECT_EQ((*rx)[15], sealed ? 0x42 : 0x02);          // more fragments clear
        // Offset 36 is the sequence control, 14 + 22. The joined frame keeps the sequence number
        // with fragment number 0, so number 7 reads as 112.
        EXPECT_EQ((*rx)[36] | (*rx)[37] << 8, number << 4);  // fragment number 0
        EXPECT_EQ((*rx)[0] | (*rx)[1] << 8, 0x2000);         // the joined frame's RFC 1042
        EXPECT_EQ((*rx)[44] | (*rx)[45] << 8, static_cast<int>(msdu.size()));
        EXPECT_EQ(Bytes(rx->begin() + 60, rx->end()), msdu);
        EXPECT_FALSE(h->NextRx(10 * vm::kMillisecond).has_value());
    }
    // A lost middle fragment loses the frame; so does a fragment of another sequence number.
    air.Deliver(fragment(9, 0, true, false), 6);
    // Fragment 2 follows fragment 0 with number 1 missing, so frame 9 can never be completed.
    air.Deliver(fragment(9, 2, false, false), 6);
    air.Deliver(fragment(10, 0, true, false), 6);
    // Fragment 1 has the right position but belongs to number 12, and so must not complete frame
    // 10.
    air.Deliver(fragment(12, 1, false, false), 6);
    EXPECT_FALSE(h->NextRx(10 * vm::kMillisecond).has_value());
    // A joined frame may fill the 2312 bytes of a frame body, and no more.
    for (const std::size_t last : {1156u, 1157u}) {
        Bytes first = Header(0x08, 0x06, kOwn, ap.bssid, kPeer);
        // Only the low byte of the shift is kept: 1156 << 4 is 0x4840 and leaves 0x40, sequence
        // number 4; 1157 gives 0x50, number 5. The low four bits stay 0 for the first fragment.
        first[22] = static_cast<std::uint8_t>(last << 4);  // a sequence number of its own
        Bytes second = first;
        second[1] = 0x02;
        second[22] |= 1;
        // The first part has 1156 body bytes. A second one of 1156 makes exactly 2312 and comes
        // up; one of 1157 makes 2313 and is dropped.
        first.resize(24 + 1156, 0x11);
        second.resize(24 + last, 0x22);
        air.Deliver(first, 6);
        air.Deliver(second, 6);
        auto rx = h->NextRx(10 * vm::kMillisecond);
        EXPECT_EQ(rx.has_value(), last == 1156u);
        if (rx) {
            EXPECT_EQ(rx->size(), 60u + 2312u);
        }
    }

    // With decryption left to the host every fragment comes up as it came, for the host to join.
    ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {0x81}).Result(), 0);
    for (std::size_t i = 0; i < 3; ++i) {
        const Bytes f = fragment(11, i, i < 2, true);
        air.Deliver(f, 6);
        auto rx = h->NextRx();
        ASSERT_TRUE(rx.has_value());
        // The more-fragments bit is still set on the first two, unlike in a frame the chip has
        // joined; the host needs it to know when the frame ends.
        EXPECT_EQ((*rx)[15], i < 2 ? 0x46 : 0x42);
        EXPECT_EQ((*rx)[36] | (*rx)[37] << 8, static_cast<int>(11 << 4 | i));
        EXPECT_EQ(Bytes(rx->begin() + 60, rx->end()), Bytes(f.begin() + 24, f.end()));
    }
    ASSERT_EQ(h->Command(cmd::kInquire, info::kTallies).Result(), 0);
    auto tallies = h->NextInfo();
    ASSERT_TRUE(tallies.has_value());
    // 6 from the two joined frames, 4 from the broken ones, 4 from the length limit and 3 passed
    // up sealed make 17. Fragments that were dropped later count as well.
    EXPECT_EQ(tallies->at(2 + 12), 17);  // every fragment received
    EXPECT_EQ(a->Unexpected().Total(), 0u) << a->Unexpected().Describe();
}

TEST_F(AdapterMac, ChipWepChangesItsIvAsTheWepFactorSays) {
    ap.privacy = true;
    ASSERT_EQ(h->WriteRecord(kRecordDefaultKey0, Words({1, 2, 3, 4, 5})).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {0x01}).Result(), 0);
    Join();
    const std::uint16_t fid = Frame(0x4108, ap.bssid, kPeer, {1, 2, 3, 4});
    // Sends the same buffer several times under the given WEP flags. Each round waits for the FID
    // to come back, because the chip refuses a buffer it still holds.
    auto send = [&](std::uint16_t flags, int frames) {
        ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {flags}).Result(), 0);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(h->Command(0x010B, fid).Result(), 0);
            ASSERT_TRUE(
                m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kAlloc) != 0; }, vm::kSecond));
            // Without this acknowledgement the old event would end the next wait at once, before
            // the chip has returned the buffer.
            h->Write(reg::kEvAck, ev::kAlloc);
        }
    };
    air.sent.clear();
    // The factor sits from bit 5 up, so the flags are 0x21. Eleven frames are one more than an IV
    // lasts: frames 0 to 9 share one and frame 10 starts the next.
    send(0x01 | 1 << 5, 11);  // factor 1: ten frames per IV
    send(0x01, 2);            // factor 0: a new IV for every frame
    const auto sent = air.Of(0x08);
    ASSERT_EQ(sent.size(), 13u);
    // Takes only the three IV bytes; the fourth holds the key id and is no part of the comparison.
    auto iv = [&](std::size_t i) {
        return Bytes(sent[i].frame.begin() + 24, sent[i].frame.begin() + 27);
    };
    for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(iv(i), iv(0)) << i;
    EXPECT_NE(iv(10), iv(9));
    // Frame 10 was the first to use its IV, but factor 0 now applies, so frame 11 must have a new
    // one all the same.
    EXPECT_NE(iv(11), iv(10));
    EXPECT_NE(iv(12), iv(11));
}

TEST_F(AdapterMac, UnacknowledgedFramesAreRetriedAndTheTalliesSayHowOften) {
    Join();
    const std::uint16_t fid = Frame(0x0108, ap.bssid, kPeer, {1, 2, 3, 4});
    // The chip makes four attempts at most. Three lost acknowledgements still end in delivery on
    // the last attempt; four exhaust them.
    const struct {
        int withheld;  // acknowledgements that never come
        bool delivered;
        int tally;  // the tally that moves: 6 one retry, 7 more, 8 retry limit reached
    } cases[] = {{0, true, -1}, {1, true, 6}, {3, true, 7}, {4, false, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withheld);
        air.sent.clear();
        air.withhold_acks = c.withheld;
        ASSERT_EQ(h->Command(0x010B, fid).Result(), 0);
        ASSERT_TRUE(
            m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kAlloc) != 0; }, vm::kSecond));
        // Exactly one of the two events may be set, so a delivered frame must not also report an
        // exception.
        EXPECT_EQ(h->Read(reg::kEvStat) & (ev::kTx | ev::kTxExc),
                  c.delivered ? ev::kTx : ev::kTxExc);
        // Clears both outcomes, or the next case would read this one's event along with its own.
        h->Write(reg::kEvAck, ev::kAlloc | ev::kTx | ev::kTxExc);
        const auto sent = air.Of(0x08);
        // One attempt more than the acknowledgements withheld, up to the limit: 0, 1, 3 and 4
        // withheld give 1, 2, 4 and 4 frames.
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(std::min(c.withheld + 1, 4)));
        EXPECT_EQ(sent[0].frame[1] & 0x08, 0);  // the first attempt is no retry
        for (std::size_t i = 1; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].frame[1] & 0x08, 0x08);
            // A retry repeats the sequence control at bytes 22 and 23; from that and the retry bit
            // a receiver can recognise a duplicate.
            EXPECT_EQ(Bytes(sent[i].frame.begin() + 22, sent[i].frame.begin() + 24),
                      Bytes(sent[0].frame.begin() + 22, sent[0].frame.begin() + 24));
        }
        ASSERT_EQ(h->Command(cmd::kInquire, info::kTallies).Result(), 0);
        auto tallies = h->NextInfo();
        ASSERT_TRUE(tallies.has_value());
        // Expecting 1 for one tally and 0 for the others in every case relies on the tallies
        // starting again at zero after each report: the case before this one has usually raised
        // another of them.
        for (int t : {6, 7, 8}) EXPECT_EQ(tallies->at(2 + t), t == c.tally ? 1 : 0) << t;
    }
}

TEST_F(AdapterMac, ADamagedFrameComesUpWithTheBadFrameBitAndIsCounted) {
    Join();
    Bytes f = Header(0x08, 0x02, kOwn, ap.bssid, kPeer);
    const Bytes body{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x06, 1, 2, 3};
    f.insert(f.end(), body.begin(), body.end());
    // The last argument marks the frame as damaged on its way.
    air.Deliver(f, 6, -55, false);
    auto rx = h->NextRx();
    ASSERT_TRUE(rx.has_value());
    // The body starts with an RFC 1042 header, but the status is exactly 0x0001: in a damaged
    // frame the chip does not report what it recognises.
    EXPECT_EQ((*rx)[0] | (*rx)[1] << 8, 0x0001);
    EXPECT_EQ(Bytes(rx->begin() + 60, rx->end()), body);
    // A damaged frame for another station, or a damaged beacon, only counts.
    Bytes other = Header(0x08, 0x02, kPeer, ap.bssid, kPeer);
    other.insert(other.end(), body.begin(), body.end());
    air.Deliver(other, 6, -55, false);
    EXPECT_FALSE(h->NextRx(10 * vm::kMillisecond).has_value());
    ASSERT_EQ(h->Command(cmd::kInquire, info::kTallies).Result(), 0);
    auto tallies = h->NextInfo();
    ASSERT_TRUE(tallies.has_value());
    // Counts both damaged frames, the one passed up and the one for another station.
    EXPECT_EQ(tallies->at(2 + 15), 2);
    EXPECT_EQ(tallies->at(2 + 10), 0);  // no unicast frame received
}

TEST_F(AdapterMac, TheWholeTransmitDescriptorIsChecked) {
    Join();
    // Sets the limit that the last case exceeds by one byte and the frame after the loop meets
    // exactly.
    ASSERT_EQ(h->WriteRecord(kRecordMaxDataLength, {400}).Result(), 0);
    const struct {
        const char* fault;
        std::size_t at;
        std::uint8_t value;
        std::size_t body;
    } cases[] = {
        {"transmit descriptor status word not 0", 0, 1, 4},
        {"transmit descriptor reserved bytes", 5, 1, 4},
        {"transmit control other than 0x0008", 12, 0x0C, 4},
        {"transmit descriptor reserved bytes", 59, 1, 4},
        {"transmit data length beyond the maximum", 0, 0, 401},
    };
    std::uint64_t faults = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        air.sent.clear();
        const std::uint16_t fid = Frame(0x0108, ap.bssid, kPeer, Bytes(c.body, 0x11));
        // A value of 0 marks the length case, whose fault is the 401-byte body and needs no change
        // to the descriptor.
        if (c.value != 0) {
            // One word holding the byte: even offsets in its low half, odd in its high half.
            const auto word = static_cast<std::uint16_t>(c.at & 1 ? c.value << 8 : c.value);
            // Writes go in whole words, so offset 5 becomes a write of 0x0100 at 4. The other half
            // is set to 0, which it was already, so no second fault creeps in.
            ASSERT_TRUE(h->WriteWords(fid, static_cast<std::uint16_t>(c.at & ~1u), {word}));
        }
        ASSERT_EQ(h->Command(0x010B, fid).Result(), 0);
        ASSERT_TRUE(
            m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kAlloc) != 0; }, vm::kSecond));
        EXPECT_EQ(h->Read(reg::kEvStat) & ev::kTxExc, ev::kTxExc);
        EXPECT_EQ(h->Read(reg::kAllocFid), fid);  // refused, but handed back all the same
        h->Write(reg::kEvAck, ev::kAlloc | ev::kTxExc);
        EXPECT_TRUE(air.Of(0x08).empty());
        // The count rises by exactly one in each case, so a bad descriptor may not be reported
        // twice or under a second heading.
        EXPECT_EQ(a->Unexpected().Total(), ++faults);
        EXPECT_EQ(a->Unexpected().last, c.fault);
    }
    air.sent.clear();
    ASSERT_EQ(h->Command(0x010B, Frame(0x0108, ap.bssid, kPeer, Bytes(400, 0x11))).Result(), 0);
    m.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(air.Of(0x08).size(), 1u);
    EXPECT_EQ(a->Unexpected().Total(), faults);
}

TEST_F(AdapterMac, AFidHandedToTheChipIsItsUntilTheAllocationEvent) {
    Join();
    const Bytes body{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 'h', 'i'};
    const std::uint16_t fid = Frame(0x0108, ap.bssid, kPeer, body);
    air.sent.clear();
    ASSERT_EQ(h->Command(0x010B, fid).Result(), 0);
    // Twice: refused. Rewritten: the write is dropped and the frame leaves as it was.
    EXPECT_EQ(h->Command(0x010B, fid).Result(), result::kRefused << 8);
    EXPECT_EQ(a->Unexpected().last, "transmit of a FID the chip still holds");
    // Offset 68 is 60 descriptor bytes plus 8, where the body has "hi". The write reports success
    // although it is dropped, so only the fault record and the frame sent show what happened.
    ASSERT_TRUE(h->WriteBytes(fid, 68, {'x', 'y'}));
    EXPECT_EQ(a->Unexpected().last, "write to a FID the chip holds for transmit");
    ASSERT_TRUE(m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kAlloc) != 0; }, vm::kSecond));
    ASSERT_EQ(air.Of(0x08).size(), 1u);
    // The original body must leave: the refused second command and the dropped write may not alter
    // a transmission under way.
    const Bytes first = air.Of(0x08)[0].frame;
    EXPECT_EQ(Bytes(first.begin() + 24, first.end()), body);
    EXPECT_EQ(a->Unexpected().Total(), 2u);
    // Handed back: the host may write and send it again.
    h->Write(reg::kEvAck, ev::kAlloc);
    ASSERT_TRUE(h->WriteBytes(fid, 68, {'x', 'y'}));
    ASSERT_EQ(h->Command(0x010B, fid).Result(), 0);
    m.RunFor(10 * vm::kMillisecond);
    // The list was not cleared in between, so it holds the first frame and the resend, and no
    // third from the refused command.
    ASSERT_EQ(air.Of(0x08).size(), 2u);
    EXPECT_EQ(air.Of(0x08)[1].frame.back(), 'y');
    EXPECT_EQ(a->Unexpected().Total(), 2u);

    // A receive buffer is never the host's to send.
    Bytes in = Header(0x08, 0x02, kOwn, ap.bssid, kPeer);
    in.insert(in.end(), body.begin(), body.end());
    air.Deliver(in, 6);
    // Waits for the event bit and reads the FID register itself, because the test needs the
    // buffer's number and not its content.
    ASSERT_TRUE(m.RunUntil([&] { return (h->Read(reg::kEvStat) & ev::kRx) != 0; }, vm::kSecond));
    EXPECT_EQ(h->Command(0x010B, h->Read(reg::kRxFid)).Result(), result::kRefused << 8);
    EXPECT_EQ(a->Unexpected().last, "transmit of a receive or information buffer");
}

TEST_F(AdapterMac, SharedKeyAuthenticationAnswersTheChallenge) {
    ap.privacy = true;
    ap.shared_key = true;
    ap.key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ASSERT_EQ(h->WriteRecord(kRecordDefaultKey0, Words(ap.key)).Result(), 0);
    // 0x91 leaves both encryption and decryption of data to the host. The chip must still answer
    // the challenge with its own key, since the host here does nothing for it.
    ASSERT_EQ(h->WriteRecord(kRecordWepFlags, {0x91}).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordAuthType, {3}).Result(), 0);  // open first, then shared
    Join();
    // One open request that is refused, then the two the station sends for a shared key: the
    // opening one and the sealed answer.
    EXPECT_EQ(ap.auth_requests, 3);
    EXPECT_EQ(*h->ReadRecord(kRecordAuthenticationUsed), std::vector<std::uint16_t>{1});
}

TEST_F(AdapterMac, RefusedAssociationReportsFailureAndRetries) {
    // Any status but 0 in the association response is a refusal.
    ap.assoc_status = 17;
    Infrastructure();
    ASSERT_EQ(h->Command(cmd::kEnablePort).Result(), 0);
    EXPECT_EQ(NextLink(), 6);
    ap.assoc_status = 0;
    // The host gives no new command between the two reports; the chip tries again by itself once
    // the access point accepts.
    EXPECT_EQ(NextLink(), 1);
}

TEST_F(AdapterMac, LinkSupervisionReportsLossRangeRoamAndDisconnect) {
    Join();
    ap.on = false;  // the access point goes quiet
    EXPECT_EQ(NextLink(), 4);
    ap.on = true;
    EXPECT_EQ(NextLink(), 5);
    // Coming back in range takes one reassociation request (0x20), not a second plain association.
    // Its body has 10 fixed bytes before the elements: capability, listen interval and the current
    // access point's address.
    EXPECT_EQ(ap.last_assoc_request.size() > 10 && air.Of(0x20).size() == 1, true);

    TestAp other;
    // Only the BSSID and channel differ. The SSID stays the default one, which makes this access
    // point a candidate for roaming.
    other.bssid = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x02};
    other.channel = 1;
    air.AddAp(&other);
    ap.on = false;
    EXPECT_EQ(NextLink(), 4);
    // Loss of the old access point is reported first, the move to the new one second, so the host
    // sees two separate events.
    EXPECT_EQ(NextLink(), 3);
    EXPECT_EQ(h->ReadRecord(kRecordCurrentBssid),
              Words(Bytes(other.bssid.begin(), other.bssid.end())));

    Bytes deauth = Header(0xC0, 0, kOwn, other.bssid, other.bssid);
    // The body is a two-byte reason code, low byte first. The frame is delivered on channel 1,
    // where the chip listens since it roamed.
    deauth.push_back(1);
    deauth.push_back(0);
    air.Deliver(deauth, 1);
    EXPECT_EQ(NextLink(), 2);
    // The other access point is still there, so the chip joins again without a command from the
    // host.
    EXPECT_EQ(NextLink(), 1);
}

TEST_F(AdapterMac, DisableLeavesTheNetworkWithADisassociation) {
    Join();
    ASSERT_EQ(h->Command(cmd::kDisablePort).Result(), 0);
    // The frame is already on the air when the command has completed; the test does not run the
    // machine any further.
    ASSERT_EQ(air.Of(0xA0).size(), 1u);
    EXPECT_EQ(AddressAt(air.Of(0xA0)[0].frame, 4), ap.bssid);
    EXPECT_EQ(a->chip().mac().state(), sim::adapter::Mac::State::kIdle);
}

TEST_F(AdapterMac, HostScanReportsWhatItHeard) {
    Join();
    TestAp other;
    other.bssid = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x07};
    other.ssid = "other";
    other.channel = 11;
    air.AddAp(&other);
    std::vector<std::uint16_t> scan(19, 0);
    // A channel mask with bit n - 1 for channel n; this selects all of them, so both networks can
    // be heard.
    scan[0] = 0xFFFF;
    scan[1] = 2;
    ASSERT_EQ(h->WriteRecord(kRecordHostScan, scan).Result(), 0);
    auto results = h->NextInfo(2 * vm::kSecond);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->at(1), info::kScanResults);
    // The length counts the type word, two more words and 31 for each result: 3 + 62 = 65.
    ASSERT_EQ(results->at(0), 3 + 2 * 31);
    // The first result begins at word 4 with its channel, the next 31 words later. A set is used
    // because the order of the results does not matter.
    std::set<std::uint16_t> channels{results->at(4), results->at(4 + 31)};
    EXPECT_EQ(channels, (std::set<std::uint16_t>{6, 11}));
    EXPECT_EQ(*h->ReadRecord(kRecordCurrentChannel), std::vector<std::uint16_t>{6});  // back home
}

class AdapterMacLevel11 : public AdapterMac {
  protected:
    // The same setup with firmware level 11, where scan results have another type and layout.
    AdapterMacLevel11() : AdapterMac(11) {}
};

TEST_F(AdapterMacLevel11, HostScanCarriesTheAtimWindowFromLevelEleven) {
    std::vector<std::uint16_t> scan(19, 0);
    scan[0] = 1u << 5;  // channel 6 only
    scan[1] = 2;
    // The port is never enabled here: a host scan works without a join.
    ASSERT_EQ(h->WriteRecord(kRecordHostScan, scan).Result(), 0);
    auto results = h->NextInfo();
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->at(1), info::kScanResultsAtim);
    // One result of 32 words, one more than at level 8. A host that steps by 31 would misread
    // every result after the first.
    EXPECT_EQ(results->at(0), 3 + 32);
}

TEST_F(AdapterMac, MonitorPassesEverythingUpRaw) {
    ASSERT_EQ(h->WriteRecord(kRecordOwnChannel, {6}).Result(), 0);
    // The status repeats only the low part of the command, 0x38, and its high byte is 0 for
    // success.
    ASSERT_EQ(h->Command(0x0B38).status, 0x0038);
    // Neither sent by nor addressed to this station, and no network is joined, so only monitor
    // mode can bring it up.
    Bytes f = Header(0x08, 0x01, ap.bssid, kPeer, {1, 2, 3, 4, 5, 6});
    f.push_back(0x77);
    air.Deliver(f, 6);
    auto rx = h->NextRx();
    ASSERT_TRUE(rx.has_value());
    EXPECT_EQ(AddressAt(*rx, 18), ap.bssid);
    air.Beacons();
    EXPECT_TRUE(h->NextRx().has_value());
    // The same command code with another high byte ends monitor mode; the identical frame must
    // then stay unseen.
    ASSERT_EQ(h->Command(0x0F38).status, 0x0038);
    air.Deliver(f, 6);
    EXPECT_FALSE(h->NextRx(10 * vm::kMillisecond).has_value());
}

TEST_F(AdapterMac, AdHocCreatesANetworkThatBeaconsAndAnswersProbes) {
    // With the access point silent there is no network to find, so the chip has to create its own.
    ap.on = false;
    ASSERT_EQ(h->WriteRecord(kRecordPortType, {0}).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordOwnSsid, Host::Text("cell")).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordOwnChannel, {3}).Result(), 0);
    ASSERT_EQ(h->Command(cmd::kEnablePort).Result(), 0);
    // Creating the cell counts as a connection: the report comes without any other station
    // present.
    EXPECT_EQ(NextLink(), 1);
    m.RunFor(300 * vm::kMillisecond);
    auto beacons = air.Of(0x80);
    ASSERT_GE(beacons.size(), 2u);
    EXPECT_EQ(beacons.back().channel, 3);
    const Bytes body(beacons.back().frame.begin() + 24, beacons.back().frame.end());
    // A beacon body has 8 timestamp bytes and 2 interval bytes before the capability field at 10;
    // the elements follow at 12.
    EXPECT_EQ(body[10] & 0x02, 0x02);  // IBSS
    EXPECT_EQ(*Element(body, 12, 0), (Bytes{'c', 'e', 'l', 'l'}));
    const Mac6 bssid = AddressAt(beacons.back().frame, 16);
    EXPECT_EQ(bssid[0] & 0x03, 0x02);  // locally administered, individual

    Bytes probe = Header(0x40, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kPeer, bssid);
    // An SSID element of length 0 matches any network, so the cell must answer without being
    // named.
    probe.insert(probe.end(), {0, 0});
    air.Deliver(probe, 3);
    m.RunFor(vm::kMillisecond);
    ASSERT_EQ(air.Of(0x50).size(), 1u);
    EXPECT_EQ(AddressAt(air.Of(0x50)[0].frame, 4), kPeer);
}

TEST_F(AdapterMac, AnAdHocCellMergesIntoAnOlderOneWithItsSsid) {
    ap.on = false;
    ASSERT_EQ(h->WriteRecord(kRecordPortType, {0}).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordOwnSsid, Host::Text("cell")).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordOwnChannel, {3}).Result(), 0);
    ASSERT_EQ(h->Command(cmd::kEnablePort).Result(), 0);
    ASSERT_EQ(NextLink(), 1);
    m.RunFor(50 * vm::kMillisecond);  // our cell's timer runs
    const auto own = h->ReadRecord(kRecordCurrentBssid);
    // A beacon of another cell: SSID, IBSS capability and a timer `tsf_us`.
    auto beacon = [&](const Mac6& bssid, std::uint64_t tsf_us, const std::string& ssid) {
        Bytes f = Header(0x80, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, bssid, bssid);
        // The timestamp is 64 bits, low byte first, at the start of the body.
        for (int i = 0; i < 8; ++i) f.push_back(static_cast<std::uint8_t>(tsf_us >> (8 * i)));
        // Beacon interval 100, capability 0x0002 (IBSS), then element id 0 with the SSID's length.
        f.insert(f.end(), {100, 0, 0x02, 0x00, 0, static_cast<std::uint8_t>(ssid.size())});
        f.insert(f.end(), ssid.begin(), ssid.end());
        air.Deliver(f, 3);
        m.RunFor(vm::kMillisecond);
    };
    const Mac6 younger{0x02, 0, 0, 0, 0, 0x01}, other{0x02, 0, 0, 0, 0, 0x02},
        older{0x06, 0, 0, 0, 0, 0x03};
    // Timer 0 is behind our cell's, which has run for at least 50 ms, so this cell is the one that
    // would have to merge.
    beacon(younger, 0, "cell");              // younger: ignored, whatever its BSSID
    beacon(other, 1000000000, "elsewhere");  // another SSID: ignored
    EXPECT_EQ(h->ReadRecord(kRecordCurrentBssid), own);
    EXPECT_EQ(h->Read(reg::kEvStat) & ev::kInfo, 0);

    beacon(older, 1000000000, "cell");
    EXPECT_EQ(NextLink(), 1);  // the host hears of the new cell
    // The words hold the address bytes in pairs, low byte first: 06 00, 00 00, 00 03 become
    // 0x0006, 0x0000, 0x0300.
    EXPECT_EQ(h->ReadRecord(kRecordCurrentBssid),
              (std::vector<std::uint16_t>{0x0006, 0x0000, 0x0300}));
    // Our beacons now carry the older cell's BSSID and its timer.
    air.sent.clear();
    m.RunFor(150 * vm::kMillisecond);
    const auto beacons = air.Of(0x80);
    ASSERT_FALSE(beacons.empty());
    EXPECT_EQ(AddressAt(beacons.back().frame, 16), older);
    std::uint64_t tsf = 0;
    for (int i = 0; i < 8; ++i)
        tsf |= static_cast<std::uint64_t>(beacons.back().frame[24 + i]) << (8 * i);
    // A timer still counting from our own start would be far below this; above it, the older
    // cell's time was taken over and has run on.
    EXPECT_GT(tsf, 1000000000u);
}

TEST_F(AdapterMac, PortTypeThreeSendsStraightAwayWithoutLinkReports) {
    ASSERT_EQ(h->WriteRecord(kRecordPortType, {3}).Result(), 0);
    ASSERT_EQ(h->WriteRecord(kRecordOwnChannel, {9}).Result(), 0);
    ASSERT_EQ(h->Command(cmd::kEnablePort).Result(), 0);
    // Frame control 0x0008 has neither direction bit, as fits a frame sent directly between
    // stations. It is accepted right after enabling, with no search or join before it.
    ASSERT_EQ(h->Command(0x010B, Frame(0x0008, kPeer, {}, {1, 2, 3, 4})).Result(), 0);
    m.RunFor(10 * vm::kMillisecond);
    ASSERT_EQ(air.Of(0x08).size(), 1u);
    EXPECT_EQ(air.Of(0x08)[0].channel, 9);
    EXPECT_FALSE(h->NextInfo(100 * vm::kMillisecond).has_value());
}

TEST_F(AdapterMac, ManagementFramesGoUpWhenTheHostAsksForThem) {
    // Must come before the join, or the association response would have passed before the chip was
    // told to hand it up.
    ASSERT_EQ(h->WriteRecord(kRecordPassManagement, {1}).Result(), 0);
    Join();
    bool assoc_response = false;
    bool beacon = false;
    // Takes whatever the join left in the receive queue and asks for beacons only when it is
    // empty. The flags accumulate, so order and other management frames in between do not matter.
    for (int i = 0; i < 4; ++i) {
        auto rx = h->NextRx(200 * vm::kMillisecond);
        if (!rx) {
            air.Beacons();
            continue;
        }
        assoc_response |= (*rx)[14] == 0x10;
        beacon |= (*rx)[14] == 0x80;
    }
    EXPECT_TRUE(assoc_response);
    EXPECT_TRUE(beacon);
}

}  // namespace
}  // namespace adapter_test
