// airusb's USB transport against the USB adapter model through the USB stack stand-in: bus
// configuration, the chip operations as messages, response matching and parking, the three
// rules, stops, aborts and pipe failure.
#include <gtest/gtest.h>

#include <cstring>

#include "USBDriver/airusb.h"
#include "core/bus_operations.h"
#include "core/datapath/receive_descriptor.h"
#include "platform/ndis/host.h"
#include "platform/ndis/host_adapter.h"
#include "platform/usb/usb_stack.h"
#include "sim/adapter/usb_adapter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using airusb::UsbBusContext;

// One call of the resume hook. The bytes are copied out of the span, which owns nothing, so a test
// can still look at them once the call is over.
struct Resumed {
    USHORT type;
    BOOLEAN success;
    Bytes data;
};
// These live at file scope because the two hooks below are free functions that get no pointer to
// the fixture. SetUp resets all three, so nothing carries over from one test to the next.
std::vector<Resumed> g_resumed;
std::vector<UCHAR*> g_kept;  // read buffers the receive path keeps
bool g_keep_frames = false;

void CaptureResume(airusb::UsbAdapter*, USHORT type, BOOLEAN success, std::span<const UCHAR> data) {
    g_resumed.push_back({type, success, Bytes(data.begin(), data.end())});
}

// Stands in for the receive path. By default each frame's buffer goes straight back; with
// `g_keep_frames` set the message pointer is recorded and the buffer stays out, and the test then
// owes one UsbReturnReadBuffer for each entry of `g_kept`.
core::ReceiveBufferFate KeepFrames(airusb::UsbAdapter*, UCHAR* message, ULONG) {
    if (!g_keep_frames) return core::ReceiveBufferFate::kReturnNow;
    g_kept.push_back(message);
    return core::ReceiveBufferFate::kKept;
}

class TransportTest : public ::testing::Test {
  protected:
    // The model is a member, built before SetUp runs, so a derived fixture can only choose its USB
    // options by passing them through this constructor.
    explicit TransportTest(sim::adapter::UsbOptions usb = {}) : model_options_(Options(usb)) {}

    static sim::adapter::UsbAdapterOptions Options(sim::adapter::UsbOptions usb) {
        sim::adapter::UsbAdapterOptions o;
        o.usb = std::move(usb);
        return o;
    }

    void SetUp() override {
        g_resumed.clear();
        g_kept.clear();
        g_keep_frames = false;
        ndis::AdapterConfig config;
        config.name = "airusb#1";
        ndis_adapter_ = host.CreateAdapter(config);
        // No driver start runs here: the adapter is cleared to zero and only the fields the
        // transport needs are filled in below. BusOf then gives null until Create stores a bus,
        // which is what TearDown tests for.
        std::memset(static_cast<void*>(&a), 0, sizeof a);
        a.core.bus_ops = &airusb::kBusOperations;
        // -1 means no countdown is running; a pending request shows its own count here, such as
        // the 100 that Command passes.
        a.request_countdown = -1;
        a.paths.resume = CaptureResume;
        a.paths.receive = KeepFrames;
        // The timer callbacks count themselves under the adapter lock, as a started adapter has.
        NdisAllocateSpinLock(&a.core.adapter_lock);
        // An asynchronous request is written from this timer's callback, so the timer has to exist
        // before the first command is issued.
        NdisMInitializeTimer(&a.send_timer, ndis_adapter_->handle(), airusb::SendTimerFunction, &a);
    }

    // Takes the transport down in order: writes and reads are stopped with waiting, then the bus
    // is closed, then destroyed. A test that destroyed its bus itself must have set `core.bus` to
    // null, or the bus would be destroyed twice.
    void TearDown() override {
        if (airusb::BusOf(&a) != nullptr) {
            airusb::UsbStopWrites(airusb::BusOf(&a), TRUE);
            airusb::UsbStopReads(airusb::BusOf(&a), TRUE);
            airusb::UsbClose(airusb::BusOf(&a));
            airusb::UsbDestroyBus(airusb::BusOf(&a));
            a.core.bus = nullptr;
        }
        // The timer is cancelled before the lock is freed, because its callback takes that lock.
        BOOLEAN cancelled = FALSE;
        NdisMCancelTimer(&a.send_timer, &cancelled);
        NdisFreeSpinLock(&a.core.adapter_lock);
        // The leak checks come last, so they catch whatever the steps above failed to release. The
        // streamed `front()` is evaluated only when the expectation fails, that is, when there is
        // a fault to show.
        EXPECT_EQ(stack.OutstandingIrps(), 0u);
        EXPECT_EQ(stack.OutstandingPool(), 0u);
        EXPECT_TRUE(stack.Faults().empty()) << stack.Faults().front();
        EXPECT_EQ(host.FaultCount(), 0u);
    }

    // Builds a bus with 3 read and 4 write buffers but does not open it. The pointer is stored
    // whatever the outcome, so after a failure BusOf shows what UsbCreateBus left behind, which
    // the tests expect to be null.
    bool Create() {
        UsbBusContext* bus = airusb::BusOf(&a);
        const bool created =
            airusb::UsbCreateBus(&a, port.DeviceObject(), airusb::kUsbBufferSize, 3, 4, &bus) != 0;
        a.core.bus = bus;
        return created;
    }
    // Returns void because the ASSERT macros can only be used in functions that do.
    void Open() {
        ASSERT_TRUE(Create());
        airusb::UsbOpen(airusb::BusOf(&a));
    }
    UsbBusContext& bus() { return *airusb::BusOf(&a); }
    core::AdapterContext* core() { return &a.core; }
    const core::ChipOperations& chip() { return airusb::kBusOperations.chip; }

    // Sends a command whose three parameter words are zero, with a countdown of 100. With `wait` 1
    // the final status is returned; with 0 an accepted command returns NDIS_STATUS_PENDING and its
    // outcome arrives in `g_resumed`.
    NDIS_STATUS Command(USHORT code, UCHAR wait = 1) {
        core::CommandBlock block{{code, 0, 0, 0}};
        return chip().IssueCommand(core(), block, 100, wait);
    }
    // The model sends `message` after `delay` (with its own answer suppressed by the caller).
    void SendLater(vm::Nanoseconds delay, Bytes message) {
        // The message is captured by value because the event runs later, often while a synchronous
        // request is blocked waiting for this very answer.
        machine.scheduler().After(delay, vm::EventKind::Device,
                                  [this, message] { model.usb().Send(message); });
    }

    // The order of these members matters: each is built from ones above it. The machine comes
    // first, and the model's options come before the model that reads them.
    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    usb::UsbStack stack{machine};
    sim::adapter::UsbAdapterOptions model_options_;
    sim::adapter::UsbAdapter model{machine, model_options_};
    usb::UsbPort port{stack, &model.device()};
    ndis::Adapter* ndis_adapter_ = nullptr;
    airusb::UsbAdapter a;
};

TEST_F(TransportTest, CreateConfiguresThePipesAndPoolsAndDestroyFreesThem) {
    ASSERT_TRUE(Create());
    EXPECT_EQ(model.usb().Configuration(), 1);
    EXPECT_NE(bus().bulk_in_pipe, nullptr);
    EXPECT_NE(bus().bulk_out_pipe, nullptr);
    EXPECT_NE(bus().interrupt_pipe, nullptr);
    EXPECT_EQ(bus().bulk_in_packet_size, 64);
    EXPECT_EQ(bus().interrupt_packet_size, 8);
    // Creation configures the device but leaves the bus closed; requests are refused until
    // UsbOpen.
    EXPECT_EQ(bus().open, 0);
    EXPECT_EQ(stack.OutstandingIrps(), 7u);  // one packet per buffer: 3 read, 4 write
}

// Every allocation a successful creation makes is needed: failing any one of them fails the
// creation and leaves nothing held.
TEST_F(TransportTest, FailingEachAllocationOfCreateLeavesNothingHeld) {
    // The number of allocations is measured on a creation that succeeds, so the loop below still
    // covers each of them when the driver's allocations change.
    std::uint64_t needed = 0;
    {
        const std::uint64_t base = stack.AllocationCount();
        ASSERT_TRUE(Create());
        needed = stack.AllocationCount() - base;
        // The bus was never opened, so it is destroyed without a close. Clearing the pointer keeps
        // TearDown from destroying it again.
        airusb::UsbDestroyBus(airusb::BusOf(&a));
        a.core.bus = nullptr;
    }
    for (std::uint64_t fail = 0; fail < needed; ++fail) {
        const std::uint64_t base = stack.AllocationCount();
        // The stack numbers allocations across its whole life, so the one to fail is counted from
        // `base`. With 20 made so far and `fail` 2, numbers 20 and 21 succeed and number 22 fails.
        stack.SetAllocationFailure([base, fail](std::uint64_t i) { return i == base + fail; });
        EXPECT_FALSE(Create()) << fail;
        stack.SetAllocationFailure(nullptr);
        EXPECT_EQ(airusb::BusOf(&a), nullptr);
        EXPECT_EQ(stack.OutstandingPool(), 0u) << fail;
        EXPECT_EQ(stack.OutstandingIrps(), 0u) << fail;
    }
}

// One device layout and whether creation must accept it. An endpoint is its address, transfer type
// and packet size, in USB's own coding: address bit 7 set means IN, and type 1 is isochronous, 2
// bulk and 3 interrupt. So {0x81, 2, 64} is a bulk IN endpoint with 64-byte packets.
struct ConfigCase {
    const char* what;
    std::vector<sim::adapter::UsbEndpoint> endpoints;
    std::uint8_t interfaces;
    bool ok;
};

class ConfigurationTest : public TransportTest, public ::testing::WithParamInterface<ConfigCase> {
  protected:
    ConfigurationTest() : TransportTest(Usb()) {}
    // Static because it runs while the base class is still being constructed. GetParam can be used
    // there, since googletest sets the parameter before it builds the fixture.
    static sim::adapter::UsbOptions Usb() {
        sim::adapter::UsbOptions o;
        o.endpoints = GetParam().endpoints;
        o.interfaces = GetParam().interfaces;
        return o;
    }
};

// Creation wants one interface with exactly a bulk IN, a bulk OUT and an interrupt IN pipe, in
// whatever order they are listed. A refusal must leave no bus behind.
TEST_P(ConfigurationTest, PipesAreCheckedByTypeAndDirection) {
    EXPECT_EQ(Create(), GetParam().ok);
    EXPECT_EQ(airusb::BusOf(&a) == nullptr, !GetParam().ok);
}

// The first two rows differ only in endpoint order. "four_pipes" has all the pipes needed and is
// refused for the extra one; "two_interfaces" has a good pipe set and is refused for its interface
// count. The last argument turns `what` into part of the test name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationTest,
    ::testing::Values(
        ConfigCase{"out_in_interrupt", {{0x02, 2, 64}, {0x81, 2, 64}, {0x83, 3, 8}}, 1, true},
        ConfigCase{"in_interrupt_out", {{0x81, 2, 64}, {0x83, 3, 8}, {0x02, 2, 64}}, 1, true},
        ConfigCase{
            "four_pipes", {{0x81, 2, 64}, {0x02, 2, 64}, {0x83, 3, 8}, {0x84, 3, 8}}, 1, false},
        ConfigCase{"two_bulk_in", {{0x81, 2, 64}, {0x82, 2, 64}, {0x83, 3, 8}}, 1, false},
        ConfigCase{"isochronous", {{0x81, 2, 64}, {0x02, 2, 64}, {0x83, 1, 8}}, 1, false},
        ConfigCase{"two_interfaces", {{0x81, 2, 64}, {0x02, 2, 64}, {0x83, 3, 8}}, 2, false}),
    [](const auto& test) { return std::string(test.param.what); });

class LongConfigurationTest : public TransportTest {
  protected:
    LongConfigurationTest() : TransportTest(Usb()) {}
    static sim::adapter::UsbOptions Usb() {
        sim::adapter::UsbOptions o;
        // The plain configuration takes 39 bytes: 9 for the configuration descriptor, 9 for the
        // interface and 7 for each of three endpoints. The extra bytes bring the total to 1500,
        // past a first block of 1024.
        o.extra_config_bytes = 1500 - 39;
        return o;
    }
};

// The stack reads the whole configuration through the driver's block when it selects it: a
// driver that kept the first 1024-byte block would be read beyond (the sanitizer build sees it).
TEST_F(LongConfigurationTest, IsReadAgainWithABlockOfItsTotalLength) {
    EXPECT_TRUE(Create());
}

TEST_F(TransportTest, InitialiseCommandGoesOutPaddedAndIsAnswered) {
    Open();
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
    // The message proper is 10 bytes, a type word and the four command words; the rest up to 64 is
    // padding.
    ASSERT_EQ(model.usb().OutLengths(), (std::vector<std::uint32_t>{64}));
    const Bytes& m = model.usb().OutMessages()[0];
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 10), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a.request_countdown, -1);
    EXPECT_EQ(model.Unexpected().Total(), 0u) << model.Unexpected().Describe();
}

TEST_F(TransportTest, RecordReadCopiesTheRecordFromItsLengthWord) {
    Open();
    UCHAR buffer[64] = {};
    USHORT size = 0;
    ASSERT_EQ(chip().ReadConfigRecord(core(), 0xFD0B, std::span(buffer), &size, 1),
              NDIS_STATUS_SUCCESS);
    const Bytes& m = model.usb().OutMessages()[0];
    // Type 3, a count of 2 bytes, then the record id, low byte first.
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 6), (Bytes{3, 0, 2, 0, 0x0B, 0xFD}));
    // The length word counts the words after itself, the id included, so the whole record takes 2
    // * words + 2 bytes: a length word of 2 means 6 bytes.
    const USHORT words = static_cast<USHORT>(buffer[0] | (buffer[1] << 8));
    EXPECT_EQ(size, 2 * words + 2);
    EXPECT_EQ(buffer[2], 0x0B);
    EXPECT_EQ(buffer[3], 0xFD);
}

// Hand-built record answers: the model's own answer is suppressed and this one sent instead.
struct RecordCase {
    const char* what;
    USHORT words;      // the length word
    USHORT id;         // the record id answered
    ULONG data_words;  // data words actually sent
    NDIS_STATUS status;
    USHORT size;  // bytes reported
};

// The buffer holds 504 bytes. A length word of 251 gives 2 * 251 + 2 = 504 and just fits; 252
// gives 506, which fails but still reports the size that was needed. Answers that are wrong in
// themselves report size 0.
TEST_F(TransportTest, RecordAnswersAreCheckedAgainstTheRequestAndTheBuffer) {
    Open();
    const RecordCase cases[] = {
        {"fills 502 bytes", 250, 0xFD0B, 249, NDIS_STATUS_SUCCESS, 502},
        {"fills the 504 bytes exactly", 251, 0xFD0B, 250, NDIS_STATUS_SUCCESS, 504},
        {"one word too many", 252, 0xFD0B, 251, NDIS_STATUS_FAILURE, 506},
        {"another record", 2, 0xFD0A, 1, NDIS_STATUS_FAILURE, 0},
        {"length word 0", 0, 0xFD0B, 0, NDIS_STATUS_FAILURE, 0},
        {"claims more than arrived", 200, 0xFD0B, 10, NDIS_STATUS_FAILURE, 0},
    };
    for (const RecordCase& c : cases) {
        // The answer is built by hand: reply type 0x8003, which is request type 3 with the top bit
        // set, then the length word and the id. The id counts as one word, so an honest answer
        // carries `words` - 1 data words.
        Bytes answer{0x03,
                     0x80,
                     static_cast<UCHAR>(c.words),
                     static_cast<UCHAR>(c.words >> 8),
                     static_cast<UCHAR>(c.id),
                     static_cast<UCHAR>(c.id >> 8)};
        for (ULONG i = 0; i < c.data_words; ++i) answer.insert(answer.end(), {0x5A, 0xA5});
        model.usb().faults().drop_responses = 1;
        // The answer arrives while the synchronous read below is waiting for it.
        SendLater(500 * vm::kMicrosecond, answer);
        // The 0xEE fill lets the check below see that a failed read copied nothing to the start of
        // the caller's buffer.
        std::vector<UCHAR> buffer(504, 0xEE);
        USHORT size = 0;
        EXPECT_EQ(chip().ReadConfigRecord(core(), 0xFD0B, std::span(buffer), &size, 1), c.status)
            << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        if (c.status != NDIS_STATUS_SUCCESS) {
            EXPECT_EQ(buffer[0], 0xEE) << c.what;
        }
        machine.RunFor(vm::kMillisecond);
    }
}

TEST_F(TransportTest, MemoryMessagesCarryCountAddressAndDataAndRespectTheirLimits) {
    Open();
    const USHORT words[4] = {0x0201, 0x0403, 0x0605, 0x0807};
    ASSERT_EQ(chip().WriteAuxMemory(core(), std::span(words), 0x390000, 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(model.usb().OutLengths().back(), 64u);
    const Bytes& m = model.usb().OutMessages().back();
    // Type 4, then a count of 12 that covers the 4 address bytes and the 8 data bytes, then the
    // address 0x390000 and the words, low byte first.
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 16),
              (Bytes{4, 0, 0x0C, 0, 0, 0, 0x39, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    USHORT back[4] = {};
    ASSERT_EQ(chip().ReadAuxMemory(core(), std::span(back), 0x390000, 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(back, words, sizeof words), 0);

    // 1182 words, or 2364 bytes, is the longest read accepted. One word more must be refused
    // before anything is written, which the unchanged number of OUT messages shows.
    std::vector<USHORT> big(1183);
    const std::size_t sent = model.usb().OutLengths().size();
    EXPECT_EQ(chip().ReadAuxMemory(core(), std::span(big), 0, 1), NDIS_STATUS_FAILURE);
    EXPECT_EQ(model.usb().OutLengths().size(), sent);  // refused unsent
    big.resize(1182);
    EXPECT_EQ(chip().ReadAuxMemory(core(), std::span(big), 0, 1), NDIS_STATUS_SUCCESS);
}

TEST_F(TransportTest, FullSizeMessageGoesOutUnpaddedAndLongerRecordsAreRefused) {
    Open();
    // The type word adds 2 bytes to the record: 2494 + 2 = 2496, the longest message that goes
    // out. The next record size, 1247 words or 2496 bytes, would need 2498 and is refused.
    std::vector<UCHAR> record(2494, 0);
    record[0] = static_cast<UCHAR>(1246 & 0xFF);  // 1246 words: 2494 bytes with the length word
    record[1] = static_cast<UCHAR>(1246 >> 8);
    record[2] = 0x33;
    record[3] = 0xFC;
    chip().WriteConfigRecord(core(), std::span<const UCHAR>(record), 1);
    EXPECT_EQ(model.usb().OutLengths().back(), 2496u);
    record.resize(2496, 0);
    record[0] = static_cast<UCHAR>(1247 & 0xFF);
    record[1] = static_cast<UCHAR>(1247 >> 8);
    const std::size_t sent = model.usb().OutLengths().size();
    EXPECT_EQ(chip().WriteConfigRecord(core(), std::span<const UCHAR>(record), 1),
              NDIS_STATUS_FAILURE);
    EXPECT_EQ(model.usb().OutLengths().size(), sent);
}

TEST_F(TransportTest, RequestsAreRefusedUnsentWhenGatedClosedOrBusy) {
    ASSERT_TRUE(Create());
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_FAILURE);  // bus not open
    airusb::UsbOpen(airusb::BusOf(&a));
    a.core.access_gate = core::kGateCommands;
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_FAILURE);
    a.core.access_gate = 0;
    // -1 drops every answer until it is set back, where a positive count drops that many.
    model.usb().faults().drop_responses = -1;
    EXPECT_EQ(Command(0x0011, 0), NDIS_STATUS_PENDING);
    EXPECT_EQ(Command(0x0011, 0), NDIS_STATUS_FAILURE);  // one request at a time
    machine.RunFor(vm::kMillisecond);
    // Only the pending command was written; the three refused ones never reached the adapter.
    EXPECT_EQ(model.usb().OutLengths().size(), 1u);
    // Abandoning it frees the way and tells the waiting sequence.
    EXPECT_TRUE(airusb::UsbAbortRequest(airusb::BusOf(&a)));
    ASSERT_EQ(g_resumed.size(), 1u);
    EXPECT_EQ(g_resumed[0].type, 0xFFFF);
    EXPECT_FALSE(g_resumed[0].success);
    model.usb().faults().drop_responses = 0;
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
}

// An answer's type is the request's type with the top bit set, and the resumed data starts after
// the type word. For a record that is the length word, so the id begins at byte 2.
TEST_F(TransportTest, AsynchronousAnswersGoToTheWaitingSequence) {
    Open();
    EXPECT_EQ(Command(0x0000, 0), NDIS_STATUS_PENDING);
    EXPECT_EQ(a.request_countdown, 100);
    machine.RunFor(vm::kMillisecond);
    ASSERT_EQ(g_resumed.size(), 1u);
    EXPECT_EQ(g_resumed[0].type, 0x8001);
    EXPECT_TRUE(g_resumed[0].success);
    EXPECT_EQ(g_resumed[0].data.size(), 8u);  // status and three response words

    UCHAR buffer[64];
    USHORT size = 0;
    EXPECT_EQ(chip().ReadConfigRecord(core(), 0xFD0B, std::span(buffer), &size, 0),
              NDIS_STATUS_PENDING);
    // This is set before an answer has come, so it does not tell the record's length; that is
    // found in the resumed data.
    EXPECT_EQ(size, 2);
    machine.RunFor(vm::kMillisecond);
    ASSERT_EQ(g_resumed.size(), 2u);
    EXPECT_EQ(g_resumed[1].type, 0x8003);
    EXPECT_EQ(g_resumed[1].data[2], 0x0B);  // the record from its length word

    // Failure bits and empty answers resume with failure.
    model.chip().faults().fail_code = 0x0011;
    model.chip().faults().fail_count = 1;
    EXPECT_EQ(Command(0x0011, 0), NDIS_STATUS_PENDING);
    machine.RunFor(vm::kMillisecond);
    EXPECT_FALSE(g_resumed.back().success);
    EXPECT_EQ(chip().ReadConfigRecord(core(), 0xF099, std::span(buffer), &size, 0),
              NDIS_STATUS_PENDING);
    machine.RunFor(vm::kMillisecond);
    EXPECT_FALSE(g_resumed.back().success);
}

// Slows each OUT transfer to 200 microseconds, which leaves room for answers to arrive while their
// request is still being written.
class SlowWritesTest : public TransportTest {
  protected:
    SlowWritesTest() : TransportTest(Usb()) {}
    static sim::adapter::UsbOptions Usb() {
        sim::adapter::UsbOptions o;
        o.out_latency = 200 * vm::kMicrosecond;
        return o;
    }
};

TEST_F(SlowWritesTest, ResponseBeforeItsWriteCompletesIsParkedAndASecondOneDropped) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);  // reading runs from now on
    // Both answers arrive while the request is still being written; the model's own is dropped.
    model.usb().faults().drop_responses = 1;
    // At 5 and 8 microseconds both answers come well before the write completes at about 200. The
    // first is held until then and finishes the request; the second finds the place taken. The
    // values 0x1111 and 0x2222 tell which one was used.
    SendLater(5 * vm::kMicrosecond, {0x01, 0x80, 0, 0, 0x11, 0x11, 0, 0, 0, 0});
    SendLater(8 * vm::kMicrosecond, {0x01, 0x80, 0, 0, 0x22, 0x22, 0, 0, 0, 0});
    core::CommandBlock block{{0x0011, 0, 0, 0}};
    ASSERT_EQ(chip().IssueCommand(core(), block, 100, 1), NDIS_STATUS_SUCCESS);
    // The status word comes first in the answer, so the first response word lands in `word[1]`.
    EXPECT_EQ(block.word[1], 0x1111);
    machine.RunFor(vm::kMillisecond);
    EXPECT_TRUE(g_resumed.empty());  // the second answer went nowhere
}

TEST_F(TransportTest, ShortMessagesAreIgnoredAndTheirBufferReused) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
    // An empty message, half a type word, a type word alone and a four-byte one. There are four
    // messages but only three read buffers, so if their buffers were lost, no read could be in
    // flight afterwards.
    for (const Bytes& m : {Bytes{}, Bytes{0x01}, Bytes{0x01, 0x80}, Bytes{0x00, 0x10, 1, 2}}) {
        model.usb().Send(m);
        machine.RunFor(vm::kMillisecond);
    }
    EXPECT_TRUE(g_resumed.empty());
    EXPECT_EQ(bus().read_in_flight, 1);
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
}

TEST_F(TransportTest, ReadsWaitWhileTheReceivePathHoldsEveryBuffer) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
    g_keep_frames = true;
    // A frame message: type 0 and a body length of 4 at byte 44, which with the 60-byte descriptor
    // makes 64 bytes.
    Bytes frame(64, 0);
    frame[44] = 4;
    for (int i = 0; i < 3; ++i) {
        model.usb().Send(frame);
        machine.RunFor(vm::kMillisecond);
    }
    // All three read buffers are now held, so there is none left to read into. Giving one back
    // must start reading again without any other prompting.
    EXPECT_EQ(g_kept.size(), 3u);
    EXPECT_EQ(bus().read_in_flight, 0);
    // Going from the message to its buffer and back must give the same pointer; the two returns
    // below pass the message pointer directly.
    airusb::UsbReturnReadBuffer(airusb::BusOf(&a),
                                airusb::UsbPayloadOf(airusb::UsbBufferOf(g_kept[0])));
    EXPECT_EQ(bus().read_in_flight, 1);
    // Frames are no longer kept from here on, and the two buffers still held go back before
    // TearDown destroys the pools.
    g_keep_frames = false;
    airusb::UsbReturnReadBuffer(airusb::BusOf(&a), g_kept[1]);
    airusb::UsbReturnReadBuffer(airusb::BusOf(&a), g_kept[2]);
}

TEST_F(TransportTest, StalledInPipeFailsTheWaiterAndStaysFailedUntilReopened) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
    model.usb().faults().pipe_outcome[0x81] = vm::UsbOutcome::kStall;
    // -1 makes each transfer on the pipe stall. Setting it to 0 further down ends the fault, yet
    // only closing and reopening the bus clears `pipe_failed`.
    model.usb().faults().pipe_fault_count[0x81] = -1;
    // The read in flight answers the next message with a stall.
    model.usb().Send(Bytes{0x01, 0x80, 0, 0});
    machine.RunFor(vm::kMillisecond);
    EXPECT_EQ(bus().pipe_failed, 1);
    const vm::Nanoseconds before = machine.Now();
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_FAILURE);
    EXPECT_LT(machine.Now() - before, vm::kMillisecond);  // refused at once, no 5 s wait
    model.usb().faults().pipe_fault_count[0x81] = 0;
    airusb::UsbClose(airusb::BusOf(&a));
    airusb::UsbOpen(airusb::BusOf(&a));
    EXPECT_EQ(bus().pipe_failed, 0);
}

TEST_F(TransportTest, StalledOutPipeFailsTheWaiterAtOnce) {
    Open();
    model.usb().faults().pipe_outcome[0x02] = vm::UsbOutcome::kStall;
    model.usb().faults().pipe_fault_count[0x02] = 1;
    const vm::Nanoseconds before = machine.Now();
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_FAILURE);
    EXPECT_LT(machine.Now() - before, vm::kMillisecond);
    EXPECT_EQ(bus().pipe_failed, 1);
    // A stall fails the pipe but must not be taken for the removal of the device.
    EXPECT_EQ(bus().device_gone, 0);
}

TEST_F(TransportTest, TransientFailureRecyclesTheBufferAndCarriesOn) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
    // A data error is judged by the USB status beside it: the same NTSTATUS is transient with the
    // first value and not with the second. A timeout is transient, a cancelled transfer is not.
    EXPECT_TRUE(airusb::UsbTransferIsTransient(STATUS_DEVICE_DATA_ERROR, Nt(0x80000900)));
    EXPECT_FALSE(airusb::UsbTransferIsTransient(STATUS_DEVICE_DATA_ERROR, Nt(0xC0000011)));
    EXPECT_FALSE(airusb::UsbTransferIsTransient(STATUS_CANCELLED, 0));
    EXPECT_TRUE(airusb::UsbTransferIsTransient(STATUS_TIMEOUT, 0));
    model.usb().faults().pipe_outcome[0x81] = vm::UsbOutcome::kDataError;
    model.usb().faults().pipe_fault_count[0x81] = 1;
    model.usb().Send(Bytes{0x01, 0x80, 0, 0});
    machine.RunFor(vm::kMillisecond);
    // Unlike a stall, one data error on the IN pipe leaves the bus working, and the next command
    // is answered with no reopening.
    EXPECT_EQ(bus().pipe_failed, 0);
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
}

TEST_F(TransportTest, UnansweredSynchronousRequestFailsAfterFiveSeconds) {
    Open();
    model.usb().faults().drop_responses = 1;
    const vm::Nanoseconds before = machine.Now();
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_FAILURE);
    // This is the simulated machine's time, so the five-second wait costs the test run almost
    // nothing.
    EXPECT_GE(machine.Now() - before, 5 * vm::kSecond);
    EXPECT_EQ(a.request_countdown, -1);
    airusb::UsbAbortRequest(airusb::BusOf(&a));
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
}

TEST_F(TransportTest, StoppingCancelsTheWriteInFlightAndMarksThePipeFailed) {
    Open();
    model.usb().faults().drop_responses = -1;
    EXPECT_EQ(Command(0x0000, 0), NDIS_STATUS_PENDING);
    machine.RunFor(5 * vm::kMicrosecond);  // the send timer has written it; not yet done
    ASSERT_EQ(bus().write_in_flight, 1);
    // FALSE asks for the stop without waiting, and the result says that a write is still in
    // flight. The cancellation completes while the machine runs, after which the waiting form
    // reports success.
    EXPECT_FALSE(airusb::UsbStopWrites(airusb::BusOf(&a), FALSE));
    machine.RunFor(vm::kMillisecond);
    EXPECT_EQ(bus().pipe_failed, 1);
    EXPECT_EQ(bus().write_in_flight, 0);
    EXPECT_TRUE(airusb::UsbStopWrites(airusb::BusOf(&a), TRUE));
    airusb::UsbClose(airusb::BusOf(&a));
    airusb::UsbOpen(airusb::BusOf(&a));
    EXPECT_EQ(bus().pipe_failed, 0);
}

TEST_F(TransportTest, SurpriseRemovalFailsTheWaiterAndEveryLaterRequest) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
    // Pulls the device out at the next transfer, in the middle of the command below. The second
    // command then meets a device that is already gone, and the stops must still finish rather
    // than wait for transfers that cannot complete.
    model.usb().faults().unplug_at_transfer = model.usb().TransfersStarted() + 1;
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_FAILURE);
    EXPECT_EQ(Command(0x0000), NDIS_STATUS_FAILURE);
    EXPECT_TRUE(airusb::UsbStopWrites(airusb::BusOf(&a), TRUE));
    EXPECT_TRUE(airusb::UsbStopReads(airusb::BusOf(&a), TRUE));
}

}  // namespace

namespace {

TEST_F(TransportTest, AsynchronousWritesAndReadsResumeWithTheirDataAndStrayRepliesDoNot) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);
    model.usb().Send(Bytes{0x09, 0x80, 0, 0});  // a reply type no request has
    machine.RunFor(vm::kMillisecond);
    EXPECT_TRUE(g_resumed.empty());
    // A length word of 2, the record id 0xFC00 and one data word.
    const UCHAR record[6] = {2, 0, 0x00, 0xFC, 1, 0};
    EXPECT_EQ(chip().WriteConfigRecord(core(), std::span(record), 0), NDIS_STATUS_PENDING);
    machine.RunFor(vm::kMillisecond);
    ASSERT_EQ(g_resumed.size(), 1u);
    EXPECT_EQ(g_resumed[0].type, 0x8002);
    EXPECT_TRUE(g_resumed[0].success);
    USHORT words[2] = {};
    EXPECT_EQ(chip().ReadAuxMemory(core(), std::span(words), 0x1000, 0), NDIS_STATUS_PENDING);
    machine.RunFor(vm::kMillisecond);
    ASSERT_EQ(g_resumed.size(), 2u);
    EXPECT_EQ(g_resumed[1].type, 0x8005);
    // Two words of 2 bytes each. A memory answer is resumed without its count word, whereas a
    // record keeps its length word.
    EXPECT_EQ(g_resumed[1].data.size(), 4u);  // the bytes after the count
}

// `taken` tells whether the answer ends the pending read at all, `success` how it then ends.
struct StrayCase {
    const char* what;
    Bytes answer;  // given to a pending read of record 0xFD44
    bool taken;
    bool success;
};

// Only an answer of the read's own kind finishes it, and only while it is under way; another
// record fails it. An answer it did not take leaves it waiting until it is abandoned.
TEST_F(TransportTest, APendingReadTakesOnlyItsOwnKindOfAnswer) {
    Open();
    ASSERT_EQ(Command(0x0000), NDIS_STATUS_SUCCESS);  // reading runs from now on
    const StrayCase cases[] = {
        {"a command's answer", {0x01, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},
        {"a memory read's answer", {0x05, 0x80, 2, 0, 7, 0}, false, false},
        {"another record", {0x03, 0x80, 2, 0, 0x51, 0xFD, 7, 0}, true, false},
        {"its record", {0x03, 0x80, 2, 0, 0x44, 0xFD, 7, 0}, true, true},
        {"an empty record", {0x03, 0x80, 0, 0, 0x44, 0xFD}, true, false},
        {"an empty answer", {0x03, 0x80, 0, 0}, true, false},
    };
    for (const StrayCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_resumed.clear();
        model.usb().faults().drop_responses = 1;
        UCHAR buffer[64];
        USHORT size = 0;
        ASSERT_EQ(chip().ReadConfigRecord(core(), 0xFD44, std::span(buffer), &size, 0),
                  NDIS_STATUS_PENDING);
        machine.RunFor(vm::kMillisecond);  // written, its own answer dropped
        model.usb().Send(c.answer);
        machine.RunFor(vm::kMillisecond);
        // An answer of another kind must not resume the read, while a bad answer of the right kind
        // ends it with failure.
        ASSERT_EQ(g_resumed.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(g_resumed[0].type, 0x8003);
            EXPECT_EQ(g_resumed[0].success, c.success ? TRUE : FALSE);
            // The bytes after the type word are handed over on failure as well as on success.
            EXPECT_EQ(g_resumed[0].data, Bytes(c.answer.begin() + 2, c.answer.end()));
        } else {
            // The untaken answer left the read outstanding, so it is abandoned here to let the
            // next row issue its own.
            EXPECT_EQ(bus().request_outstanding, 1);
            airusb::UsbAbortRequest(airusb::BusOf(&a));
            ASSERT_EQ(g_resumed.size(), 1u);
            EXPECT_EQ(g_resumed[0].type, airusb::kAbortType);
        }
        // Once it is over, the same answer again is nobody's.
        model.usb().Send(c.answer);
        machine.RunFor(vm::kMillisecond);
        // The count is still one on either path: the answer that was taken, or the abort.
        EXPECT_EQ(g_resumed.size(), 1u);
    }
}

TEST_F(TransportTest, KickOfARequestWhoseWriteIsRefusedLetsFramesGoOn) {
    Open();
    // With writes stopped, the request reserved below cannot be written. Kicking it must clear
    // both request flags, because a request left queued or outstanding would hold up what comes
    // after it.
    EXPECT_TRUE(airusb::UsbStopWrites(airusb::BusOf(&a), TRUE));
    ASSERT_NE(airusb::UsbReserveRequest(airusb::BusOf(&a), 1, 10, FALSE), nullptr);
    EXPECT_TRUE(airusb::UsbKickRequest(airusb::BusOf(&a)));
    EXPECT_EQ(bus().request_queued, 0);
    EXPECT_EQ(bus().request_outstanding, 0);
}

}  // namespace
