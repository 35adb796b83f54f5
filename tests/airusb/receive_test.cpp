// airusb's receive indications: frames the bulk IN completions bring wait in their read buffers
// for the completion timer, which indicates the whole batch and then tells the framework once.
#include "core/requests/oids.h"
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A broadcast data frame from the distribution system as the adapter hands it over: the receive
// descriptor (status 0, header, body length, the 802.3 addresses and length) and a SNAP body.
Bytes ReceivedFrame(std::uint8_t tag) {
    const Bytes body = {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 0x45, tag, tag, tag};
    Bytes m(60 + body.size(), 0);
    m[14] = 0x08;  // data
    m[15] = 0x02;  // from the distribution system
    for (int i = 18; i < 24; ++i) m[static_cast<std::size_t>(i)] = 0xFF;
    m[24] = m[30] = 0x02;
    m[29] = 0x01;
    m[35] = tag;
    m[44] = static_cast<std::uint8_t>(body.size());
    for (int i = 46; i < 52; ++i) m[static_cast<std::size_t>(i)] = 0xFF;
    m[52] = 0x02;
    m[57] = tag;
    m[59] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), m.begin() + 60);
    return m;
}

class AirusbReceive : public AirusbTest {
  protected:
    void SetUp() override {
        AirusbTest::SetUp();
        a = Start();
        ASSERT_EQ(host.Set(a, OID_GEN_CURRENT_PACKET_FILTER, {0x0B, 0, 0, 0}).status,
                  NDIS_STATUS_SUCCESS);
        core::AdapterContext* c = &Usb(a)->core;
        c->media_disconnected = 0;
        c->access_gate = static_cast<USHORT>(c->access_gate & ~core::kGateDataPath);
        host.ClearRecords();
    }
    void TearDown() override {
        Usb(a)->core.media_disconnected = 1;
        host.Halt(a);
        EXPECT_TRUE(NothingHeld());
        AirusbTest::TearDown();
    }
    std::vector<ndis::RecordKind> ReceiveRecords() const {
        std::vector<ndis::RecordKind> out;
        for (const ndis::Record& r : host.Records())
            if (r.kind == ndis::RecordKind::ReceiveIndication ||
                r.kind == ndis::RecordKind::ReceiveComplete)
                out.push_back(r.kind);
        return out;
    }
    std::size_t Waiting() const {
        const core::ListEntry* head = &Usb(a)->deferred_receives;
        std::size_t n = 0;
        for (const core::ListEntry* e = head->next; e != head; e = e->next) ++n;
        return n;
    }
    // The frame arrives and waits in its read buffer; with `hold` the completion timer is kept
    // from running, as when further completions come before it does.
    void Arrive(std::uint8_t tag, bool hold) {
        const std::size_t before = Waiting();
        model.usb().Send(ReceivedFrame(tag));
        ASSERT_TRUE(machine.RunUntil([&] { return Waiting() == before + 1; }, vm::kSecond));
        BOOLEAN queued = FALSE;
        if (hold) NdisMCancelTimer(&Usb(a)->completion_timer, &queued);
    }
    ndis::Adapter* a = nullptr;
};

// Three frames that come before the completion timer runs are one batch: nothing is indicated
// from the completions themselves, then three indications and one receive-complete; a frame on
// its own is a batch of one.
TEST_F(AirusbReceive, TheCompletionTimerIndicatesABatchAndCompletesItOnce) {
    using K = ndis::RecordKind;
    for (std::uint8_t tag = 1; tag <= 3; ++tag) Arrive(tag, tag < 3);
    EXPECT_TRUE(ReceiveRecords().empty());
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(ReceiveRecords(), (std::vector<K>{K::ReceiveIndication, K::ReceiveIndication,
                                                K::ReceiveIndication, K::ReceiveComplete}));
    ASSERT_EQ(a->received().size(), 3u);
    EXPECT_EQ(a->received()[2].bytes[11], 3);  // in the order they came, source ...:03 last
    host.ClearRecords();
    Arrive(4, false);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(ReceiveRecords(), (std::vector<K>{K::ReceiveIndication, K::ReceiveComplete}));
}

}  // namespace
}  // namespace bench
