// airusb's receive path at its bounds: a read buffer holds up to 2436 body bytes, but a body is
// taken only up to 2312 bytes, as on airpci, and a fragment train never grows past the room of
// the buffer it is gathered in.
#include <algorithm>

#include "core/bus_operations.h"
#include "core/datapath/receive.h"
#include "core/datapath/receive_decrypt.h"
#include "core/datapath/receive_descriptor.h"
#include "sim/crypto/wep.h"
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

using core::rx::kMoreFragments;
using core::rx::kProtected;
const Bytes kKey = {0x01, 0x02, 0x03, 0x04, 0x05};
const Bytes kSender = {0x02, 0x00, 0x00, 0x00, 0x0e, 0x09};
const Bytes kBssid = {0x02, 0x00, 0x00, 0x00, 0x01, 0x0b};

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

class AirusbReceive : public AirusbTest {
  protected:
    void SetUp() override {
        AirusbTest::SetUp();
        adapter = Start();
        core::AdapterContext* c = &Usb(adapter)->core;
        c->media_disconnected = 0;
        c->access_gate = static_cast<USHORT>(c->access_gate & ~core::kGateDataPath);
        c->datapath.packet_filter = 0x0B;
        std::copy_n(c->connection.current_address, 6, own.begin());
        // A 40-bit WEP key in slot 0, the driver doing the cipher.
        ASSERT_NE(c->params.DecryptInDriver, 0u);
        c->params.key_length = 5;
        std::copy(kKey.begin(), kKey.end(), c->connection.key_slots[0]);
        c->connection.key_slots[0][core::kKeySlotValidByte] = 1;
    }
    void TearDown() override {
        Usb(adapter)->core.media_disconnected = 1;
        host.Halt(adapter);
        EXPECT_TRUE(NothingHeld());
        AirusbTest::TearDown();
    }
    // A received-frame message from the distribution system: descriptor, then `body`.
    Bytes Message(const Bytes& body, std::uint8_t flags = 0, std::uint16_t sequence = 0x100) const {
        using namespace core::rx;
        Bytes m(core::kReceiveHeaderBytes, 0);
        m[kFrameType] = 0x08;
        m[kFrameFlags] = static_cast<std::uint8_t>(kFromDs | flags);
        std::copy(own.begin(), own.end(), m.begin() + kAddress1);
        std::copy(kBssid.begin(), kBssid.end(), m.begin() + kAddress2);
        std::copy(kSender.begin(), kSender.end(), m.begin() + kAddress3);
        m[kSequenceControl] = static_cast<std::uint8_t>(sequence);
        m[kSequenceControl + 1] = static_cast<std::uint8_t>(sequence >> 8);
        m[kDataLength] = static_cast<std::uint8_t>(body.size());
        m[kDataLength + 1] = static_cast<std::uint8_t>(body.size() >> 8);
        std::copy(own.begin(), own.end(), m.begin() + kEthernetDestination);
        std::copy(kSender.begin(), kSender.end(), m.begin() + kEthernetSource);
        m[kEthernetLength] = static_cast<std::uint8_t>(body.size() >> 8);
        m[kEthernetLength + 1] = static_cast<std::uint8_t>(body.size());
        m.insert(m.end(), body.begin(), body.end());
        return m;
    }
    // A WEP fragment train carrying `parts` under sequence number `sequence`.
    void Train(std::uint16_t sequence, const std::vector<Bytes>& parts) {
        for (std::size_t n = 0; n < parts.size(); ++n) {
            const bool more = n + 1 < parts.size();
            const Bytes body = sim::crypto::WepEncrypt(
                kKey, {static_cast<std::uint8_t>(n), 0x10, 0x01}, 0, parts[n]);
            Deliver(Message(body,
                            static_cast<std::uint8_t>(kProtected | (more ? kMoreFragments : 0)),
                            static_cast<std::uint16_t>(sequence << 4 | n)));
        }
    }
    void Deliver(const Bytes& message) {
        model.usb().Send(message);
        machine.RunFor(5 * vm::kMillisecond);
    }
    std::size_t Indicated() const { return adapter->received().size(); }
    Bytes LastFrame() const { return adapter->received().back().bytes; }
    const core::Reassembly& Reassembly() { return Usb(adapter)->core.datapath.reassembly; }

    ndis::Adapter* adapter = nullptr;
    std::array<std::uint8_t, 6> own{};
};

// Bodies of 1 to 2312 bytes are taken; an empty one, or one the read buffer holds but the
// frame area of airpci would not, is dropped.
TEST_F(AirusbReceive, BodiesAreTakenFromOneTo2312Bytes) {
    const struct {
        std::size_t body;
        bool taken;
    } rows[] = {{0, false}, {1, true}, {2312, true}, {2313, false}, {2436, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const std::size_t before = Indicated();
        Deliver(Message(Pattern(row.body, 3)));
        ASSERT_EQ(Indicated(), before + (row.taken ? 1 : 0));
        if (row.taken) {
            const Bytes frame = LastFrame();
            ASSERT_EQ(frame.size(), 14 + row.body);
            EXPECT_TRUE(std::equal(frame.begin() + 14, frame.end(), Pattern(row.body, 3).begin()));
        }
    }
}

// A train whose plaintext fills the 2316 bytes of room is delivered whole; one byte more and it
// is abandoned. A first fragment too long for the bounds starts no train, and what follows of it
// finds none to join.
TEST_F(AirusbReceive, FragmentTrainsAtAndPastTheirRoom) {
    const ULONG undecryptable = Usb(adapter)->core.connection.undecryptable;
    const Bytes first = Pattern(2304, 1);  // a 2312-byte body: the longest taken
    std::size_t before = Indicated();
    Train(1, {first, Pattern(12, 2)});
    ASSERT_EQ(Indicated(), before + 1);
    Bytes whole = first;
    const Bytes tail = Pattern(12, 2);
    whole.insert(whole.end(), tail.begin(), tail.end());
    const Bytes frame = LastFrame();
    EXPECT_EQ(Bytes(frame.begin() + 14, frame.end()), whole);

    before = Indicated();
    Train(2, {first, Pattern(13, 2)});
    EXPECT_EQ(Indicated(), before);
    EXPECT_EQ(Reassembly().in_progress, 0);

    // A first fragment of 2436 body bytes fits the read buffer but not the bounds.
    Train(3, {Pattern(2428, 4), Pattern(100, 5)});
    EXPECT_EQ(Indicated(), before);
    EXPECT_EQ(Reassembly().in_progress, 0);
    EXPECT_EQ(Usb(adapter)->core.connection.undecryptable, undecryptable);

    // Every held buffer went back: a train after them still finds buffers.
    Train(4, {Pattern(100, 6), Pattern(100, 7), Pattern(100, 8)});
    EXPECT_EQ(Indicated(), before + 1);
}

// With every receive record taken, an accepted frame is dropped and counted, and its read buffer
// goes back at once: more frames than there are read buffers still leave the next one received.
TEST_F(AirusbReceive, AFrameWithNoRecordLeftIsDroppedAndItsBufferKeptInUse) {
    airusb::UsbAdapter* usb = Usb(adapter);
    std::vector<core::ListEntry*> taken;
    NdisAcquireSpinLock(&usb->core.queue_lock);
    while (core::ListEntry* e = core::RemoveHead(&usb->free_receive_records)) taken.push_back(e);
    NdisReleaseSpinLock(&usb->core.queue_lock);
    ASSERT_FALSE(taken.empty());
    const ULONG discards = usb->core.datapath.receive_discards;
    const std::size_t before = Indicated();
    const std::size_t frames = airusb::BusOf(usb)->read_buffer_count + 2u;
    for (std::size_t n = 0; n < frames; ++n) Deliver(Message(Pattern(40, 1)));
    EXPECT_EQ(Indicated(), before);
    EXPECT_EQ(usb->core.datapath.receive_discards, discards + frames);
    NdisAcquireSpinLock(&usb->core.queue_lock);
    for (core::ListEntry* e : taken) core::InsertTail(&usb->free_receive_records, e);
    NdisReleaseSpinLock(&usb->core.queue_lock);
    Deliver(Message(Pattern(40, 2)));
    EXPECT_EQ(Indicated(), before + 1);
}

// Whatever a bus hands the core, a first fragment whose plaintext outgrows the room starts no
// train: the fragment after it would be written past the held buffer.
TEST_F(AirusbReceive, TheCoreStartsNoTrainItsRoomCannotHold) {
    core::AdapterContext* c = &Usb(adapter)->core;
    static std::vector<UCHAR*> returned;
    returned.clear();
    core::BusOperations ops = *c->bus_ops;
    ops.chip.ReturnReceiveBuffer = [](core::AdapterContext*, UCHAR* frame) {
        returned.push_back(frame);
    };
    const core::BusOperations* bus_ops = c->bus_ops;
    c->bus_ops = &ops;
    struct Row {
        std::size_t first;  // plaintext of the first fragment
        bool held;
    };
    for (const Row row : {Row{2316, true}, Row{2317, false}, Row{2428, false}}) {
        SCOPED_TRACE(row.first);
        Bytes first = Message(sim::crypto::WepEncrypt(kKey, {1, 2, 3}, 0, Pattern(row.first, 1)),
                              kProtected | kMoreFragments, 0x200);
        first.resize(2496);  // the read buffer, no byte more
        const core::ReceiveBufferFate fate =
            core::ProcessReceivedFrame(c, first.data(), static_cast<ULONG>(first.size()));
        EXPECT_EQ(fate == core::ReceiveBufferFate::kKept, row.held);
        EXPECT_EQ(c->datapath.reassembly.in_progress != 0, row.held);
        Bytes next = Message(sim::crypto::WepEncrypt(kKey, {1, 2, 4}, 0, Pattern(8, 2)),
                             kProtected | kMoreFragments, 0x201);
        EXPECT_EQ(core::ProcessReceivedFrame(c, next.data(), static_cast<ULONG>(next.size())),
                  core::ReceiveBufferFate::kReturnNow);
        core::DropReassembly(c);
    }
    EXPECT_EQ(returned.size(), 1u);  // the one train that was held went back
    c->bus_ops = bus_ops;
}

}  // namespace
}  // namespace bench
