// Private requests on airusb: those that reach the chip pend, and the same continuation as the
// standard requests' carries them through each answer to the completion timer, on the framework's
// road and on the applications' I/O control road alike.
#include <algorithm>
#include <functional>
#include <memory>

#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "platform/kernel/le_bytes.h"
#include "platform/ndis/ntddndis.h"
#include "sim/adapter/chip/mac.h"
#include "tests/fixtures/airusb_bench.h"

namespace bench {
namespace {

using namespace core;
using Bytes = std::vector<std::uint8_t>;

Bytes Le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes Le32(std::uint32_t v) {
    Bytes b(4);
    le::Write32(b, 0, v);
    return b;
}
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A memory transfer block: address, byte count, data.
Bytes Transfer(std::uint32_t address, std::uint16_t count, const Bytes& data) {
    return Join(Join(Le32(address), Le16(count)), data);
}
// A MIB item: id, result, data length, data.
Bytes Mib(std::uint32_t id, const Bytes& data) {
    return Join(Join(Join(Le32(id), Le32(0)), Le32(static_cast<std::uint32_t>(data.size()))), data);
}

struct PendingCase {
    const char* name;
    NDIS_OID oid;
    Bytes buffer;  // what the application sends; a set code travels on to the set handler
    NDIS_STATUS status;
    ULONG bytes;  // written or read
    std::function<void(const ndis::RequestResult&)> check = nullptr;
};

class AirusbPrivate : public AirusbTest {
  protected:
    std::vector<std::uint16_t> Config(std::uint16_t id) {
        const auto* words = model.chip().ConfigWords(id);
        return words != nullptr ? *words : std::vector<std::uint16_t>{};
    }
};

TEST_F(AirusbPrivate, RequestsThatReachTheChipPendAndFinishFromTheCompletionTimer) {
    ndis::Adapter* a = Start();
    const Bytes data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const std::vector<PendingCase> cases = {
        {"record read", OID_AIR_CONFIG_RECORD, Join({0, 0, 0x20, 0xFD}, Bytes(12)),
         NDIS_STATUS_SUCCESS, 12,
         [](const auto& r) {
             EXPECT_EQ(le::Get16(r.buffer, 0), 5);
             EXPECT_EQ(le::Get16(r.buffer, 2), 0xFD20);
         }},
        {"record longer than the buffer",
         OID_AIR_CONFIG_RECORD,
         {0, 0, 0x20, 0xFD, 0, 0, 0, 0},
         NDIS_STATUS_BUFFER_TOO_SHORT,
         0,
         [](const auto& r) { EXPECT_EQ(r.bytes_needed, 12u); }},
        {"unknown record", OID_AIR_CONFIG_RECORD, Join({0, 0, 0x34, 0xFE}, Bytes(4)),
         NDIS_STATUS_FAILURE, 0},
        {"answer for another record", OID_AIR_CONFIG_RECORD, Join({0, 0, 0x0B, 0xFD}, Bytes(12)),
         NDIS_STATUS_FAILURE, 0},
        {"record write",
         OID_AIR_SET_RECORD,
         {2, 0, 0x83, 0xFC, 0xF4, 0x01},
         NDIS_STATUS_SUCCESS,
         6,
         [&](const auto&) { EXPECT_EQ(Config(0xFC83), std::vector<std::uint16_t>{500}); }},
        {"record write the chip refuses",
         OID_AIR_SET_RECORD,
         {2, 0, 0x82, 0xFC, 1, 0},
         NDIS_STATUS_FAILURE,
         0},
        {"command",
         OID_AIR_CHIP_COMMAND,
         {0x11, 0, 0x00, 0xF1, 0, 0, 0, 0},
         NDIS_STATUS_SUCCESS,
         8,
         [](const auto& r) {
             EXPECT_EQ(r.buffer, (Bytes{0x11, 0, 0, 0, 0, 0, 0, 0}));
         }},
        {"command the chip does not know",
         OID_AIR_CHIP_COMMAND,
         {0x77, 0, 0, 0, 0, 0, 0, 0},
         NDIS_STATUS_FAILURE,
         0,
         [](const auto& r) { EXPECT_EQ(le::Get16(r.buffer, 0), 0x0277); }},  // its status
        {"memory write", OID_AIR_SET_MEMORY, Transfer(0x2000, 6, data), NDIS_STATUS_SUCCESS, 12,
         [&](const auto&) { EXPECT_EQ(model.chip().memory().Read16(0x2002), 0x4433); }},
        {"memory read", OID_AIR_GET_MEMORY, Transfer(0x2000, 6, Bytes(6)), NDIS_STATUS_SUCCESS, 12,
         [&](const auto& r) { EXPECT_EQ(Bytes(r.buffer.begin() + 6, r.buffer.end()), data); }},
        {"MIB set", OID_AIR_SET_MIB, Mib(0x02010102, {0xE8, 0x03}), NDIS_STATUS_SUCCESS, 14,
         [&](const auto&) { EXPECT_EQ(Config(0xFC83), std::vector<std::uint16_t>{1000}); }},
        {"MIB get of the channel", OID_AIR_GET_MIB, Mib(0x04050101, Bytes(1)), NDIS_STATUS_SUCCESS,
         13,
         [&](const auto& r) {
             std::vector<std::uint16_t> channel;
             model.chip().ReadRecord(0xFDC1, &channel);
             ASSERT_FALSE(channel.empty());
             EXPECT_EQ(le::Get32(r.buffer, 4), 0u);  // result: success
             EXPECT_EQ(r.buffer[12], channel[0]);
         }},
        {"current bssid", OID_AIR_CURRENT_BSSID, Bytes(6, 0xEE), NDIS_STATUS_SUCCESS, 6,
         [&](const auto& r) {
             const auto& bssid = model.chip().mac().Bssid();
             EXPECT_EQ(r.buffer, Bytes(bssid.begin(), bssid.end()));
         }},
    };
    model.chip().faults().record_wrong_id[0xFD0B] = 0xFD20;
    for (const PendingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t completions = host.CountOf(ndis::RecordKind::QueryComplete);
        const ndis::RequestResult r = host.Query(a, c.oid, c.buffer);
        EXPECT_TRUE(r.pended);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes_done, c.bytes);
        EXPECT_EQ(host.CountOf(ndis::RecordKind::QueryComplete), completions + 1);
        EXPECT_EQ(Usb(a)->core.query_pending, 0);
        EXPECT_EQ(Usb(a)->core.set_pending, 0);
        EXPECT_EQ(Usb(a)->request_done, 0);
        if (c.check) c.check(r);
    }
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// An application's request waits on its device until the completion timer has answered it.
TEST_F(AirusbPrivate, TheIoControlRoadWaitsForThePendedAnswer) {
    ndis::Adapter* a = Create();
    a->config.device_name = "airusb1";
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    auto device = machine.devices().Find("airusb1");
    ASSERT_NE(device, nullptr);
    std::unique_ptr<vm::DeviceFile> file = device->Open();
    auto request = std::make_shared<vm::IoRequest>(IOCTL_NDIS_QUERY_GLOBAL_STATS,
                                                   Le32(OID_AIR_CONFIG_RECORD), 16);
    request->output() = Join({0, 0, 0x20, 0xFD}, Bytes(12));
    file->Control(request);
    EXPECT_FALSE(request->completed());  // the record is on its way
    machine.RunUntil([&] { return request->completed(); }, vm::kSecond);
    ASSERT_TRUE(request->completed());
    EXPECT_EQ(request->error(), 0u);
    EXPECT_EQ(request->bytes(), 12u);
    EXPECT_EQ(le::Get16(request->output(), 2), 0xFD20);
    file.reset();
    host.Halt(a);
}

}  // namespace
}  // namespace bench

namespace bench {
namespace {

bool LastSentIsTheInitialiseCommand(sim::adapter::UsbAdapter& model) {
    const auto& sent = model.usb().OutMessages();
    // Type 0x0001, then code 0x0000 and its three parameters, all 0.
    return !sent.empty() && sent.back().size() >= 10 && le::Get16(sent.back(), 0) == 0x0001 &&
           std::all_of(sent.back().begin() + 2, sent.back().begin() + 10,
                       [](std::uint8_t b) { return b == 0; });
}

// Radio off answers the initialise command first and then stops the MAC port, which closes the
// bus; radio on reopens it and runs the whole bring-up, each step answered in a USB completion.
TEST_F(AirusbPrivate, RadioOffStopsThePortAfterTheInitialiseAndRadioOnBringsItBack) {
    ndis::Adapter* a = Start();
    ASSERT_EQ(model.chip().mac().state(), sim::adapter::Mac::State::kSearching);
    Usb(a)->core.media_disconnected = 0;  // as when associated: the switch reports the loss
    const std::size_t indications = host.CountOf(ndis::RecordKind::StatusIndication);
    ndis::RequestResult r = host.Query(a, OID_AIR_SET_RADIO, Le32(0), 5 * vm::kSecond);
    EXPECT_EQ(Usb(a)->core.media_disconnected, 1);
    EXPECT_GT(host.CountOf(ndis::RecordKind::StatusIndication), indications);
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(airusb::BusOf(Usb(a))->open, 0);
    EXPECT_TRUE(LastSentIsTheInitialiseCommand(model));
    EXPECT_EQ(model.chip().mac().state(), sim::adapter::Mac::State::kIdle);
    EXPECT_EQ(Usb(a)->core.link_state, 0u);

    r = host.Query(a, OID_AIR_SET_RADIO, Le32(1), 5 * vm::kSecond);
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(airusb::BusOf(Usb(a))->open, 1);
    EXPECT_EQ(model.chip().mac().state(), sim::adapter::Mac::State::kSearching);
    EXPECT_EQ(Usb(a)->core.link_state, 5u);
    EXPECT_EQ(host.Query(a, OID_802_11_RSSI, 4).status, NDIS_STATUS_SUCCESS);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// Radio off's initialise command and an application's chip command wait 1000 ms: unanswered,
// each is abandoned at the second periodic tick and fails as every abandoned request does.
TEST_F(AirusbPrivate, CommandsNeverAnsweredFailAtTheSecondTick) {
    ndis::Adapter* a = Start();
    const std::pair<NDIS_OID, Bytes> requests[] = {
        {OID_AIR_CHIP_COMMAND, {0x11, 0, 0x00, 0xF1, 0, 0, 0, 0}},
        {OID_AIR_SET_RADIO, Le32(0)},
    };
    for (const auto& [oid, buffer] : requests) {
        SCOPED_TRACE(testing::Message() << std::hex << oid);
        model.usb().faults().drop_responses = 1;
        const vm::Nanoseconds begin = machine.Now();
        const ndis::RequestResult r = host.Query(a, oid, buffer, 5 * vm::kSecond);
        EXPECT_TRUE(r.pended);
        EXPECT_EQ(r.status, NDIS_STATUS_DEVICE_FAILED);
        EXPECT_GT(machine.Now() - begin, vm::kSecond);
        EXPECT_LE(machine.Now() - begin, 2 * vm::kSecond + vm::kMillisecond);
    }
    host.Halt(a);
    EXPECT_TRUE(NothingHeld());
}

// A response cut short gives the application nothing of it, on the applications' road and as a
// protocol's set alike.
TEST_F(AirusbPrivate, AResponseCutShortFailsAndLeavesTheBuffer) {
    ndis::Adapter* a = Start();
    const Bytes command = {0x11, 0, 0x00, 0xF1, 0, 0, 0, 0};
    const Bytes memory = Transfer(0x2000, 6, Bytes(6, 0xEE));
    const struct {
        const char* name;
        NDIS_OID oid;
        Bytes buffer;
        bool as_set;
        std::uint32_t cut;  // bytes of the response message left
    } cases[] = {
        {"command", OID_AIR_CHIP_COMMAND, command, false, 6},
        {"command set", OID_AIR_CHIP_COMMAND, command, true, 6},
        {"memory read", OID_AIR_GET_MEMORY, memory, false, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine.RunFor(100 * vm::kMillisecond);  // the tallies an inquiry asks for come first
        model.usb().faults().in_length = c.cut;
        const ndis::RequestResult r =
            c.as_set ? host.Set(a, c.oid, c.buffer) : host.Query(a, c.oid, c.buffer);
        EXPECT_TRUE(r.pended);
        EXPECT_EQ(r.status, NDIS_STATUS_FAILURE);
        EXPECT_EQ(r.buffer, c.buffer);
    }
    host.Halt(a);
}

TEST_F(AirusbPrivate, AReconnectRunsTheWholeBringUpThroughItsCompletions) {
    ndis::Adapter* a = Start();
    const std::size_t before = model.usb().OutMessages().size();
    const ndis::RequestResult r = host.Query(a, OID_AIR_RECONNECT, Bytes(4));
    EXPECT_TRUE(r.pended);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    // Its last step enables the port again.
    const auto& sent = model.usb().OutMessages();
    ASSERT_GT(sent.size(), before);
    EXPECT_EQ(le::Get16(sent.back(), 0), 0x0001);
    EXPECT_EQ(le::Get16(sent.back(), 2) & 0xFF, 0x01);
    EXPECT_EQ(model.chip().mac().state(), sim::adapter::Mac::State::kSearching);
    EXPECT_EQ(Usb(a)->core.link_state, 5u);
    host.Halt(a);
}

}  // namespace
}  // namespace bench
