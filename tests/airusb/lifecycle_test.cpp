// airusb's miniport lifecycle through the framework host: registration and its fallback,
// Initialize with its log entries and unwinding, the timers, reset, PnP events, shutdown, halt,
// and the adapter unplugged at every transfer of a start, a query, a set and a send.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/connection/background_work.h"
#include "core/requests/oids.h"
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
// These codes are compared with the first member of an ErrorLog() entry; the second member holds
// the values logged beside the code.
constexpr ULONG kOutOfResources = 0xC0001389;
constexpr ULONG kMissingParameter = 0xC0001393;
constexpr ULONG kAdapterNotFound = 0xC000138B;

// Shifting the value byte by byte puts the least significant byte first whatever the host's byte
// order, so 4 becomes {4, 0, 0, 0}. The request and event payloads below rely on that order.
Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// An Ethernet frame of `payload` bytes to the access point's network.
std::vector<Bytes> Frame(std::size_t payload = 64) {
    // The whole buffer is filled with 0x5A first and the header is then copied over its first 14
    // bytes: broadcast destination, a locally administered source address, and type 0x0800 for
    // IPv4. The default payload of 64 gives 78 bytes.
    Bytes f(14 + payload, 0x5A);
    const Bytes head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x08, 0x00};
    std::copy(head.begin(), head.end(), f.begin());
    // The braces wrap the bytes in a list of one element, so the frame is handed to Send as a
    // single piece.
    return {f};
}

TEST_F(AirusbTest, StartsOnTheAdapterAndHaltsClean) {
    ndis::Adapter* a = Start();
    EXPECT_EQ(a->attribute_flags, 0x1A0u);
    EXPECT_EQ(a->hang_check_seconds, 10u);
    EXPECT_EQ(a->adapter_type, NdisInterfaceInternal);
    EXPECT_EQ(airusb::g_driver.adapter_count, 1u);
    EXPECT_EQ(a->shutdown_handler, nullptr);  // a 5.1 miniport names it in its record
    EXPECT_TRUE(ErrorLog().empty());
    machine.RunFor(3 * vm::kSecond);
    host.Halt(a);
    EXPECT_EQ(airusb::g_driver.adapter_count, 0u);
    EXPECT_TRUE(NothingHeld());
    // No timer of the freed context is left to run.
    machine.RunFor(3 * vm::kSecond);
}

class Registration : public AirusbTest {
  protected:
    // The flag is cleared in the constructor because googletest runs that before SetUp. Each test
    // then calls LoadDriver itself, after it has chosen which registrations the framework refuses.
    Registration() { load_driver = false; }
};

TEST_F(Registration, AFrameworkWithoutNdis51GetsA50DriverThatRegistersItsShutdownHandler) {
    host.RefuseNdis51(true);
    ASSERT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_SUCCESS);
    const auto registered = host.RecordsOf(ndis::RecordKind::DriverRegistered);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].values, (std::vector<ULONG>{5, 0}));
    ndis::Adapter* a = Start();
    EXPECT_NE(a->shutdown_handler, nullptr);
    const ndis::RequestResult version = host.Query(a, OID_GEN_DRIVER_VERSION, 2);
    EXPECT_EQ(version.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(version.buffer, (Bytes{0x00, 0x05}));
    host.Halt(a);
    EXPECT_EQ(a->shutdown_handler, nullptr);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(Registration, ANdis51FrameworkGetsDriverVersion0501) {
    ASSERT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_SUCCESS);
    ndis::Adapter* a = Start();
    const ndis::RequestResult version = host.Query(a, OID_GEN_DRIVER_VERSION, 4);
    EXPECT_EQ(version.bytes_done, 2u);
    EXPECT_EQ(version.buffer, (Bytes{0x01, 0x05, 0, 0}));
    host.Halt(a);
}

TEST_F(Registration, BothRegistrationsRefusedLogsAndFails) {
    host.RefuseNdis51(true);
    // Both refusals are needed. With 5.1 alone refused the driver would fall back to 5.0 and load,
    // as the first registration test shows.
    host.RefuseNextRegistration(NDIS_STATUS_BAD_CHARACTERISTICS);
    EXPECT_EQ(host.LoadDriver("airusb", airusb::DriverEntry), NDIS_STATUS_FAILURE);
    EXPECT_EQ(host.CountOf(ndis::RecordKind::RegistrationRefused), 2u);
    // A failed load must still terminate the wrapper that DriverEntry initialised, and do it once,
    // not once per refused registration.
    EXPECT_EQ(host.CountOf(ndis::RecordKind::WrapperTerminated), 1u);
    EXPECT_EQ(ErrorLog(), (std::vector<std::pair<ULONG, std::vector<ULONG>>>{
                              {NDIS_ERROR_CODE_DRIVER_FAILURE, {7, 0x1700}}}));
}

TEST_F(AirusbTest, AMediumArrayWithout8023AllocatesNothing) {
    ndis::AdapterConfig config;
    config.name = kName;
    config.driver = "airusb";
    config.registry_key = lab::ParametersKey(kName);
    config.physical_device = port.DeviceObject();
    // The framework offers a WAN medium alone, so the miniport finds no 802.3 entry to select and
    // must give up with nothing held.
    config.media = {NdisMediumWan};
    EXPECT_EQ(host.Initialize(host.CreateAdapter(config)), NDIS_STATUS_UNSUPPORTED_MEDIA);
    EXPECT_TRUE(NothingHeld());
}

TEST_F(AirusbTest, WithoutAPhysicalDeviceInitializeLogsAndFrees) {
    // This configuration leaves physical_device unset and keeps the default media list, so
    // Initialize gets past the choice of medium and fails on the missing device instead.
    ndis::AdapterConfig config;
    config.name = kName;
    config.driver = "airusb";
    config.registry_key = lab::ParametersKey(kName);
    EXPECT_EQ(host.Initialize(host.CreateAdapter(config)), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_EQ(ErrorLog(),
              (std::vector<std::pair<ULONG, std::vector<ULONG>>>{{kMissingParameter, {1}}}));
    EXPECT_TRUE(NothingHeld());
}

// Every framework allocation and every pool block or packet of Initialize fails in turn: each
// failure logs what it should, returns a failure and leaves nothing held.
TEST_F(AirusbTest, FailingEachAllocationOfInitializeInTurnLeavesNothingHeld) {
    std::uint64_t host_failures = 0, stack_failures = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::uint64_t fail = 0;; ++fail) {
            host.ClearRecords();
            const std::uint64_t host_base = host.AllocationCount();
            const std::uint64_t stack_base = stack.AllocationCount();
            if (round == 0) {
                host.SetAllocationFailure(
                    [=](UINT, std::uint64_t i) { return i == host_base + fail; });
            } else {
                stack.SetAllocationFailure([=](std::uint64_t i) { return i == stack_base + fail; });
            }
            ndis::Adapter* a = Create();
            const NDIS_STATUS status = host.Initialize(a);
            host.SetAllocationFailure(nullptr);
            stack.SetAllocationFailure(nullptr);
            if (status == NDIS_STATUS_SUCCESS) {
                host.Halt(a);
                ASSERT_TRUE(NothingHeld());
                break;
            }
            ++(round == 0 ? host_failures : stack_failures);
            EXPECT_TRUE(NothingHeld()) << round << " " << fail;
            const auto log = ErrorLog();
            ASSERT_FALSE(log.empty()) << round << " " << fail;
            if (round == 1) {
                EXPECT_EQ(status, NDIS_STATUS_ADAPTER_NOT_FOUND);
                EXPECT_EQ(log.back().first, kAdapterNotFound);
            }
            ASSERT_LT(fail, 60u);
        }
    }
    EXPECT_GE(host_failures, 3u);   // context, workspace, BSS list at least
    EXPECT_GE(stack_failures, 3u);  // bus, its buffers, their packets at least
}

// The adapter state, then the crypto workspace.
TEST_F(AirusbTest, TheFirstAllocationsFailingLogOutOfResources) {
    for (std::uint64_t fail = 0; fail < 2; ++fail) {
        SCOPED_TRACE(fail);
        host.ClearRecords();
        const std::uint64_t base = host.AllocationCount();
        host.SetAllocationFailure([=](UINT, std::uint64_t i) { return i == base + fail; });
        EXPECT_EQ(host.Initialize(Create()), NDIS_STATUS_RESOURCES);
        host.SetAllocationFailure(nullptr);
        EXPECT_EQ(
            ErrorLog(),
            (std::vector<std::pair<ULONG, std::vector<ULONG>>>{{kOutOfResources, {6, 0x300}}}));
        EXPECT_TRUE(NothingHeld());
    }
}

TEST_F(AirusbTest, AnAdapterThatNeverAnswersTheMacStartIsStoppedAndFreed) {
    // A value of -1 keeps dropping responses for the rest of the test, so no command of the start
    // is ever answered.
    model.usb().faults().drop_responses = -1;
    EXPECT_EQ(host.Initialize(Create()), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_TRUE(NothingHeld());
}

// The adapter on its own USB port, booted from its flash with `firmware`.
struct OtherAdapter {
    OtherAdapter(vm::Machine& machine, usb::UsbStack& stack, sim::adapter::FirmwareState firmware)
        : model(machine, Options(firmware)), port(stack, &model.device()) {}
    // The function is static because the constructor calls it in its initialiser list, before
    // model exists.
    static sim::adapter::UsbAdapterOptions Options(sim::adapter::FirmwareState firmware) {
        sim::adapter::UsbAdapterOptions o;
        o.chip.power_on = firmware;
        return o;
    }
    // The order of these two members matters: port is built from the address of model's device, so
    // model must be constructed first and destroyed last.
    sim::adapter::UsbAdapter model;
    usb::UsbPort port;
};

// A host-to-adapter message as the download's order names it.
std::string Describe(const Bytes& m) {
    // Words are read low byte first, and a word that lies wholly or partly past the end reads as
    // 0. A short message therefore gets a description instead of an access out of range.
    const auto word = [&](std::size_t i) -> unsigned {
        return 2 * i + 1 < m.size() ? m[2 * i] | m[2 * i + 1] << 8 : 0;
    };
    char text[48];
    // The first word gives the message type. A command carries its code in the second word, while
    // a record message carries the record's id in the third.
    switch (word(0)) {
        case 0x0001:
            std::snprintf(text, sizeof text, "command %04X", word(1));
            break;
        case 0x0002:
            std::snprintf(text, sizeof text, "write record %04X", word(2));
            break;
        case 0x0003:
            std::snprintf(text, sizeof text, "read record %04X", word(2));
            break;
        case 0x0004:
            return "write memory";
        case 0x0005:
            // The address is split over two words, the low half first: 0x0000 followed by 0x007F
            // prints as 7F0000. The second word is the byte count.
            std::snprintf(text, sizeof text, "read memory %u at %06X", word(1),
                          word(2) | word(3) << 16);
            break;
        default:
            return "frame";
    }
    return text;
}

// The descriptions keep the order and number of the messages, so an index into the result is also
// an index into the messages. The download test depends on this.
std::vector<std::string> Described(const std::vector<Bytes>& messages) {
    std::vector<std::string> out;
    for (const Bytes& m : messages) out.push_back(Describe(m));
    return out;
}

TEST_F(AirusbTest, AnAdapterRunningNoFirmwareIsNotStarted) {
    OtherAdapter bare(machine, stack, sim::adapter::FirmwareState::kNone);
    SetNumber("LoadFirmware", 1);
    SetNumber("PlatformID", 1);
    ndis::Adapter* a = Create();
    // The device has to be swapped between Create and Initialize, so that the start talks to this
    // adapter and not to the fixture's own.
    a->config.physical_device = bare.port.DeviceObject();
    EXPECT_EQ(host.Initialize(a), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_TRUE(NothingHeld());
}

// An identity record that cannot be read means no firmware at once: no second read, and the
// memory probe USB cannot make ends the start before any image is written.
TEST_F(AirusbTest, AnIdentityThatCannotBeReadEndsTheStartWithoutWritingAnImage) {
    OtherAdapter primary(machine, stack, sim::adapter::FirmwareState::kPrimary);
    // The fault empties the answer to the identity record while the chip goes on running its
    // primary firmware, so what fails is the reading and not the adapter.
    primary.model.chip().faults().record_zero_length[0xFD0B] = true;
    SetNumber("LoadFirmware", 1);
    SetNumber("PlatformID", 1);
    ndis::Adapter* a = Create();
    a->config.physical_device = primary.port.DeviceObject();
    EXPECT_EQ(host.Initialize(a), NDIS_STATUS_ADAPTER_NOT_FOUND);
    EXPECT_TRUE(NothingHeld());
    const std::vector<std::string> sent = Described(primary.model.usb().OutMessages());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "read record FD0B"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "write memory"), 0);
    // The chip must still be running what it booted with, which confirms that the abandoned start
    // did not alter it.
    EXPECT_EQ(primary.model.chip().Firmware(), sim::adapter::FirmwareState::kPrimary);
}

// The station image download as the adapter sees it, message by message: identity, production
// data, the primary left as it runs, the primary's interface range, then the station image
// between its two download commands.
TEST_F(AirusbTest, AnAdapterOnItsPrimaryFirmwareGetsTheStationImageInTheDownloadOrder) {
    OtherAdapter primary(machine, stack, sim::adapter::FirmwareState::kPrimary);
    SetNumber("LoadFirmware", 1);
    std::vector<std::uint16_t> location;
    primary.model.chip().ReadRecord(0xFD04, &location);
    ASSERT_GE(location.size(), 3u);
    // The third word of record FD04 decides where the production data lies: 2 selects 7F0000 and
    // any other value 390000. The chip model is asked beforehand so that the expected order fits
    // the modelled hardware.
    const char* production =
        location[2] == 2 ? "read memory 1024 at 7F0000" : "read memory 1024 at 390000";
    ndis::Adapter* a = Create();
    a->config.physical_device = primary.port.DeviceObject();
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(primary.model.chip().Firmware(), sim::adapter::FirmwareState::kStation);
    EXPECT_TRUE(ErrorLog().empty());

    const std::vector<Bytes>& messages = primary.model.usb().OutMessages();
    const std::vector<std::string> sent = Described(messages);
    const auto writes = std::count(sent.begin(), sent.end(), "write memory");
    ASSERT_GT(writes, 0);
    std::vector<std::string> expected = {"read record FD0B", "read record FD04", production,
                                         "command 0000",     "read record FD03", "command 0000",
                                         "command 0122"};
    // The number of writes is taken from the run, since it depends on the image. What is pinned is
    // that they form one unbroken block: with three writes the expected list has 7 + 3 + 2 = 12
    // entries, and a write anywhere else breaks the match.
    expected.insert(expected.end(), static_cast<std::size_t>(writes), "write memory");
    expected.insert(expected.end(), {"command 0022", "command 0000"});
    const auto first = std::find(sent.begin(), sent.end(), "read record FD0B");
    // The length is checked before the range is built, because the iterators would otherwise run
    // past the end. It also covers a missing identity read, where first is the end and the
    // distance is 0.
    ASSERT_GE(sent.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())),
              expected);

    // Each memory write: count n + 4, the address, n data bytes, n even and at most a segment.
    const Bytes& start = messages[static_cast<std::size_t>(first - sent.begin()) + 6];
    const std::uint32_t entry =
        static_cast<std::uint32_t>(start[4] | start[5] << 8 | start[6] << 16 | start[7] << 24) &
        ~1u;
    bool entry_written = false;
    for (const Bytes& m : messages) {
        if (Describe(m) != "write memory") continue;
        // The count in the message includes the four address bytes, so they are subtracted to get
        // the data length: a count of 1028 means 1024 data bytes, the largest allowed.
        const std::size_t n = static_cast<std::size_t>(m[2] | m[3] << 8) - 4;
        // The message may be longer than its count says, so the check asks for at least the 8-byte
        // header and n data bytes, not an exact size.
        EXPECT_GE(m.size(), 8 + n);
        EXPECT_EQ(n % 2, 0u);
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, 1024u);
        const std::uint32_t address =
            static_cast<std::uint32_t>(m[4] | m[5] << 8 | m[6] << 16 | m[7] << 24);
        if (address == entry) entry_written = true;
    }
    // One of the writes must begin exactly at the entry address, which ties the address given in
    // the first download command to the image that was sent.
    EXPECT_TRUE(entry_written) << std::hex << entry;
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// Back in full power the station image goes in again over the reopened bus, before the bring-up
// starts the MAC port.
TEST_F(AirusbTest, PowerUpReloadsTheStationImageOverTheReopenedBus) {
    OtherAdapter primary(machine, stack, sim::adapter::FirmwareState::kPrimary);
    SetNumber("LoadFirmware", 1);
    ndis::Adapter* a = Create();
    a->config.physical_device = primary.port.DeviceObject();
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(host.Set(a, OID_PNP_SET_POWER, Le32(4), 5 * vm::kSecond).status, NDIS_STATUS_SUCCESS);
    const std::size_t before = primary.model.usb().OutMessages().size();
    EXPECT_EQ(host.Set(a, OID_PNP_SET_POWER, Le32(1), 5 * vm::kSecond).status, NDIS_STATUS_SUCCESS);
    const std::vector<std::string> all = Described(primary.model.usb().OutMessages());
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before),
                                        all.end());
    const auto download = std::find(sent.begin(), sent.end(), "command 0122");
    ASSERT_NE(download, sent.end());
    EXPECT_EQ(*(download + 1), "write memory");
    const auto done = std::find(download, sent.end(), "command 0022");
    ASSERT_NE(done, sent.end());
    EXPECT_NE(std::find(done, sent.end(), "command 0001"), sent.end());  // the port enabled
    EXPECT_EQ(airusb::BusOf(Usb(a))->open, 1);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// A started adapter as when associated: frames go to the pump. The first frame is on the OUT pipe
// at once; the second waits in the send queue behind it.
class Abandon : public AirusbTest {
  protected:
    void SetUp() override {
        AirusbTest::SetUp();
        a = Start();
        core::AdapterContext* c = &Usb(a)->core;
        c->media_disconnected = 0;
        c->access_gate = static_cast<USHORT>(c->access_gate & ~core::kGateDataPath);
    }
    void QueueASend() {
        host.Send(a, Frame());
        queued = host.Send(a, Frame());
        ASSERT_FALSE(queued->completed);
    }
    // A query whose message the adapter takes and never answers.
    void AnUnansweredQuery() {
        model.usb().faults().drop_responses = -1;
        ASSERT_TRUE(host.Query(a, OID_802_11_RSSI, 4, 0).pended);
        machine.RunFor(5 * vm::kMillisecond);
        ASSERT_EQ(host.CountOf(ndis::RecordKind::QueryComplete), 0u);
    }
    std::size_t FreeWrites() const {
        std::size_t n = 0;
        for (const airusb::UsbBuffer* b = airusb::BusOf(Usb(a))->free_writes; b != nullptr;
             b = b->link)
            ++n;
        return n;
    }
    void Halt() {
        Usb(a)->core.media_disconnected = 1;
        host.Halt(a);
        EXPECT_TRUE(NothingHeld());
    }
    ndis::Adapter* a = nullptr;
    ndis::SendTicket* queued = nullptr;
};

// Reset gives up the request at once (its query fails long before the countdown would end it),
// completes the queued send as discarded, and leaves the MAC running: the next query is answered.
TEST_F(Abandon, ResetAbandonsTheRequestCompletesQueuedSendsAndKeepsTheMacRunning) {
    AnUnansweredQuery();
    QueueASend();
    const ULONG discarded = Usb(a)->core.datapath.sends_discarded;
    const USHORT gate = Usb(a)->core.access_gate;
    EXPECT_EQ(host.Reset(a), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(queued->completed);
    EXPECT_EQ(queued->status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Usb(a)->core.datapath.sends_discarded, discarded + 1);
    const auto resets = host.RecordsOf(ndis::RecordKind::ResetComplete);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].values, (std::vector<ULONG>{0}));  // no addressing reset
    machine.RunFor(500 * vm::kMicrosecond);                // the completion timer's next run
    const auto done = host.RecordsOf(ndis::RecordKind::QueryComplete);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, NDIS_STATUS_DEVICE_FAILED);
    EXPECT_EQ(Usb(a)->request_countdown, -1);
    EXPECT_EQ(Usb(a)->core.StepMarker, 0u);
    EXPECT_EQ(Usb(a)->core.access_gate, gate);
    model.usb().faults().drop_responses = 0;
    // Written by the send timer at once and answered within a few milliseconds.
    EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4, 5 * vm::kMillisecond).status, NDIS_STATUS_SUCCESS);
    Halt();
}

// Halt disables a port that is open, and sends nothing to one already closed.
TEST_F(Abandon, HaltDisablesTheOpenPortOnly) {
    const auto disables = [&] {
        return std::count_if(model.usb().OutMessages().begin(), model.usb().OutMessages().end(),
                             [](const Bytes& m) { return Describe(m) == "command 0002"; });
    };
    Halt();
    EXPECT_EQ(disables(), 1);
    ndis::Adapter* closed = Start();
    host.Halt(closed);
    EXPECT_EQ(disables(), 1);
    EXPECT_TRUE(NothingHeld());
}

// Surprise removal releases the request's waiter at once, without waiting for the countdown.
TEST_F(Abandon, SurpriseRemovalFailsTheOutstandingRequestAtOnce) {
    AnUnansweredQuery();
    host.PnPEvent(a, NdisDevicePnPEventSurpriseRemoved);
    machine.RunFor(10 * vm::kMillisecond);
    const auto done = host.RecordsOf(ndis::RecordKind::QueryComplete);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, NDIS_STATUS_DEVICE_FAILED);
    EXPECT_EQ(Usb(a)->request_countdown, -1);
    Halt();
}

// A request whose message waits behind a frame on the OUT pipe holds a write buffer: abandoning
// it (Reset, surprise removal, Halt) gives the buffer back and fails its query. After a reset the
// next request goes out; after a surprise removal the adapter reads as removed.
TEST_F(Abandon, AnAbandonedRequestNotYetWrittenGivesItsWriteBufferBack) {
    const std::size_t all = FreeWrites();
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal);
        host.Send(a, Frame());
        ASSERT_TRUE(host.Query(a, OID_802_11_RSSI, 4, 0).pended);
        ASSERT_EQ(airusb::BusOf(Usb(a))->request_queued, 1);
        ASSERT_EQ(airusb::BusOf(Usb(a))->request_writing, 0);
        if (removal) {
            host.PnPEvent(a, NdisDevicePnPEventSurpriseRemoved);
        } else {
            host.Reset(a);
        }
        EXPECT_EQ(airusb::BusOf(Usb(a))->request_queued, 0);
        machine.RunFor(10 * vm::kMillisecond);
        EXPECT_EQ(FreeWrites(), all);
        EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4).status,
                  removal ? NDIS_STATUS_ADAPTER_REMOVED : NDIS_STATUS_SUCCESS);
    }
    Halt();
}

// The same request abandoned by Halt: nothing held, and the query is not left pending: it fails
// before the halt ends.
TEST_F(Abandon, HaltFailsARequestNotYetWritten) {
    host.Send(a, Frame());
    ASSERT_TRUE(host.Query(a, OID_802_11_RSSI, 4, 0).pended);
    ASSERT_EQ(airusb::BusOf(Usb(a))->request_queued, 1);
    const std::size_t done = host.CountOf(ndis::RecordKind::QueryComplete);
    Halt();
    const auto completions = host.RecordsOf(ndis::RecordKind::QueryComplete);
    ASSERT_EQ(completions.size(), done + 1);
    EXPECT_EQ(completions.back().status, NDIS_STATUS_DEVICE_FAILED);
}

// The countdown's abort cannot finish while a stopped transfer is still in flight: every other
// tick finds the countdown at 0 again and repeats the abort, until the transfer has ended. The
// request here is one no query waits for (the background BSSID read), whose end resets nothing.
TEST_F(Abandon, TheCountdownRepeatsTheAbortWhileAStoppedTransferIsInFlight) {
    core::AdapterContext* c = &Usb(a)->core;
    model.usb().faults().drop_responses = -1;
    host.AtDispatch([&] { core::MakeBackgroundWorkDue(c, core::kBackgroundIbssBssid); });
    ASSERT_EQ(c->connection.background_pending, core::kBackgroundIbssBssid);
    machine.RunFor(5 * vm::kMillisecond);
    airusb::UsbBusContext* bus = airusb::BusOf(Usb(a));
    ASSERT_EQ(bus->write_in_flight, 0);
    bus->write_in_flight = bus->write_stop_requested = 1;  // a write being stopped, not ended
    Usb(a)->request_countdown = 0;
    for (const LONG expected : {1, 0, 1, 0}) {
        machine.RunFor(vm::kSecond);
        EXPECT_EQ(Usb(a)->request_countdown, expected);
    }
    EXPECT_EQ(c->connection.background_pending, 0);  // the first abort ended the read
    bus->write_in_flight = bus->write_stop_requested = 0;
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(Usb(a)->request_countdown, -1);
    Halt();
}

struct PowerCase {
    std::uint32_t ps_mode;
    std::uint32_t information;
    std::uint16_t written;
};
// Information words the event may come without: a short one (two zero bytes) and none at all,
// both read as mains.
constexpr std::uint32_t kShortWord = 0xFFFFFFFE;
constexpr std::uint32_t kNoWord = 0xFFFFFFFF;

class PowerProfile : public AirusbTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerProfile, WritesThePowerManagementRecord) {
    SetNumber("PSMode", GetParam().ps_mode);
    ndis::Adapter* a = Start();
    const std::uint32_t information = GetParam().information;
    host.PnPEvent(a, NdisDevicePnPEventPowerProfileChanged,
                  information == kNoWord      ? Bytes{}
                  : information == kShortWord ? Bytes{0, 0}
                                              : Le32(information));
    std::vector<std::uint16_t> data;
    model.chip().ReadRecord(0xFC09, &data);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], GetParam().written);
    EXPECT_EQ(Usb(a)->power_profile, GetParam().information == 0 ? 2u : 1u);
    host.Halt(a);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerProfile,
                         ::testing::Values(PowerCase{3, 0, 1}, PowerCase{3, 1, 0},
                                           PowerCase{1, 0, 0}, PowerCase{2, 1, 1},
                                           PowerCase{3, kShortWord, 0}, PowerCase{3, kNoWord, 0}));

TEST_F(AirusbTest, SendPacketsWhileDisconnectedCompletesEachAtOnceAsDiscarded) {
    ndis::Adapter* a = Start();
    ndis::SendTicket* t1 = host.Send(a, Frame());
    ndis::SendTicket* t2 = host.Send(a, Frame());
    // The machine has not run since the sends, so both must have completed inside Send itself and
    // not from a later timer or transfer.
    EXPECT_TRUE(t1->completed && t2->completed);
    EXPECT_EQ(t1->status, NDIS_STATUS_SUCCESS);
    // The tickets report success although nothing went out, so this counter is what tells a
    // discarded frame from a sent one.
    EXPECT_EQ(Usb(a)->core.datapath.sends_discarded, 2u);
    host.Halt(a);
}

TEST_F(AirusbTest, AQueryTheDeviceNeverAnswersFailsAfterTheCountdown) {
    ndis::Adapter* a = Start();
    model.usb().faults().drop_responses = -1;
    const vm::Nanoseconds begin = machine.Now();
    const ndis::RequestResult r = host.Query(a, OID_802_11_RSSI, 4, 3 * vm::kSecond);
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_DEVICE_FAILED);
    // The 100 ms countdown reaches 0 at the first tick and the request goes at the second.
    EXPECT_GT(machine.Now() - begin, 1 * vm::kSecond);
    EXPECT_LE(machine.Now() - begin, 2 * vm::kSecond);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// The countdown in milliseconds runs down by a second a tick, never below 0, and the tick that
// finds it at 0 abandons the request: the ticks a countdown takes, counted from the next one.
TEST_F(AirusbTest, TheRequestCountdownRunsDownATickAtATime) {
    ndis::Adapter* a = Start();
    model.usb().faults().drop_responses = -1;
    for (const auto& [countdown, ticks] :
         {std::pair<LONG, int>{1, 2}, {1000, 2}, {1001, 3}, {2500, 4}}) {
        SCOPED_TRACE(countdown);
        const std::size_t done = host.CountOf(ndis::RecordKind::QueryComplete);
        const ndis::RequestResult r = host.Query(a, OID_802_11_RSSI, 4, 10 * vm::kMillisecond);
        ASSERT_TRUE(r.pended);
        Usb(a)->request_countdown = countdown;
        const vm::Nanoseconds begin = machine.Now();
        machine.RunUntil([&] { return host.CountOf(ndis::RecordKind::QueryComplete) > done; },
                         10 * vm::kSecond);
        ASSERT_GT(host.CountOf(ndis::RecordKind::QueryComplete), done);
        // The first tick comes within a second, each further one a second later.
        const vm::Nanoseconds taken = machine.Now() - begin;
        EXPECT_GT(taken, (ticks - 1) * vm::kSecond);
        EXPECT_LE(taken, ticks * vm::kSecond + vm::kMillisecond);
    }
    host.Halt(a);
}

// A scan in progress is waited for four ticks; a counter at 0 stays there.
TEST_F(AirusbTest, TheScanWaitEndsAtItsFourthTick) {
    ndis::Adapter* a = Start();
    // A tick passes with no scan running first, which shows that the counter stays at 0 by itself
    // before the test sets it.
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(Usb(a)->core.scan_pending, 0);
    Usb(a)->core.scan_pending = 1;
    // The counter doubles as the pending flag: starting at 1 it climbs to 4 over three ticks, the
    // fourth clears it, and the fifth leaves it at 0.
    const std::vector<int> seen_after = {2, 3, 4, 0, 0};
    for (std::size_t tick = 0; tick < seen_after.size(); ++tick) {
        machine.RunFor(vm::kSecond);
        EXPECT_EQ(Usb(a)->core.scan_pending, seen_after[tick]) << tick;
    }
    host.Halt(a);
}

// A lost link is reported once the link-loss countdown has run out.
TEST_F(AirusbTest, TheLinkLossCountdownEndsInAMediaDisconnect) {
    ndis::Adapter* a = Start();
    // The first tick after a start reports a disconnect of its own. Letting it pass before the
    // baseline is taken keeps it out of the comparison below.
    machine.RunFor(2 * vm::kSecond);
    Usb(a)->core.media_disconnected = 0;
    Usb(a)->core.link_loss_countdown = 1;
    const std::size_t indications = host.CountOf(ndis::RecordKind::StatusIndication);
    machine.RunFor(3 * vm::kSecond);
    EXPECT_EQ(Usb(a)->core.media_disconnected, 1);
    // The countdown must return to -1, its idle value, so that later ticks do not report the same
    // loss again.
    EXPECT_EQ(Usb(a)->core.link_loss_countdown, -1);
    EXPECT_GT(host.CountOf(ndis::RecordKind::StatusIndication), indications);
    host.Halt(a);
}

// Shutdown disables the port without waiting for the adapter's answer: no time passes inside it.
// A link that came up while the medium was reported disconnected is reported connected once the
// connect countdown has run out.
TEST_F(AirusbTest, TheConnectCountdownEndsInAMediaConnect) {
    ndis::Adapter* a = Start();
    machine.RunFor(2 * vm::kSecond);
    Usb(a)->core.connect_countdown = 1;
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(Usb(a)->core.media_disconnected, 1u);
    machine.RunFor(vm::kSecond);
    EXPECT_EQ(Usb(a)->core.media_disconnected, 0u);
    EXPECT_EQ(Usb(a)->core.connect_countdown, -1);
    const auto status = host.RecordsOf(ndis::RecordKind::StatusIndication);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().status, NDIS_STATUS_MEDIA_CONNECT);
    Usb(a)->core.media_disconnected = 1;
    host.Halt(a);
}

TEST_F(AirusbTest, ShutdownClosesEveryPathWithoutFreeing) {
    ndis::Adapter* a = Start();
    const std::size_t before = model.usb().OutMessages().size();
    const vm::Nanoseconds begin = machine.Now();
    host.Shutdown(a);
    EXPECT_EQ(machine.Now(), begin);
    EXPECT_EQ(Usb(a)->core.access_gate, 0x3F);
    EXPECT_EQ(Usb(a)->core.link_state, 0);
    machine.RunFor(10 * vm::kMillisecond);
    const std::vector<std::string> sent = Described(model.usb().OutMessages());
    EXPECT_EQ(
        std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), "command 0002"),
        1);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// The adapter leaves at the k-th transfer of a start, a query, a set and a send: no crash, no
// leak, every send completed once, every request finished.
class UnplugAtEachTransfer : public AirusbTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnplugAtEachTransfer, LeavesNothingBehind) {
    model.usb().faults().unplug_at_transfer = static_cast<std::uint64_t>(GetParam());
    ndis::Adapter* a = Create();
    if (host.Initialize(a) != NDIS_STATUS_SUCCESS) {
        EXPECT_TRUE(NothingHeld()) << host.OutstandingAllocations() << " "
                                   << stack.OutstandingPool() << " " << stack.OutstandingIrps();
        return;
    }
    const ndis::RequestResult q = host.Query(a, OID_802_11_RSSI, 4, 3 * vm::kSecond);
    EXPECT_NE(q.status, NDIS_STATUS_PENDING);
    const ndis::RequestResult s =
        host.Set(a, OID_GEN_CURRENT_PACKET_FILTER, Le32(0x0B), 3 * vm::kSecond);
    EXPECT_NE(s.status, NDIS_STATUS_PENDING);
    Usb(a)->core.media_disconnected = 0;  // let the frame go to the pump
    ndis::SendTicket* t = host.Send(a, Frame());
    machine.RunFor(2 * vm::kSecond);
    if (!model.usb().Plugged()) host.PnPEvent(a, NdisDevicePnPEventSurpriseRemoved);
    host.Halt(a);
    EXPECT_TRUE(t->completed);
    EXPECT_TRUE(NothingHeld());
}

// Range leaves out its upper end, so the transfers tried are 1 to 89.
INSTANTIATE_TEST_SUITE_P(Steps, UnplugAtEachTransfer, ::testing::Range(1, 90));

}  // namespace
}  // namespace bench

namespace bench {
namespace {

// Without a network the first periodic tick reports the medium disconnected, once.
TEST_F(AirusbTest, TheFirstTickReportsADisconnectedMediumOnce) {
    ndis::Adapter* a = Start();
    // Other status indications may occur as well, so only those carrying the disconnect status are
    // counted.
    const auto disconnects = [&] {
        std::size_t n = 0;
        for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication))
            n += r.status == NDIS_STATUS_MEDIA_DISCONNECT ? 1 : 0;
        return n;
    };
    // Start itself must not report the disconnect; the report belongs to the first tick.
    EXPECT_EQ(disconnects(), 0u);
    // The extra millisecond carries the run safely past the first tick, wherever in the second it
    // falls.
    machine.RunFor(vm::kSecond + vm::kMillisecond);
    EXPECT_EQ(disconnects(), 1u);
    machine.RunFor(3 * vm::kSecond);
    EXPECT_EQ(disconnects(), 1u);
    host.Halt(a);
}

}  // namespace
}  // namespace bench
