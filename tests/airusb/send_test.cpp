// airusb's two send entry points: the packet-array one the framework uses, and the single-packet
// one it is given as well, with the send queue, the closed data path, monitor mode and the
// disconnected medium.
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> Frame(std::size_t length = 60) {
    Bytes f(length, 0x5A);
    f[0] = 0x02;
    if (length >= 14) {
        f[12] = 0x08;  // IPv4
        f[13] = 0x00;
    }
    return {f};
}

class AirusbSend : public AirusbTest {
  protected:
    // A started adapter as when associated: the medium connected, the data path open.
    ndis::Adapter* StartConnected() {
        ndis::Adapter* a = Start();
        core::AdapterContext* c = &Usb(a)->core;
        c->media_disconnected = 0;
        c->access_gate = static_cast<USHORT>(c->access_gate & ~core::kGateDataPath);
        return a;
    }
    void Halt(ndis::Adapter* a) {
        Usb(a)->core.media_disconnected = 1;
        host.Halt(a);
        EXPECT_TRUE(NothingHeld());
    }
};

TEST_F(AirusbSend, APacketArrayOnAClosedDataPathCompletesTheQueueWithIt) {
    ndis::Adapter* a = StartConnected();
    core::AdapterContext* c = &Usb(a)->core;
    host.Send(a, Frame());  // out at once: the OUT pipe is busy with it
    ndis::SendTicket* queued = host.Send(a, Frame());
    ASSERT_FALSE(queued->completed);
    const ULONG discarded = c->datapath.sends_discarded;
    c->access_gate |= core::kGateDataPath;
    ndis::SendTicket* refused = host.Send(a, Frame());
    EXPECT_TRUE(queued->completed);
    EXPECT_EQ(queued->status, NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(refused->completed);
    EXPECT_EQ(c->datapath.sends_discarded, discarded + 2);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(model.usb().FramesTransmitted(), 1u);
    Halt(a);
}

// A frame no builder can put into a write buffer (shorter than its own header, longer than the
// buffer, plain or encrypted) is not written; its buffer goes back and the packet is done. One
// whose key no cipher takes is not built at all and fails.
TEST_F(AirusbSend, AFrameThatCannotBeBuiltIsDroppedAndItsBufferKept) {
    ndis::Adapter* a = StartConnected();
    core::AdapterContext* c = &Usb(a)->core;
    const struct {
        const char* name;
        std::size_t length;
        void (*setup)(core::AdapterContext*);
        NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    } cases[] = {
        {"shorter than its Ethernet header", 10, [](core::AdapterContext*) {}},
        {"plain, too long", 3000, [](core::AdapterContext*) {}},
        {"WEP, too long", 3000,
         [](core::AdapterContext* x) {
             x->params.EncryptInDriver = 1;
             x->params.WepReq = 1;
             x->connection.key_slots[x->params.transmit_key_index & 3][core::kKeySlotValidByte] = 1;
         }},
        {"WPA, a key of no cipher's length", 60,
         [](core::AdapterContext* x) {
             x->wpa_enabled = 1;
             x->params.WepReq = 1;
             x->crypto.key_slots[core::kPairwiseSlot].key.KeyLength = 7;
         },
         NDIS_STATUS_FAILURE},
        {"TKIP, one byte past the 2312 bytes of its body", 2299,
         [](core::AdapterContext* x) {
             x->crypto.key_slots[core::kPairwiseSlot].key.KeyLength = 32;
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.setup(c);
        const std::size_t messages = model.usb().OutMessages().size();
        ndis::SendTicket* t = host.Send(a, Frame(k.length));
        machine.RunFor(10 * vm::kMillisecond);
        EXPECT_TRUE(t->completed);
        EXPECT_EQ(t->status, k.status);
        EXPECT_EQ(model.usb().OutMessages().size(), messages);  // nothing reached the adapter
        EXPECT_EQ(model.usb().FramesTransmitted(), 0u);
    }
    Halt(a);
}

// A framework that takes the single-packet entry: a frame that goes at once is answered by the
// entry itself; one that has to wait is pending, and a later call that takes it out completes it.
TEST_F(AirusbSend, TheSinglePacketEntryAnswersForWhatThePumpTook) {
    ndis::Adapter* a = StartConnected();
    a->attribute_flags &= ~static_cast<ULONG>(NDIS_ATTRIBUTE_DESERIALIZE);
    core::AdapterContext* c = &Usb(a)->core;
    airusb::UsbBusContext* bus = airusb::BusOf(Usb(a));

    ndis::SendTicket* at_once = host.Send(a, Frame());
    EXPECT_TRUE(at_once->completed);
    EXPECT_EQ(at_once->status, NDIS_STATUS_SUCCESS);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(model.usb().FramesTransmitted(), 1u);

    bus->in_receive_indication = 1;  // the receive path holds the OUT pipe
    ndis::SendTicket* waiting = host.Send(a, Frame());
    EXPECT_FALSE(waiting->completed);
    bus->in_receive_indication = 0;
    ndis::SendTicket* next = host.Send(a, Frame());
    EXPECT_TRUE(waiting->completed);
    EXPECT_EQ(waiting->status, NDIS_STATUS_SUCCESS);
    EXPECT_FALSE(next->completed);  // its turn comes with the next pump run
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_TRUE(next->completed);
    EXPECT_EQ(next->status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(model.usb().FramesTransmitted(), 3u);

    // Monitor mode refuses the packet and completes what waits.
    bus->in_receive_indication = 1;
    ndis::SendTicket* queued = host.Send(a, Frame());
    bus->in_receive_indication = 0;
    c->monitor_mode = 1;
    ULONG discarded = c->datapath.sends_discarded;
    ndis::SendTicket* in_monitor = host.Send(a, Frame());
    EXPECT_TRUE(in_monitor->completed);
    EXPECT_EQ(in_monitor->status, NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(queued->completed);
    EXPECT_EQ(c->datapath.sends_discarded, discarded + 2);
    c->monitor_mode = 0;

    // A disconnected medium refuses it too.
    c->media_disconnected = 1;
    discarded = c->datapath.sends_discarded;
    ndis::SendTicket* disconnected = host.Send(a, Frame());
    EXPECT_TRUE(disconnected->completed);
    EXPECT_EQ(disconnected->status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(c->datapath.sends_discarded, discarded + 1);
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(model.usb().FramesTransmitted(), 3u);
    Halt(a);
}

// In the grace period before countermeasures each data frame of a pump run fails and the run goes
// on: the EAPOL frame queued behind them goes out in the same run. Missing WPA keys instead stop
// the run at the first frame; the rest wait.
TEST_F(AirusbSend, InTheGracePeriodDataFramesFailAndTheEapolFrameBehindThemGoes) {
    ndis::Adapter* a = StartConnected();
    core::AdapterContext* c = &Usb(a)->core;
    airusb::UsbBusContext* bus = airusb::BusOf(Usb(a));
    std::vector<Bytes> eapol = Frame();
    eapol[0][12] = 0x88;
    eapol[0][13] = 0x8E;

    c->wpa_enabled = 1;              // no key: the first data frame stops the run
    bus->in_receive_indication = 1;  // the receive path holds the OUT pipe: the frames wait
    host.Send(a, Frame());
    host.Send(a, Frame());
    bus->in_receive_indication = 0;
    host.Send(a, Frame());
    EXPECT_EQ(c->datapath.send_count, 2u);
    c->wpa_enabled = 0;
    machine.RunFor(10 * vm::kMillisecond);
    host.Send(a, Frame());  // a run with the key question gone takes the rest
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(c->datapath.send_count, 0u);
    const std::size_t sent = model.usb().FramesTransmitted();

    c->crypto.mic_failure_state = core::kMicGrace;
    bus->in_receive_indication = 1;
    ndis::SendTicket* first = host.Send(a, Frame());
    ndis::SendTicket* second = host.Send(a, Frame());
    bus->in_receive_indication = 0;
    ndis::SendTicket* report = host.Send(a, eapol);
    EXPECT_EQ(c->datapath.send_count, 0u);  // one run took all three
    machine.RunFor(10 * vm::kMillisecond);
    for (ndis::SendTicket* t : {first, second}) {
        EXPECT_TRUE(t->completed);
        EXPECT_EQ(t->status, NDIS_STATUS_FAILURE);
    }
    EXPECT_TRUE(report->completed);
    EXPECT_EQ(report->status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(model.usb().FramesTransmitted(), sent + 1);
    c->crypto.mic_failure_state = core::kMicIdle;
    Halt(a);
}

}  // namespace
}  // namespace bench
