// The USB front end from the adapter's side: descriptors, hand-built messages in, the messages
// that come back, the padding rule and the limits, and the injectable faults. A small bus stands
// in for the host so that nothing of the host's stack is involved.
#include <gtest/gtest.h>

#include <map>

#include "sim/adapter/usb_adapter.h"

namespace {

using sim::adapter::UsbAdapter;
using Bytes = std::vector<std::uint8_t>;

// Bit 7 of an endpoint address gives the direction: endpoint 1 towards the host, endpoint 2 away
// from it.
constexpr std::uint8_t kIn = 0x81;
constexpr std::uint8_t kOut = 0x02;

// Keeps each transfer's end under its id; an id missing from `finished` has not completed, which
// is what In polls for.
class RecordingBus : public vm::UsbBus {
  public:
    void Finish(vm::UsbTransferId id, vm::UsbOutcome outcome,
                std::span<const std::uint8_t> in_data) override {
        // The bytes are copied because a span does not own them and the tests read them after the
        // call has returned.
        finished[id] = {outcome, Bytes(in_data.begin(), in_data.end())};
    }
    void Unplug() override { unplugged = true; }
    struct End {
        vm::UsbOutcome outcome;
        Bytes data;
    };
    std::map<vm::UsbTransferId, End> finished;
    bool unplugged = false;
};

// Rounds up to a multiple of 64: 10 bytes become 64, 64 stay 64 and 65 become 128. The filler is
// not zero, so padding taken for message content would show.
Bytes Padded(Bytes m) {
    m.resize((m.size() + 63) / 64 * 64, 0xCC);
    return m;
}

// `machine` is declared before `adapter` because the adapter's initialiser takes it, and members
// are built in declaration order.
class UsbFrontEndTest : public ::testing::Test {
  protected:
    UsbFrontEndTest() {
        adapter.device().Connect(&bus);
        adapter.device().SetConfiguration(1);
    }

    // Writes `message` padded as the host pads it and waits for the next IN message (empty when
    // none comes).
    Bytes Exchange(const Bytes& message) {
        Out(Padded(message));
        return In();
    }
    // Sends the bytes exactly as given, so a test can break the padding rule. Even a malformed
    // transfer is expected to complete with kDone within 100 microseconds.
    void Out(const Bytes& transfer) {
        const vm::UsbTransferId id = next_++;
        adapter.device().StartTransfer(id, kOut, transfer, 0);
        machine.RunFor(100 * vm::kMicrosecond);
        EXPECT_EQ(bus.finished.at(id).outcome, vm::UsbOutcome::kDone);
    }
    Bytes In(vm::Nanoseconds wait = vm::kMillisecond) {
        const vm::UsbTransferId id = next_++;
        // 2496 is 39 packets of 64 bytes, so the buffer is a whole number of packets.
        adapter.device().StartTransfer(id, kIn, {}, 2496);
        machine.RunUntil([&] { return bus.finished.count(id) != 0; }, wait);
        if (bus.finished.count(id) == 0) {
            // Without the cancel, the abandoned transfer would stay pending and could take the
            // message a later In is waiting for.
            adapter.device().CancelTransfer(id);
            return {};
        }
        return bus.finished[id].data;
    }

    vm::Machine machine;
    UsbAdapter adapter{machine, {}};
    RecordingBus bus;
    // Each transfer needs an id of its own, as `finished` is keyed by it. InjectedFaults uses 100
    // and 101 by hand, well above what this counter reaches there.
    vm::UsbTransferId next_ = 1;
};

TEST_F(UsbFrontEndTest, DescriptorsDeclareOneInterfaceWithThreeEndpoints) {
    const auto device = adapter.device().GetDescriptor(1, 0, 0);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->size(), 18u);
    EXPECT_EQ((*device)[1], 1);
    const auto config = adapter.device().GetDescriptor(2, 0, 0);
    ASSERT_TRUE(config);
    // Configuration, interface and three endpoint descriptors: 9 + 9 + 21 = 39 bytes.
    ASSERT_EQ(config->size(), 9u + 9u + 3 * 7u);
    EXPECT_EQ((*config)[2], config->size());
    EXPECT_EQ((*config)[4], 1);   // interfaces
    EXPECT_EQ((*config)[13], 3);  // endpoints of the interface
    // interrupt IN, bulk IN, bulk OUT
    EXPECT_EQ(Bytes(config->begin() + 18, config->begin() + 22), (Bytes{7, 5, 0x83, 3}));
    // The endpoint descriptors start at 18, 25 and 32. The four bytes compared are length, type 5,
    // address and transfer type, 3 being interrupt and 2 bulk.
    EXPECT_EQ(Bytes(config->begin() + 25, config->begin() + 29), (Bytes{7, 5, 0x81, 2}));
    EXPECT_EQ(Bytes(config->begin() + 32, config->begin() + 36), (Bytes{7, 5, 0x02, 2}));
    EXPECT_FALSE(adapter.device().GetDescriptor(3, 0, 0));
}

TEST(UsbFrontEndOptions, LongConfigurationCarriesVendorDescriptorsToItsTotalLength) {
    vm::Machine machine;
    sim::adapter::UsbAdapterOptions o;
    // 39 is the length of the plain configuration checked above, so the total is 1500, which needs
    // both bytes of the length field (0x05DC).
    o.usb.extra_config_bytes = 1500 - 39;
    UsbAdapter adapter(machine, o);
    const auto config = adapter.device().GetDescriptor(2, 0, 0);
    ASSERT_EQ(config->size(), 1500u);
    EXPECT_EQ((*config)[2] | ((*config)[3] << 8), 1500);
    std::size_t at = 0;  // every descriptor's length adds up to the whole
    while (at < config->size()) {
        // A length under 2 could not cover its own two leading bytes, and a zero would keep the
        // loop from ever ending.
        ASSERT_GE((*config)[at], 2);
        at += (*config)[at];
    }
    EXPECT_EQ(at, 1500u);
}

TEST_F(UsbFrontEndTest, InitialiseCommandIsAnsweredWithItsStatusAndResponseWords) {
    // Words go low byte first: type 0x0001, command 0x0000 and three zero parameters, 10 bytes in
    // all. The answer carries the type with 0x8000 set, a status word and three response words.
    const auto r = Exchange({0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0});
    ASSERT_FALSE(r.empty());
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0], 0x01);
    EXPECT_EQ(r[1], 0x80);
    EXPECT_EQ(r[3] & 0x7F, 0);  // status bits 8..14 clear
    EXPECT_EQ(adapter.chip().CommandsWritten(0x0000), 1u);
    EXPECT_EQ(adapter.Unexpected().Total(), 0u) << adapter.Unexpected().Describe();
}

TEST_F(UsbFrontEndTest, FailedCommandSetsStatusBits) {
    // The fault is tied to command 0x0011 and to one use; its result 0x7F comes back in status
    // bits 8 to 14, as 0x7F00.
    adapter.chip().faults().fail_code = 0x0011;
    adapter.chip().faults().fail_result = 0x7F;
    adapter.chip().faults().fail_count = 1;
    const auto r = Exchange({0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0, 0, 0});
    ASSERT_FALSE(r.empty());
    EXPECT_EQ((r[2] | (r[3] << 8)) & 0x7F00, 0x7F00);
}

TEST_F(UsbFrontEndTest, RecordReadAnswersTheRecordAndFaultsBendIt) {
    const Bytes ask{0x03, 0x00, 0x02, 0x00, 0x0B, 0xFD};
    Bytes r = Exchange(ask);
    ASSERT_FALSE(r.empty());
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 2), (Bytes{0x03, 0x80}));
    // The length counts 16-bit words, including the record id but not itself, so a length of 2
    // makes an 8-byte message.
    const std::size_t length = r[2] | (r[3] << 8);
    EXPECT_EQ(r.size(), 4 + 2 * length);  // type, length word, id and L - 1 data words
    EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 6), (Bytes{0x0B, 0xFD}));

    adapter.chip().faults().record_wrong_id[0xFD0B] = 0xFD0A;
    r = Exchange(ask);
    EXPECT_EQ(r[4], 0x0A);
    // Cleared so that the zero-length fault is seen by itself.
    adapter.chip().faults().record_wrong_id.clear();
    adapter.chip().faults().record_zero_length[0xFD0B] = true;
    r = Exchange(ask);
    EXPECT_EQ(r[2] | r[3], 0);
    // An unknown record is a zero length word.
    r = Exchange({0x03, 0x00, 0x02, 0x00, 0x99, 0xF0});
    EXPECT_EQ(r, (Bytes{0x03, 0x80, 0, 0}));
}

TEST_F(UsbFrontEndTest, RecordWriteReachesTheChipAndReportsRefusals) {
    // Port type 1, then a value the chip refuses.
    Bytes r = Exchange({0x02, 0x00, 0x02, 0x00, 0x00, 0xFC, 0x01, 0x00});
    // A record write is answered with just the type and a status word; zero means the chip took
    // the value.
    EXPECT_EQ(r, (Bytes{0x02, 0x80, 0x00, 0x00}));
    EXPECT_EQ(adapter.chip().Config(0xFC00), 1);
    r = Exchange({0x02, 0x00, 0x02, 0x00, 0x00, 0xFC, 0x09, 0x00});
    EXPECT_NE((r[2] | (r[3] << 8)) & 0x7F00, 0);
    // A length word claiming more than the message holds is refused, not read beyond.
    r = Exchange({0x02, 0x00, 0xF0, 0x04, 0x00, 0xFC});
    // The claimed length 0x04F0 is 1264 words, while the message holds only the record id.
    EXPECT_NE(r[3] & 0x7F, 0);
}

TEST_F(UsbFrontEndTest, MemoryWriteAndReadMoveWordsAndCheckTheirCounts) {
    // The write's count of 12 covers the 4 address bytes and 8 data bytes, whereas the read below
    // counts data alone and asks for 8.
    const Bytes write{0x04, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    Bytes r = Exchange(write);
    EXPECT_EQ(r, (Bytes{0x04, 0x80, 0x00, 0x00}));
    r = Exchange({0x05, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00});
    EXPECT_EQ(r, (Bytes{0x05, 0x80, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Over the read limit (2364 bytes) or zero: count 0 comes back.
    r = Exchange({0x05, 0x00, 0x3E, 0x09, 0x00, 0x00, 0x10, 0x00});
    // The count asked for, 0x093E, is 2366, two bytes over the limit.
    EXPECT_EQ(r, (Bytes{0x05, 0x80, 0x00, 0x00}));
    EXPECT_EQ(adapter.Unexpected().out_of_range, 1u);
}

TEST_F(UsbFrontEndTest, OutTransfersMustBeTheMessagePaddedTo64Bytes) {
    struct Case {
        Bytes transfer;
        std::uint64_t faults;
    };
    const Bytes command{0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {Padded(command), 0},
        {command, 1},                  // not padded
        {Bytes(128, 0x00), 1},         // a frame of 60 bytes sent as 128
        {Padded(Bytes(60, 0x00)), 0},  // an empty frame in 64
    };
    for (const Case& c : cases) {
        // The counter keeps growing from case to case, so each one is judged by the difference.
        const std::uint64_t before = adapter.Unexpected().out_of_range;
        Out(c.transfer);
        // Takes up any answer so that it cannot be mistaken for the next case's; the result does
        // not matter here.
        In();
        EXPECT_EQ(adapter.Unexpected().out_of_range - before, c.faults) << c.transfer.size();
    }
}

TEST_F(UsbFrontEndTest, InfoAndReceivedFramesGoUpAsTheirMessages) {
    // The three words are the length, the info id and one data word; they go up unchanged behind
    // the type 0x8000.
    adapter.chip().PostInfo({2, 0xF200, 0x0001});
    Bytes r = In();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r, (Bytes{0x00, 0x80, 0x02, 0x00, 0x00, 0xF2, 0x01, 0x00}));
    // A frame is a 60-byte header, with the data length at offset 44, followed by the data. It
    // goes up at its true 65 bytes, without padding.
    Bytes frame(60 + 5, 0);
    frame[44] = 5;
    frame[60] = 0xAB;
    adapter.chip().PostReceive(frame);
    r = In();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r, frame);
}

TEST_F(UsbFrontEndTest, TransmitFrameGoesToTheChipInAFrameBufferItReclaims) {
    for (int i = 0; i < 3; ++i) {
        Bytes frame(60 + 20, 0);
        frame[44] = 20;
        Out(Padded(frame));
        // Leaves the chip time to finish with the buffer before the next frame wants one.
        machine.RunFor(vm::kMillisecond);
    }
    EXPECT_EQ(adapter.usb().FramesTransmitted(), 3u);
    EXPECT_EQ(adapter.chip().CommandsWritten(0x000A), 1u);  // one buffer, reused
    EXPECT_EQ(adapter.chip().CommandsWritten(0x010B), 3u);
}

TEST_F(UsbFrontEndTest, InjectedFaults) {
    const Bytes ask{0x03, 0x00, 0x02, 0x00, 0x0B, 0xFD};
    // One answer is swallowed; the second exchange shows that the count is then used up.
    adapter.usb().faults().drop_responses = 1;
    EXPECT_TRUE(Exchange(ask).empty());
    EXPECT_FALSE(Exchange(ask).empty());
    // Replaces the type word of the answer, so its first byte is 0x01 where a record read normally
    // gives 0x03.
    adapter.usb().faults().wrong_type = 0x8001;
    EXPECT_EQ(Exchange(ask)[0], 0x01);
    adapter.usb().faults().in_length = 1;
    EXPECT_EQ(Exchange(ask).size(), 1u);
    adapter.usb().faults().in_length = 3000;
    EXPECT_EQ(Exchange(ask).size(), 3000u);  // over-long: the host's stack sees babble

    adapter.usb().faults().pipe_outcome[kIn] = vm::UsbOutcome::kStall;
    adapter.usb().faults().pipe_fault_count[kIn] = 1;
    // Started by hand because In returns only the data and would hide the outcome.
    adapter.device().StartTransfer(100, kIn, {}, 2496);
    machine.RunFor(vm::kMillisecond);
    EXPECT_EQ(bus.finished.at(100).outcome, vm::UsbOutcome::kStall);

    // One more than the transfers started so far, so the fault strikes at the very next one.
    adapter.usb().faults().unplug_at_transfer = adapter.usb().TransfersStarted() + 1;
    adapter.device().StartTransfer(101, kOut, Padded(ask), 0);
    machine.RunFor(vm::kMillisecond);
    EXPECT_TRUE(bus.unplugged);
    EXPECT_FALSE(adapter.usb().Plugged());
    EXPECT_TRUE(adapter.chip().Dead());
    EXPECT_EQ(bus.finished.count(101), 0u);  // gone before it finished
}

}  // namespace
