// The request tables run on both drivers through the framework host: the same answers, the same
// refusals and the same records in the chip, whether the chip answers at once (airpci) or in a
// later USB completion (airusb, where the request pends and the completion timer finishes it).
#include "tests/fixtures/either_driver.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "PCIDriver/chip_access.h"
#include "core/private/private_oids.h"
#include "core/requests/oids.h"
#include "sim/adapter/chip/mac.h"
#include "tests/fixtures/request_bytes.h"

namespace reqtest {
namespace {

using namespace core;

class RequestsOnBoth : public EitherDriverTest {};
VELOR_ON_BOTH_DRIVERS(RequestsOnBoth);

struct FixedAnswer {
    NDIS_OID oid;
    ULONG size;
    ULONG value;
    ULONG usb_value;  // what airusb answers
};

TEST_P(RequestsOnBoth, FixedAnswersKeepTheBufferRules) {
    SetNumber("NumAllocTxBufs", 3);
    SetNumber("PSMode", 1);
    StartAdapter();
    const FixedAnswer cases[] = {
        {OID_GEN_HARDWARE_STATUS, 4, 0, 0},
        {OID_GEN_MEDIA_IN_USE, 4, 0, 0},
        {OID_GEN_MAXIMUM_LOOKAHEAD, 4, 1500, 1500},
        {OID_GEN_MAXIMUM_FRAME_SIZE, 4, 1500, 1500},
        {OID_GEN_TRANSMIT_BUFFER_SPACE, 4, 8192, 8192},
        {OID_GEN_RECEIVE_BLOCK_SIZE, 4, 1514, 1514},
        {OID_GEN_MAXIMUM_TOTAL_SIZE, 4, 1514, 1514},
        {OID_GEN_DRIVER_VERSION, 2, 0x0400, 0x0501},
        {OID_GEN_MAC_OPTIONS, 4, 15, 15},
        {OID_GEN_MEDIA_CONNECT_STATUS, 4, 1, 1},
        {OID_GEN_MAXIMUM_SEND_PACKETS, 4, 3, 3},
        {OID_GEN_VENDOR_DRIVER_VERSION, 4, 0x00080002, 0x00080002},
        {OID_GEN_PHYSICAL_MEDIUM, 4, 1, 1},
        {OID_GEN_LINK_SPEED, 4, 110000, 110000},  // disconnected
        {OID_802_3_MAXIMUM_LIST_SIZE, 4, 32, 32},
        {OID_802_3_MAC_OPTIONS, 4, 0, 0},
        {OID_802_11_NETWORK_TYPE_IN_USE, 4, 1, 1},
        {OID_802_11_POWER_MODE, 4, 0, 0},
        {OID_802_11_INFRASTRUCTURE_MODE, 4, 1, 1},
    };
    for (const FixedAnswer& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.oid);
        for (ULONG length : {0u, c.size - 1}) {
            ndis::RequestResult r = Query(c.oid, length);
            EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT);
            EXPECT_EQ(r.bytes_done, 0u);
            EXPECT_EQ(r.bytes_needed, c.size);
            EXPECT_EQ(r.buffer, Bytes(length, 0));
        }
        ndis::RequestResult r = Query(c.oid, c.size + 8);
        ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(r.bytes_done, c.size);
        EXPECT_EQ(r.bytes_needed, c.size);
        Bytes expected = U32(Usb() ? c.usb_value : c.value);
        expected.resize(c.size);
        expected.resize(c.size + 8, 0);
        EXPECT_EQ(r.buffer, expected);
    }
}

// Answers read from the chip: airpci has them at once, airusb pends and the completion timer
// hands them over.
TEST_P(RequestsOnBoth, SignalAndBssidAreReadFromTheChip) {
    StartAdapter();
    ndis::RequestResult r = Query(OID_802_11_RSSI, 4);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.pended, Usb());
    const auto expected = static_cast<LONG>(static_cast<std::int16_t>(chip().mac().SignalDbm()));
    EXPECT_EQ(static_cast<LONG>(Get32(r.buffer, 0)), expected);
    EXPECT_EQ(ctx()->connection.last_rssi, expected);
    EXPECT_EQ(ctx()->query_pending, 0);

    ctx()->media_disconnected = 0;
    r = Query(OID_802_11_BSSID, 6);
    EXPECT_EQ(r.pended, Usb());
    EXPECT_EQ(r.bytes_done, 6u);
    const auto& bssid = chip().mac().Bssid();
    EXPECT_EQ(r.buffer, Bytes(bssid.begin(), bssid.end()));
    ctx()->media_disconnected = 1;
    // While disconnected there is no BSSID to tell.
    r = Query(OID_802_11_BSSID, 6);
    EXPECT_EQ(r.status, NDIS_STATUS_ADAPTER_NOT_READY);
    EXPECT_EQ(r.bytes_needed, 6u);
}

// The driver frame counters are 64-bit: airusb answers all of a counter into a buffer of 8 bytes
// or more and its low half into 4 to 7, airpci always its low half; the tallies stay 4 bytes.
TEST_P(RequestsOnBoth, FrameCountersAnswerAsWideAsTheBufferAllows) {
    StartAdapter();
    TrafficCounters& tx = ctx()->datapath.transmitted;
    TrafficCounters& rx = ctx()->datapath.received;
    tx.frames = 0x100000007ull;
    rx.frames = 0x200000008ull;
    for (ULONG n = 0; n < 3; ++n) {
        tx.class_bytes[n] = 0x300000100ull + n;
        tx.class_frames[n] = 0x400000110ull + n;
        rx.class_bytes[n] = 0x500000200ull + n;
        rx.class_frames[n] = 0x600000210ull + n;
    }
    ctx()->connection.tallies[8] = 5;
    struct Counter {
        NDIS_OID oid;
        ULONGLONG value;
        bool wide;  // a driver frame counter
    };
    std::vector<Counter> cases = {{OID_GEN_XMIT_OK, tx.frames, true},
                                  {OID_GEN_RCV_OK, rx.frames, true},
                                  {OID_GEN_XMIT_ERROR, 5, false}};
    for (ULONG n = 0; n < 12; ++n) {
        const TrafficCounters& t = n < 6 ? tx : rx;
        const ULONG cls = n % 6 / 2;
        cases.push_back(
            {0x00020201 + n, n % 2 == 0 ? t.class_bytes[cls] : t.class_frames[cls], true});
    }
    for (const Counter& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.oid);
        const bool wide = Usb() && c.wide;
        const Bytes low = U32(static_cast<ULONG>(c.value));
        const Bytes whole = Cat(low, U32(static_cast<ULONG>(c.value >> 32)));
        for (const ULONG length : {0u, 3u}) {
            const ndis::RequestResult r = Query(c.oid, length);
            EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT);
            EXPECT_EQ(r.bytes_done, 0u);
            EXPECT_EQ(r.bytes_needed, wide ? 8u : 4u);
        }
        for (const ULONG length : {4u, 7u}) {
            const ndis::RequestResult r = Query(c.oid, length);
            ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
            EXPECT_EQ(r.bytes_done, 4u);
            EXPECT_EQ(r.bytes_needed, 4u);
            EXPECT_EQ(Bytes(r.buffer.begin(), r.buffer.begin() + 4), low);
        }
        for (const ULONG length : {8u, 12u}) {
            const ndis::RequestResult r = Query(c.oid, length);
            ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
            EXPECT_EQ(r.bytes_done, wide ? 8u : 4u);
            EXPECT_EQ(r.bytes_needed, wide ? 8u : 4u);
            Bytes expected = wide ? whole : low;
            expected.resize(length, 0);
            EXPECT_EQ(r.buffer, expected);
        }
    }
}

// An SSID of `length` characters, each different from its neighbours.
std::string SsidOf(ULONG length) {
    std::string s;
    for (ULONG n = 0; n < length; ++n) s.push_back(static_cast<char>('a' + n % 26));
    return s;
}

// The SSID answer is 36 bytes at every SSID length up to the longest (32), whether the SSID was
// set by a protocol or configured, and nothing past them is touched.
TEST_P(RequestsOnBoth, SsidIsAnsweredWholeAtEveryLength) {
    const ULONG lengths[] = {0, 1, 28, 29, 32};
    const auto expect_answer = [&](const std::string& ssid) {
        SCOPED_TRACE(ssid.size());
        ndis::RequestResult r = Query(OID_802_11_SSID, 35);
        EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT);
        EXPECT_EQ(r.bytes_needed, 36u);
        r = host.Query(adapter, OID_802_11_SSID, Bytes(40, 0xEE));
        ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(r.bytes_done, 36u);
        EXPECT_EQ(r.bytes_needed, 36u);
        EXPECT_EQ(r.buffer, Cat(Ssid(ssid, static_cast<ULONG>(ssid.size())), Bytes(4, 0xEE)));
    };
    StartAdapter();
    for (const ULONG length : lengths) {
        const std::string ssid = SsidOf(length);
        ASSERT_EQ(Set(OID_802_11_SSID, Ssid(ssid, length)).status, NDIS_STATUS_SUCCESS);
        expect_answer(ssid);
    }
    for (const ULONG length : lengths) {
        host.Halt(adapter);
        SetString("SSID", SsidOf(length));
        StartAdapter();
        expect_answer(SsidOf(length));
    }
}

class SetsOnBoth : public EitherDriverTest {
  protected:
    void SetUp() override {
        EitherDriverTest::SetUp();
        StartAdapter();
    }
    void Run(const SetCase& c) {
        if (c.pci_only && Usb()) return;
        SCOPED_TRACE(c.name);
        ExpectSetAnswer(Set(c.oid, c.data), c);
        EXPECT_EQ(ctx()->set_pending, 0);
    }
    // A set that changes the chip: pending on airusb until the completion timer finishes it.
    void RunToChip(const SetCase& c) {
        SCOPED_TRACE(c.name);
        const std::size_t completions = host.CountOf(ndis::RecordKind::SetComplete);
        Run(c);
        EXPECT_EQ(host.CountOf(ndis::RecordKind::SetComplete), completions + (Usb() ? 1 : 0));
    }
};
VELOR_ON_BOTH_DRIVERS(SetsOnBoth);

// NDIS_802_11_KEY: length, index, key length, BSSID, 6 bytes to the counter, counter, material.
Bytes Key(ULONG index, const Bytes& bssid, const Bytes& material) {
    Bytes b = Cat(Cat(U32(32 + static_cast<ULONG>(material.size())), U32(index)),
                  U32(static_cast<ULONG>(material.size())));
    return Cat(Cat(Cat(b, bssid), Bytes(14, 0)), material);
}
// A WEP key as the chip's record holds it: byte pairs as words.
std::vector<std::uint16_t> KeyWords(const Bytes& key) {
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < key.size(); i += 2)
        words.push_back(
            static_cast<std::uint16_t>(key[i] | (i + 1 < key.size() ? key[i + 1] << 8 : 0)));
    return words;
}

TEST_P(SetsOnBoth, GeneralSetsCheckTheirInputBeforeChangingAnything) {
    const SetCase cases[] = {
        {"filter short", OID_GEN_CURRENT_PACKET_FILTER, Zeros(3), NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"filter long", OID_GEN_CURRENT_PACKET_FILTER, Zeros(5), NDIS_STATUS_INVALID_LENGTH, 4},
        {"filter SMT", OID_GEN_CURRENT_PACKET_FILTER, U32(0x40), NDIS_STATUS_INVALID_DATA, 4},
        {"filter group", OID_GEN_CURRENT_PACKET_FILTER, U32(0x100B), NDIS_STATUS_INVALID_DATA, 4},
        {"lookahead 1501", OID_GEN_CURRENT_LOOKAHEAD, U32(1501), NDIS_STATUS_INVALID_DATA, 4},
        {"lookahead empty", OID_GEN_CURRENT_LOOKAHEAD, {}, NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"multicast 33", OID_802_3_MULTICAST_LIST, Zeros(198), NDIS_STATUS_BUFFER_TOO_SHORT, 6},
        {"multicast odd", OID_802_3_MULTICAST_LIST, Zeros(7), NDIS_STATUS_BUFFER_TOO_SHORT, 6},
        {"address short", OID_802_3_CURRENT_ADDRESS, Zeros(5), NDIS_STATUS_BUFFER_TOO_SHORT, 6},
        {"power short", OID_PNP_SET_POWER, Zeros(3), NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"capabilities", OID_PNP_CAPABILITIES, Zeros(16), NDIS_STATUS_INVALID_OID, 0},
        {"machine name", OID_GEN_MACHINE_NAME, Zeros(16), NDIS_STATUS_INVALID_OID, 0, true},
        {"private", 0xFF7F0000, Zeros(16), NDIS_STATUS_INVALID_OID, 0},
    };
    ctx()->datapath.packet_filter = 0x0B;
    ctx()->datapath.lookahead = 256;
    ctx()->datapath.multicast_count = 1;
    const Bytes address = Query(OID_802_3_CURRENT_ADDRESS, 6).buffer;
    const std::vector<std::uint16_t> chip_address = ChipRecord(0xFC01);
    for (const SetCase& c : cases) Run(c);
    EXPECT_EQ(ctx()->datapath.packet_filter, 0x0Bu);
    EXPECT_EQ(ctx()->datapath.lookahead, 256u);
    EXPECT_EQ(ctx()->datapath.multicast_count, 1u);
    EXPECT_EQ(Query(OID_802_3_CURRENT_ADDRESS, 6).buffer, address);
    EXPECT_EQ(ChipRecord(0xFC01), chip_address);
}

TEST_P(SetsOnBoth, GeneralSetsStoreTheirValueAndTheChipSeesWhatConcernsIt) {
    RunToChip({"filter", OID_GEN_CURRENT_PACKET_FILTER, U32(0x2B), NDIS_STATUS_SUCCESS, 4});
    EXPECT_EQ(Get32(Query(OID_GEN_CURRENT_PACKET_FILTER, 4).buffer, 0), 0x2Bu);
    EXPECT_EQ(ChipRecord(0xFC85), (std::vector<std::uint16_t>{1}));  // promiscuous
    RunToChip({"filter", OID_GEN_CURRENT_PACKET_FILTER, U32(0x0B), NDIS_STATUS_SUCCESS, 4});
    EXPECT_EQ(ChipRecord(0xFC85), (std::vector<std::uint16_t>{0}));

    Run({"lookahead", OID_GEN_CURRENT_LOOKAHEAD, U32(1500), NDIS_STATUS_SUCCESS, 4});
    EXPECT_EQ(Get32(Query(OID_GEN_CURRENT_LOOKAHEAD, 4).buffer, 0), 1500u);

    const Bytes groups = {0x01, 0x00, 0x5E, 0, 0, 1, 0x01, 0x00, 0x5E, 0, 0, 2};
    Run({"multicast", OID_802_3_MULTICAST_LIST, groups, NDIS_STATUS_SUCCESS, 12});
    EXPECT_EQ(Query(OID_802_3_MULTICAST_LIST, 192).buffer, Cat(groups, Zeros(180)));
    Run({"multicast none", OID_802_3_MULTICAST_LIST, {}, NDIS_STATUS_SUCCESS, 0});
    EXPECT_EQ(Query(OID_802_3_MULTICAST_LIST, 6).bytes_done, 0u);

    const Bytes address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    RunToChip({"address", OID_802_3_CURRENT_ADDRESS, address, NDIS_STATUS_SUCCESS, 6});
    EXPECT_EQ(Query(OID_802_3_CURRENT_ADDRESS, 6).buffer, address);
    EXPECT_EQ(ChipRecord(0xFC01), (std::vector<std::uint16_t>{0x1102, 0x3322, 0x5544}));
    EXPECT_EQ(Bytes(ctx()->params.network_address, ctx()->params.network_address + 6), address);
}

// A scan record the chip refuses starts no scan: the set fails and the next scan writes the record
// again instead of answering from a scan that never began.
TEST_P(SetsOnBoth, AScanTheChipRefusesIsWrittenAgainByTheNextScan) {
    chip().faults().record_write_refused[0xFCE5] = true;
    RunToChip({"scan refused", OID_802_11_BSSID_LIST_SCAN, {}, NDIS_STATUS_FAILURE, 0});
    EXPECT_EQ(ctx()->scan_pending, 0);
    EXPECT_TRUE(ChipRecord(0xFCE5).empty());
    chip().faults().record_write_refused.clear();
    RunToChip({"scan", OID_802_11_BSSID_LIST_SCAN, {}, NDIS_STATUS_SUCCESS, 0});
    EXPECT_FALSE(ChipRecord(0xFCE5).empty());
}

TEST_P(SetsOnBoth, Sets80211CheckTheirInput) {
    const SetCase cases[] = {
        {"ssid short", OID_802_11_SSID, Zeros(3), NDIS_STATUS_BUFFER_TOO_SHORT, 3},
        {"ssid 33", OID_802_11_SSID, Ssid("", 33), NDIS_STATUS_INVALID_DATA, 36},
        {"ssid past buffer", OID_802_11_SSID, Cat(U32(9), Text("velor")),
         NDIS_STATUS_BUFFER_TOO_SHORT, 13},
        {"infrastructure 2", OID_802_11_INFRASTRUCTURE_MODE, U32(2), NDIS_STATUS_INVALID_DATA, 4},
        {"infrastructure short", OID_802_11_INFRASTRUCTURE_MODE, Zeros(3),
         NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"add wep short", OID_802_11_ADD_WEP, Zeros(11), NDIS_STATUS_BUFFER_TOO_SHORT, 12},
        {"add wep length 7", OID_802_11_ADD_WEP, AddWep(0, 7, Zeros(7)), NDIS_STATUS_INVALID_DATA,
         12},
        {"add wep material cut", OID_802_11_ADD_WEP, AddWep(0, 13, Zeros(12)),
         NDIS_STATUS_BUFFER_TOO_SHORT, 25},
        {"add wep length field", OID_802_11_ADD_WEP, AddWep(0, 5, Zeros(5), 16),
         NDIS_STATUS_INVALID_DATA, 17},
        {"add wep index 4", OID_802_11_ADD_WEP, AddWep(4, 5, Zeros(5)), NDIS_STATUS_INVALID_DATA,
         17},
        {"add wep not hex", OID_802_11_ADD_WEP, AddWep(1, 10, Text("01234G6789")),
         NDIS_STATUS_INVALID_DATA, 22},
        {"remove wep short", OID_802_11_REMOVE_WEP, Zeros(3), NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"remove wep 4", OID_802_11_REMOVE_WEP, U32(0x80000004), NDIS_STATUS_INVALID_DATA, 4},
        {"auth 6", OID_802_11_AUTHENTICATION_MODE, U32(6), NDIS_STATUS_INVALID_DATA, 4},
        {"auth short", OID_802_11_AUTHENTICATION_MODE, {}, NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"wep status AES", OID_802_11_WEP_STATUS, U32(6), NDIS_STATUS_NOT_SUPPORTED, 4},
        {"wep status 2", OID_802_11_WEP_STATUS, U32(2), NDIS_STATUS_INVALID_DATA, 4},
        {"reload 1", OID_802_11_RELOAD_DEFAULTS, U32(1), NDIS_STATUS_INVALID_DATA, 4},
        {"assoc info", OID_802_11_ASSOCIATION_INFORMATION, Zeros(168), NDIS_STATUS_INVALID_DATA, 4},
        {"assoc info short", OID_802_11_ASSOCIATION_INFORMATION, Zeros(3),
         NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"test short", OID_802_11_TEST, Zeros(27), NDIS_STATUS_BUFFER_TOO_SHORT, 28},
        {"test type 3", OID_802_11_TEST, Cat(Cat(U32(28), U32(3)), Zeros(20)),
         NDIS_STATUS_INVALID_DATA, 28},
        {"type in use 2", OID_802_11_NETWORK_TYPE_IN_USE, U32(2), NDIS_STATUS_INVALID_DATA, 4},
        {"configuration short", OID_802_11_CONFIGURATION, Zeros(31), NDIS_STATUS_BUFFER_TOO_SHORT,
         32},
        {"beacon 99", OID_802_11_CONFIGURATION, Configuration(99, 0, 2437000),
         NDIS_STATUS_INVALID_DATA, 32},
        {"beacon 1001", OID_802_11_CONFIGURATION, Configuration(1001, 0, 2437000),
         NDIS_STATUS_INVALID_DATA, 32},
        {"atim 65536", OID_802_11_CONFIGURATION, Configuration(100, 65536, 2437000),
         NDIS_STATUS_INVALID_DATA, 32},
        {"no channel", OID_802_11_CONFIGURATION, Configuration(100, 0, 2438000),
         NDIS_STATUS_INVALID_DATA, 32},
        {"power mode short", OID_802_11_POWER_MODE, Zeros(2), NDIS_STATUS_BUFFER_TOO_SHORT, 4},
        {"bssid", OID_802_11_BSSID, Zeros(6), NDIS_STATUS_NOT_SUPPORTED, 0},
    };
    AdapterContext* a = ctx();
    const UCHAR slot1[4] = {9, 9, 9, 9};
    std::memcpy(a->connection.key_slots[1], slot1, 4);
    const auto beacon = a->params.BeaconPeriod;
    for (const SetCase& c : cases) Run(c);
    EXPECT_EQ(a->connection.key_slots[1][0], 9);  // the refused hex key left its slot alone
    EXPECT_EQ(a->params.BeaconPeriod, beacon);
    EXPECT_EQ(a->params.NetworkType, 1);
}

// A change of infrastructure mode forgets the driver's keys, completes what waits to be sent,
// reports the link gone and brings the adapter up again in the new mode; the same mode again
// forgets the keys and brings nothing up.
TEST_P(SetsOnBoth, InfrastructureModeChangeBringsTheAdapterUpInTheNewMode) {
    AdapterContext* a = ctx();
    a->crypto.key_slots[2].key.KeyLength = 13;
    a->crypto.key_slots[kKeySlotCount - 1].key.KeyLength = 32;  // the pairwise slot
    const auto slots_forgotten = [&] {
        for (const auto& slot : a->crypto.key_slots) EXPECT_EQ(slot.key.KeyLength, 0u);
    };
    const std::size_t initialises = chip().CommandsWritten(0x0000);
    Run({"same mode", OID_802_11_INFRASTRUCTURE_MODE, U32(1), NDIS_STATUS_SUCCESS, 4});
    slots_forgotten();
    EXPECT_EQ(chip().CommandsWritten(0x0000), initialises);  // nothing brought up
    EXPECT_EQ(ChipRecord(0xFC00), (std::vector<std::uint16_t>{1}));

    a->crypto.key_slots[2].key.KeyLength = 13;
    a->media_disconnected = 0;  // as when associated
    const std::size_t disconnects = host.CountOf(ndis::RecordKind::StatusIndication);
    RunToChip({"ad hoc", OID_802_11_INFRASTRUCTURE_MODE, U32(0), NDIS_STATUS_SUCCESS, 4});
    slots_forgotten();
    EXPECT_EQ(a->params.NetworkType, 0);
    EXPECT_EQ(a->params.port_type, 0u);
    EXPECT_EQ(a->media_disconnected, 1);
    const auto indications = host.RecordsOf(ndis::RecordKind::StatusIndication);
    ASSERT_GT(indications.size(), disconnects);
    EXPECT_EQ(indications[disconnects].status, NDIS_STATUS_MEDIA_DISCONNECT);
    // Brought up again as an ad hoc station: the chip's port type is 0 and its MAC runs.
    EXPECT_GT(chip().CommandsWritten(0x0000), initialises);
    EXPECT_EQ(ChipRecord(0xFC00), (std::vector<std::uint16_t>{0}));
    EXPECT_NE(chip().mac().state(), sim::adapter::Mac::State::kIdle);
}

// Disassociating turns WEP off in the chip, forgets the transmit key's validity, disables the port
// and reports the link gone; without a link there is nothing to leave.
TEST_P(SetsOnBoth, DisassociateLeavesTheNetworkAndTurnsWepOff) {
    AdapterContext* a = ctx();
    const Bytes key = {0x41, 0x42, 0x43, 0x44, 0x45};
    RunToChip({"key", OID_802_11_ADD_WEP, AddWep(0x80000000, 5, key), NDIS_STATUS_SUCCESS, 17});
    RunToChip({"wep on", OID_802_11_WEP_STATUS, U32(0), NDIS_STATUS_SUCCESS, 4});
    ASSERT_EQ(ChipRecord(0xFC28)[0] & 1, 1);
    ASSERT_EQ(a->connection.key_slots[0][kKeySlotValidByte], 1);
    ASSERT_EQ(chip().WriteRecord(0xFCB6, {0xF}), 0);  // every key present, as the chip knows it
    a->media_disconnected = 0;                        // as when associated
    a->access_gate = static_cast<USHORT>(a->access_gate & ~kGateDataPath);
    const std::size_t indications = host.CountOf(ndis::RecordKind::StatusIndication);
    RunToChip({"disassociate", OID_802_11_DISASSOCIATE, {}, NDIS_STATUS_SUCCESS, 0});
    EXPECT_EQ(a->params.WepReq, 0);
    EXPECT_EQ(a->params.exclude_unencrypted, 0);
    EXPECT_EQ(a->link_state, 8u);
    EXPECT_EQ(a->access_gate & kGateDataPath, kGateDataPath);
    EXPECT_EQ(a->connection.key_slots[0][kKeySlotValidByte], 0);
    EXPECT_EQ(ChipRecord(0xFC28)[0] & 1, 0);  // WEP off in the chip
    // The chip is told which keys are left: the transmit key is not.
    std::uint16_t present = 0;
    for (int n = 0; n < 4; ++n)
        if (a->connection.key_slots[n][kKeySlotValidByte] != 0)
            present = static_cast<std::uint16_t>(present | 1u << n);
    EXPECT_EQ(present & 1, 0);
    EXPECT_EQ(ChipRecord(0xFCB6), (std::vector<std::uint16_t>{present}));
    EXPECT_FALSE(chip().mac().enabled());
    EXPECT_EQ(a->media_disconnected, 1);
    const auto after = host.RecordsOf(ndis::RecordKind::StatusIndication);
    ASSERT_EQ(after.size(), indications + 1);
    EXPECT_EQ(after.back().status, NDIS_STATUS_MEDIA_DISCONNECT);

    RunToChip({"again", OID_802_11_DISASSOCIATE, {}, NDIS_STATUS_ADAPTER_NOT_READY, 0});
    EXPECT_EQ(host.CountOf(ndis::RecordKind::StatusIndication), indications + 1);
}

// Reloading the defaults derives the keys afresh from the configured ones and writes all of them,
// the transmit key and the WEP flags to the chip again.
TEST_P(RequestsOnBoth, ReloadDefaultsWritesTheConfiguredKeysAgain) {
    Bytes configured;
    std::string text;
    for (int n = 0; n < 20; ++n) {
        configured.push_back(static_cast<std::uint8_t>(0x11 * (n % 15 + 1)));
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", configured.back());
        text += hex;
    }
    SetString("DefaultKeys", text);
    StartAdapter();
    const auto configured_key = [&](int slot) {
        return Bytes(configured.begin() + 5 * slot, configured.begin() + 5 * slot + 5);
    };
    const Bytes other = {0x61, 0x62, 0x63, 0x64, 0x65};
    ASSERT_EQ(Set(OID_802_11_ADD_WEP, AddWep(0x80000002, 5, other)).status, NDIS_STATUS_SUCCESS);
    ASSERT_NE(chip().ConfigWords(0xFC26), nullptr);
    ASSERT_EQ(*chip().ConfigWords(0xFC26), KeyWords(other));
    // The chip forgets the transmit key and key 0, as after a reset of its configuration.
    ASSERT_EQ(chip().WriteRecord(0xFC24, KeyWords(Bytes(5, 0))), 0);
    ASSERT_EQ(chip().WriteRecord(0xFC23, {0}), 0);
    const ndis::RequestResult r = Set(OID_802_11_RELOAD_DEFAULTS, U32(0));
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytes_done, 4u);
    EXPECT_EQ(r.pended, Usb());
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_NE(chip().ConfigWords(static_cast<std::uint16_t>(0xFC24 + slot)), nullptr);
        EXPECT_EQ(*chip().ConfigWords(static_cast<std::uint16_t>(0xFC24 + slot)),
                  KeyWords(configured_key(slot)));
    }
    EXPECT_EQ(ChipRecord(0xFC23), (std::vector<std::uint16_t>{2}));  // transmit key 2 still
    EXPECT_EQ(ctx()->connection.keys_prepared, 1);
}

// A WPA key request that carries a WEP group key writes the chip's key records: on airusb it
// runs as a pending sequence of record writes finished from the completion timer.
TEST_P(SetsOnBoth, WepGroupKeyOfAKeyRequestReachesTheChipAndLeavesWithIt) {
    const Bytes key = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                       0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C};
    RunToChip(
        {"add", OID_802_11_ADD_KEY, Key(0x80000001, Bytes(6, 0xFF), key), NDIS_STATUS_SUCCESS, 45});
    EXPECT_EQ(ctx()->crypto.key_slots[1].key.KeyLength, 13u);
    EXPECT_EQ(ctx()->connection.key_slots[1][kKeySlotValidByte], 1);
    EXPECT_EQ(ChipRecord(0xFC23), (std::vector<std::uint16_t>{1}));  // transmit key 1
    ASSERT_NE(chip().ConfigWords(0xFC25), nullptr);  // keys are write-only on the air side
    EXPECT_EQ(*chip().ConfigWords(0xFC25), KeyWords(key));

    RunToChip({"remove", OID_802_11_REMOVE_KEY, Cat(U32(16), U32(1)), NDIS_STATUS_SUCCESS, 4});
    EXPECT_EQ(ctx()->crypto.key_slots[1].key.KeyLength, 0u);
    EXPECT_EQ(ctx()->connection.key_slots[1][kKeySlotValidByte], 0);
    const std::vector<std::uint16_t> presence = ChipRecord(0xFCB6);
    ASSERT_EQ(presence.size(), 1u);
    EXPECT_EQ(presence[0] & 0x2, 0);  // key 1 no longer present
}

// Private requests of several chip operations, sent as applications send them (a query; set codes
// go on to the set handler): airpci runs them straight through, airusb from one completion to the
// next, and both end with the same answer and the same chip.
struct PrivateCase {
    const char* name;
    NDIS_OID oid;
    Bytes buffer;
    NDIS_STATUS status;
    ULONG bytes;  // written or read on success, needed otherwise
    bool reaches_chip;
    std::function<void(const ndis::RequestResult&)> check = nullptr;
    bool as_set = false;  // sent by a protocol as a set rather than by an application
};

class PrivateRequestsOnBoth : public EitherDriverTest {
  protected:
    void SetUp() override {
        usb_options.chip.production_location = Location();
        EitherDriverTest::SetUp();
        StartAdapter();
    }
    // The far area: the driver has to follow the location record to find it.
    virtual std::uint16_t Location() const { return 2; }

    void Run(const std::vector<PrivateCase>& cases) {
        for (const PrivateCase& c : cases) {
            SCOPED_TRACE(c.name);
            // A stop that finds the read in flight is carried on by the next periodic tick.
            const ndis::RequestResult r =
                c.as_set ? host.Set(adapter, c.oid, c.buffer, 3 * vm::kSecond)
                         : host.Query(adapter, c.oid, c.buffer, 3 * vm::kSecond);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.bytes_done, c.status == NDIS_STATUS_SUCCESS ? c.bytes : 0u);
            EXPECT_EQ(r.bytes_needed, c.bytes);
            EXPECT_EQ(r.pended, Usb() && c.reaches_chip);
            EXPECT_EQ(ctx()->query_pending, 0);
            EXPECT_EQ(ctx()->set_pending, 0);
            if (c.check) c.check(r);
        }
    }
    // A send left waiting in the queue: airpci finds no transmit buffer free for it, airusb's one
    // bulk write is still out with the frame sent before it.
    ndis::SendTicket* QueueASend(const Bytes& frame) {
        if (Usb()) {
            host.Send(adapter, {frame});
            return host.Send(adapter, {frame});
        }
        airpci::BusContext* bus = airpci::BusOf(ctx());
        std::vector<airpci::TxNode*> held;
        while (airpci::TxNode* n = airpci::TakeTxBuffer(bus)) held.push_back(n);
        ndis::SendTicket* waiting = host.Send(adapter, {frame});
        for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(bus, n);
        return waiting;
    }
    // The command block as the chip's registers hold it after the command: status, responses.
    Bytes CommandAnswer() {
        Bytes block;
        for (const std::uint16_t word :
             {chip().Status(), chip().Response(0), chip().Response(1), chip().Response(2)})
            block.insert(block.end(),
                         {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)});
        return block;
    }
    Bytes ProductionArea(std::size_t n) {
        const auto& area = chip().nonvolatile().production_data;
        return Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n));
    }
};
VELOR_ON_BOTH_DRIVERS(PrivateRequestsOnBoth);

// A memory transfer block: address, byte count, data.
Bytes Transfer(ULONG address, std::uint16_t count, const Bytes& data) {
    return Cat(Cat(U32(address),
                   {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)}),
               data);
}

TEST_P(PrivateRequestsOnBoth, SetsOfSeveralChipOperationsRunToTheirEnd) {
    using core::OID_AIR_FLASH_WRITE;
    using State = sim::adapter::Mac::State;
    const Bytes production = {0xA1, 0xA2, 0xA3, 0xA4};
    Run({
        {"rate 11",
         OID_AIR_RATE,
         {11, 0},
         NDIS_STATUS_SUCCESS,
         2,
         true,
         [&](const auto&) {
             EXPECT_EQ(ChipRecord(0xFC84), (std::vector<std::uint16_t>{4}));
             EXPECT_EQ(ChipRecord(0xFCB4), (std::vector<std::uint16_t>{4}));
             EXPECT_EQ(chip().mac().state(), State::kSearching);  // the port enabled again
         }},
        {"rate mask",
         OID_AIR_SET_RATE_MASK,
         {2, 0},
         NDIS_STATUS_SUCCESS,
         2,
         true,
         [&](const auto&) {
             EXPECT_EQ(ChipRecord(0xFCB4), (std::vector<std::uint16_t>{2}));
             EXPECT_EQ(ctx()->params.TxRate, 2u);
             EXPECT_EQ(chip().mac().state(), State::kSearching);
         }},
        {"rate mask the chip refuses",
         OID_AIR_SET_RATE_MASK,
         {0x20, 0},
         NDIS_STATUS_FAILURE,
         2,
         true,
         [&](const auto&) { EXPECT_EQ(chip().mac().state(), State::kIdle); }},
        {"channel",
         OID_AIR_SET_CHANNEL,
         {3},
         NDIS_STATUS_SUCCESS,
         1,
         false,
         [&](const auto&) { EXPECT_EQ(ctx()->params.DSChannel, 3u); }},
        {"frequency", OID_AIR_SET_FREQUENCY, U32(2437000), NDIS_STATUS_SUCCESS, 4, false,
         [&](const auto&) { EXPECT_EQ(ctx()->params.DSChannel, 6u); }},
        {"frequency between channels", OID_AIR_SET_FREQUENCY, U32(2437001),
         NDIS_STATUS_INVALID_DATA, 4, false},
        {"production data write", OID_AIR_SET_PRODUCTION_DATA, production, NDIS_STATUS_SUCCESS, 4,
         true, [&](const auto&) { EXPECT_EQ(ProductionArea(4), production); }},
        {"production data read", OID_AIR_GET_PRODUCTION_DATA, Bytes(10), NDIS_STATUS_SUCCESS, 10,
         true, [&](const auto& r) { EXPECT_EQ(r.buffer, ProductionArea(10)); }},
        {"production data read, at most the area", OID_AIR_PRODUCTION_DATA, Bytes(1100, 0xEE),
         NDIS_STATUS_SUCCESS, 1024, true,
         [&](const auto& r) {
             EXPECT_EQ(Bytes(r.buffer.begin(), r.buffer.begin() + 1024), ProductionArea(1024));
             EXPECT_EQ(r.buffer[1024], 0xEE);
         }},
        {"flash", OID_AIR_FLASH_WRITE, Transfer(0x40000, 5, {9, 8, 7, 6, 5}), NDIS_STATUS_SUCCESS,
         11, true,
         [&](const auto&) {
             const auto& flash = chip().nonvolatile().flash;
             EXPECT_EQ(Bytes(flash.begin() + 0x40000, flash.begin() + 0x40006),
                       (Bytes{9, 8, 7, 6, 5, 0xFF}));
         }},
        {"flash past its end", OID_AIR_FLASH_WRITE, Transfer(0x7FFFF, 2, {1, 2}),
         NDIS_STATUS_FAILURE, 8, true},
    });
    // The chip answers the location record's read with another record, then with an empty one:
    // no area is known.
    chip().faults().record_wrong_id[0xFD04] = 0xFD20;
    Run({
        {"production data write, location unread",
         OID_AIR_SET_PRODUCTION_DATA,
         {1, 2},
         NDIS_STATUS_FAILURE,
         2,
         true,
         [&](const auto&) { EXPECT_EQ(ProductionArea(4), production); }},
        {"production data read, location unread", OID_AIR_GET_PRODUCTION_DATA, Bytes(10),
         NDIS_STATUS_FAILURE, 10, true},
    });
    chip().faults().record_wrong_id.clear();
    chip().faults().record_zero_length[0xFD04] = true;
    Run({
        {"production data read, location empty", OID_AIR_GET_PRODUCTION_DATA, Bytes(10),
         NDIS_STATUS_FAILURE, 10, true},
    });
}

// Chip commands return the status and responses in their block on both roads, also when the
// command fails; the mirrors of the 802.11 key sets run their whole sequences; records and memory
// as long as the transfers allow reach the chip whole.
TEST_P(PrivateRequestsOnBoth, CommandsRecordsAndMemoryAtTheirLimits) {
    const Bytes unknown = {0x77, 0, 1, 2, 3, 4, 5, 6};  // parameters the answer replaces
    const Bytes inquire = {0x11, 0, 0x00, 0xF1, 0, 0, 0, 0};
    const Bytes key = {0x51, 0x52, 0x53, 0x54, 0x55};
    Bytes record = {251, 0, 0x83, 0xFC};  // a whole host record buffer: 504 bytes
    record.resize(504, 0);
    Bytes memory(2364);  // a whole USB memory message
    for (std::size_t n = 0; n < memory.size(); ++n) memory[n] = static_cast<std::uint8_t>(n * 7);
    Run({
        {"command the chip does not know", OID_AIR_CHIP_COMMAND, unknown, NDIS_STATUS_FAILURE, 8,
         true, [&](const auto& r) { EXPECT_EQ(r.buffer, CommandAnswer()); }},
        {"command set the chip does not know", OID_AIR_CHIP_COMMAND, unknown, NDIS_STATUS_FAILURE,
         8, true, [&](const auto& r) { EXPECT_EQ(r.buffer, CommandAnswer()); }, true},
        {"command set", OID_AIR_CHIP_COMMAND, inquire, NDIS_STATUS_SUCCESS, 8, true,
         [&](const auto& r) { EXPECT_EQ(r.buffer, CommandAnswer()); }, true},
        {"command set of 9 bytes", OID_AIR_CHIP_COMMAND, Cat(inquire, {0}),
         NDIS_STATUS_BUFFER_TOO_SHORT, 8, false, nullptr, true},
        {"record image of a whole host buffer", OID_AIR_SET_RECORD, record, NDIS_STATUS_FAILURE,
         504, true},
        {"WEP key through its mirror", 0xFF030113, AddWep(0x80000001, 5, key), NDIS_STATUS_SUCCESS,
         17, true,
         [&](const auto&) {
             EXPECT_EQ(ChipRecord(0xFC23), (std::vector<std::uint16_t>{1}));  // transmit key 1
             ASSERT_NE(chip().ConfigWords(0xFC25), nullptr);
             EXPECT_EQ(*chip().ConfigWords(0xFC25), KeyWords(key));
         }},
        {"WEP key removed through its mirror", 0xFF030114, U32(1), NDIS_STATUS_SUCCESS, 4, true,
         [&](const auto&) {
             const std::vector<std::uint16_t> presence = ChipRecord(0xFCB6);
             ASSERT_EQ(presence.size(), 1u);
             EXPECT_EQ(presence[0] & 0x2, 0);
         }},
        {"aux port on", OID_AIR_AUX_PORT_ON, {}, NDIS_STATUS_SUCCESS, 0, false},
        {"memory write of one message", OID_AIR_SET_MEMORY, Transfer(0x2000, 2362, memory),
         NDIS_STATUS_SUCCESS, 2368, true},
        {"memory read of one message", OID_AIR_GET_MEMORY, Transfer(0x2000, 2364, Bytes(2364)),
         NDIS_STATUS_SUCCESS, 2370, true,
         [&](const auto& r) {
             ASSERT_EQ(r.buffer.size(), 2370u);
             EXPECT_EQ(Bytes(r.buffer.begin() + 6, r.buffer.begin() + 2368),
                       Bytes(memory.begin(), memory.begin() + 2362));
         }},
        {"aux port off", OID_AIR_AUX_PORT_OFF, {}, NDIS_STATUS_SUCCESS, 0, false},
    });
}

// Radio off completes what waits to be sent, sending nothing more, and answers the initialise
// command's failure although the port is stopped all the same.
TEST_P(PrivateRequestsOnBoth, RadioOffCompletesQueuedSendsAndAnswersAFailedInitialise) {
    AdapterContext* a = ctx();
    a->media_disconnected = 0;  // as when associated: the data path open
    a->access_gate = static_cast<USHORT>(a->access_gate & ~kGateDataPath);
    Bytes frame(60, 0);
    frame[0] = 0x02;
    frame[12] = 0x08;  // IPv4
    ndis::SendTicket* waiting = QueueASend(frame);
    ASSERT_FALSE(waiting->completed);
    const ULONGLONG sent = a->datapath.transmitted.frames;
    const ULONG discarded = a->datapath.sends_discarded;
    chip().faults().fail_code = 0x0000;  // the initialise command, once
    chip().faults().fail_count = 1;
    Run({
        {"radio off", OID_AIR_SET_RADIO, U32(0), NDIS_STATUS_FAILURE, 4, true,
         [&](const auto&) {
             EXPECT_TRUE(waiting->completed);
             EXPECT_EQ(waiting->status, NDIS_STATUS_SUCCESS);
             EXPECT_EQ(a->datapath.sends_discarded, discarded + 1);
             EXPECT_EQ(a->datapath.transmitted.frames, sent);
             EXPECT_EQ(a->access_gate, kGateAll);  // the port stopped
             EXPECT_EQ(a->link_state, kLinkNotStarted);
             EXPECT_EQ(a->params.EnableRadio, 0u);
         }},
        {"radio on", OID_AIR_SET_RADIO, U32(1), NDIS_STATUS_SUCCESS, 4, true,
         [&](const auto&) {
             EXPECT_EQ(chip().mac().state(), sim::adapter::Mac::State::kSearching);
         }},
    });
}

// A location the drivers do not know: nothing is written, and the read answers the location
// record itself (an area without items).
class UnknownProductionAreaOnBoth : public PrivateRequestsOnBoth {
  protected:
    std::uint16_t Location() const override { return 3; }
};
VELOR_ON_BOTH_DRIVERS(UnknownProductionAreaOnBoth);

TEST_P(UnknownProductionAreaOnBoth, WritesNothingAndReadsTheLocationRecord) {
    const Bytes before = ProductionArea(4);
    Run({
        {"write",
         OID_AIR_SET_PRODUCTION_DATA,
         {1, 2, 3, 4},
         NDIS_STATUS_SUCCESS,
         4,
         true,
         [&](const auto&) { EXPECT_EQ(ProductionArea(4), before); }},
        {"read", OID_AIR_GET_PRODUCTION_DATA, Bytes(12, 0xEE), NDIS_STATUS_SUCCESS, 12, true,
         [](const auto& r) {
             EXPECT_EQ(r.buffer, (Bytes{4, 0, 0x04, 0xFD, 0, 2, 0, 0, 3, 0, 0, 0}));
         }},
    });
}

// A packet without any buffer is built as nothing at all and completed with success; the frame
// behind it still goes out.
TEST_P(RequestsOnBoth, APacketWithoutBuffersCompletesWithSuccessAndTheNextFrameGoes) {
    StartAdapter();
    // As when associated: the media connected and the data path open.
    ctx()->media_disconnected = 0;
    const USHORT gate = ctx()->access_gate;
    ctx()->access_gate = static_cast<USHORT>(gate & ~kGateDataPath);
    Bytes frame(60, 0);
    frame[0] = 0x02;
    frame[12] = 0x08;  // IPv4
    const ULONGLONG sent_before = ctx()->datapath.transmitted.frames;
    ndis::SendTicket* empty = host.Send(adapter, {});
    ndis::SendTicket* next = host.Send(adapter, {frame});
    machine.RunFor(10 * vm::kMillisecond);
    ASSERT_TRUE(empty->completed);
    EXPECT_EQ(empty->status, NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(next->completed);
    EXPECT_EQ(next->status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ctx()->datapath.sends_discarded, 0u);
    EXPECT_EQ(ctx()->datapath.transmitted.frames, sent_before + 2);
    if (Usb()) {
        EXPECT_EQ(usb_model->usb().FramesTransmitted(), 1u);
    }
    ctx()->media_disconnected = 1;
    ctx()->access_gate = gate;
}

}  // namespace
}  // namespace reqtest
