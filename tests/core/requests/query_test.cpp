// Information queries through the framework host: the answers, their buffer rules, and the
// statuses of an adapter that cannot answer.
#include <cstring>
#include <set>
#include <string>

#include "PCIDriver/chip_access.h"
#include "core/requests/query_answers.h"
#include "core/requests/requests.h"
#include "core/requests/supported_oids.h"
#include "sim/adapter/chip/mac.h"
#include "tests/fixtures/request_fixture.h"

namespace reqtest {
namespace {

using namespace core;

// A chip at firmware level 8 gets the whole list of 125 codes, 125 * 4 = 500 bytes. Index 102
// (byte 408) ends the part before the 802.11 codes and index 103 (byte 412) starts them, so adding
// or removing a code moves these numbers and those of the level 6 test together.
TEST_F(RequestTest, SupportedListIsWholeFromFirmwareLevelSevenAndTooShortReportsItsSize) {
    StartAdapter(8);
    ndis::RequestResult r = Query(OID_GEN_SUPPORTED_LIST, 600);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytes_done, 500u);
    EXPECT_EQ(r.bytes_needed, 500u);
    EXPECT_EQ(Get32(r.buffer, 0), 0x00010101u);
    EXPECT_EQ(Get32(r.buffer, 4 * 22), 0x00010202u);
    EXPECT_EQ(Get32(r.buffer, 4 * 102), 0xFF020102u);  // last private code
    EXPECT_EQ(Get32(r.buffer, 4 * 103), 0x0D010101u);
    EXPECT_EQ(Get32(r.buffer, 4 * 124), 0x0D020212u);
    EXPECT_EQ(Get32(r.buffer, 500), 0u);  // nothing beyond the answer
    std::set<std::uint32_t> codes;
    // The set drops repeats, so a code listed twice would leave fewer than 500 / 4 = 125 members.
    for (std::size_t at = 0; at < 500; at += 4) codes.insert(Get32(r.buffer, at));
    EXPECT_EQ(codes.size(), 125u);  // each code once

    // 412 bytes would hold exactly the 103 codes a level 6 chip is told. At level 8 that must
    // still be refused with the full size, not answered with the shorter list.
    r = Query(OID_GEN_SUPPORTED_LIST, 412);
    EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(r.bytes_done, 0u);
    EXPECT_EQ(r.bytes_needed, 500u);
    EXPECT_EQ(r.buffer, Bytes(412, 0));
}

// The build refuses a supported list whose 802.11 codes are not all at its end, since a chip below
// level 7 is told the part before them: the checks it uses see a mixed list.
TEST(SupportedListChecks, FindTheEndOfTheCodesBefore80211AndAMixedList) {
    // General and 802.11 codes alternate here. The first 802.11 code is at index 1, so the count
    // before it is 1. From index 1 on, OID_GEN_LINK_SPEED at index 2 breaks the run and the check
    // is false; from index 3 on there is just OID_802_11_BSSID and it is true.
    constexpr NDIS_OID kMixed[] = {OID_GEN_SUPPORTED_LIST, OID_802_11_SSID, OID_GEN_LINK_SPEED,
                                   OID_802_11_BSSID};
    EXPECT_EQ(CountBefore80211(kMixed, 4), 1u);
    EXPECT_FALSE(Only80211After(kMixed, 4, 1));
    EXPECT_TRUE(Only80211After(kMixed, 4, 3));
    // No 802.11 code among the first `count`, or one first.
    constexpr NDIS_OID kGeneral[] = {OID_GEN_SUPPORTED_LIST, OID_GEN_LINK_SPEED};
    EXPECT_EQ(CountBefore80211(kGeneral, 1), 1u);
    // Starting one element in puts OID_802_11_SSID first, so nothing comes before the 802.11
    // codes.
    EXPECT_EQ(CountBefore80211(kMixed + 1, 3), 0u);
}

// Level 6 lies just under the limit: the list stops after 103 codes, 412 bytes, and its last code
// is the one at byte 408 = 4 * 102. The physical medium is answered as 0, unspecified, instead of
// wireless.
TEST_F(RequestTest, BelowFirmwareLevelSevenThe80211CodesAreNeitherListedNorAnswered) {
    StartAdapter(6);
    ndis::RequestResult r = Query(OID_GEN_SUPPORTED_LIST, 600);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytes_done, 412u);
    EXPECT_EQ(Get32(r.buffer, 408), 0xFF020102u);
    EXPECT_EQ(Get32(Query(OID_GEN_PHYSICAL_MEDIUM, 4).buffer, 0), 0u);
    // 4000 bytes is ample for these three answers, so the status shows a refusal of the code
    // itself and not a complaint about the buffer.
    for (NDIS_OID oid : {OID_802_11_SSID, OID_802_11_BSSID_LIST, OID_802_11_RSSI})
        EXPECT_EQ(Query(oid, 4000).status, NDIS_STATUS_NOT_SUPPORTED) << std::hex << oid;
}

TEST_F(RequestTest, AddressesVendorAndDescriptionComeFromTheCardAndTheParameters) {
    StartAdapter();
    // The expected address is taken from the chip model's options, so the test follows whatever
    // address the fixture gives the card.
    const Bytes mac(card->chip().options().mac.begin(), card->chip().options().mac.end());
    // The vendor id is the first three bytes of the station address, with a zero as the fourth
    // byte.
    EXPECT_EQ(Query(OID_GEN_VENDOR_ID, 4).buffer, (Bytes{mac[0], mac[1], mac[2], 0}));
    EXPECT_EQ(Query(OID_802_3_PERMANENT_ADDRESS, 6).buffer, mac);
    EXPECT_EQ(Query(OID_802_3_CURRENT_ADDRESS, 6).buffer, mac);
    const std::string text = "IEEE 802.11b Tessavo PC Card";
    ndis::RequestResult r = Query(OID_GEN_VENDOR_DESCRIPTION, 64);
    // The text has 28 characters and the answer counts its closing zero, so 29 bytes are written.
    // A 5-byte buffer is told the same 29.
    ASSERT_EQ(r.bytes_done, text.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.buffer.data())), text);
    EXPECT_EQ(Query(OID_GEN_VENDOR_DESCRIPTION, 5).bytes_needed, text.size() + 1);
}

TEST_F(RequestTest, CountersAnswerFromTheTalliesAndTheDriverFrameCounters) {
    StartAdapter();
    ULONG* t = ctx()->connection.tallies;
    // Every tally gets a value that gives away its index, so a wrong index shows at once: an
    // answer of 1015 can come only from tally 15.
    for (ULONG n = 0; n < kTallyCounters; ++n) t[n] = 1000 + n;
    TrafficCounters& tx = ctx()->datapath.transmitted;
    TrafficCounters& rx = ctx()->datapath.received;
    tx.frames = 77;
    rx.frames = 88;
    // The last digit is the frame class. Transmit uses 100 and 110 for bytes and frames, receive
    // 200 and 210, so a swap of class, direction or unit gives a different number.
    for (ULONG n = 0; n < 3; ++n) {
        tx.class_bytes[n] = 100 + n;
        tx.class_frames[n] = 110 + n;
        rx.class_bytes[n] = 200 + n;
        rx.class_frames[n] = 210 + n;
    }
    // Transmit errors are the sum of two tallies, 1008 + 1009 = 2017. The codes from 0x00020201 to
    // 0x0002020C run through the classes with bytes before frames, first for transmit and then for
    // receive.
    const std::pair<NDIS_OID, ULONG> cases[] = {
        {OID_GEN_XMIT_OK, 77},
        {OID_GEN_RCV_OK, 88},
        {OID_GEN_XMIT_ERROR, 1008 + 1009},
        {OID_GEN_RCV_ERROR, 1015},
        {OID_GEN_RCV_NO_BUFFER, 1016},
        {OID_GEN_RCV_CRC_ERROR, 1026},
        {OID_802_3_XMIT_ONE_COLLISION, 1006},
        {OID_802_3_XMIT_MORE_COLLISIONS, 1007},
        {0x00020201, 100},
        {0x00020202, 110},
        {0x00020203, 101},
        {0x00020204, 111},
        {0x00020205, 102},
        {0x00020206, 112},
        {0x00020207, 200},
        {0x00020208, 210},
        {0x00020209, 201},
        {0x0002020A, 211},
        {0x0002020B, 202},
        {0x0002020C, 212},
    };
    for (const auto& [oid, value] : cases)
        EXPECT_EQ(Get32(Query(oid, 4).buffer, 0), value) << std::hex << oid;

    EXPECT_EQ(Query(OID_802_11_STATISTICS, 103).bytes_needed, 104u);
    ndis::RequestResult r = Query(OID_802_11_STATISTICS, 104);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    // The answer is 13 slots of 8 bytes, 104 in all: the length field with its padding, then
    // twelve 64-bit counters. Slot 4, the retries, adds both collision tallies (1006 + 1007 =
    // 2013), while slot 5 repeats the multiple ones alone. Slots 6 to 9 are answered as zero.
    const ULONG expected[13] = {104, 1002, 1001, 1008, 1006 + 1007, 1007, 0,
                                0,   0,    0,    1012, 1011,        1015};
    EXPECT_EQ(Get32(r.buffer, 0), expected[0]);
    for (ULONG n = 1; n < 13; ++n) {
        EXPECT_EQ(Get32(r.buffer, 8 * n), expected[n]) << n;
        // The tallies are 32 bits wide, so the upper half of a counter has to be written as zero.
        EXPECT_EQ(Get32(r.buffer, 8 * n + 4), 0u);
    }
}

TEST_F(RequestTest, RatesSsidAndConfigurationAnswerFromTheParameters) {
    SetString("SSID", "velor-lab");
    SetNumber("DSChannel", 11);
    StartAdapter();
    // Bits 2 and 3 stand for 5.5 and 11 Mbit/s, which are 11 and 22 in units of 500 kbit/s. Bit 3
    // is also a basic rate, so 22 (0x16) gains the top bit and becomes 0x96, while 0x0B stays
    // plain. The unused places of the eight are zero.
    ctx()->params.SupportedRates = 0x0C;
    ctx()->params.BasicRates = 0x08;
    EXPECT_EQ(Query(OID_802_11_SUPPORTED_RATES, 8).buffer, (Bytes{0x0B, 0x96, 0, 0, 0, 0, 0, 0}));
    ctx()->params.SupportedRates = 0x0F;
    ctx()->params.BasicRates = 0;
    EXPECT_EQ(Query(OID_802_11_SUPPORTED_RATES, 8).buffer, (Bytes{2, 4, 11, 22, 0, 0, 0, 0}));

    // The answer has a fixed size whatever the name's length: a 4-byte length and room for 32
    // characters, 36 bytes.
    EXPECT_EQ(Query(OID_802_11_SSID, 35).bytes_needed, 36u);
    ndis::RequestResult r = Query(OID_802_11_SSID, 36);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Get32(r.buffer, 0), 9u);
    EXPECT_EQ(std::string(r.buffer.begin() + 4, r.buffer.begin() + 13), "velor-lab");
    EXPECT_EQ(r.buffer[13], 0);

    // Infrastructure while disconnected: no beacon period.
    r = Query(OID_802_11_CONFIGURATION, 32);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Get32(r.buffer, 0), 32u);
    EXPECT_EQ(Get32(r.buffer, 4), 0u);
    // The frequency is in kHz: channel 11 is 2407 + 5 * 11 = 2462 MHz.
    EXPECT_EQ(Get32(r.buffer, 12), 2462000u);
    // This is the length field of the hopping part nested in the configuration, 16 bytes of the
    // 32.
    EXPECT_EQ(Get32(r.buffer, 16), 16u);
    ctx()->media_disconnected = 0;
    EXPECT_EQ(Get32(Query(OID_802_11_CONFIGURATION, 32).buffer, 4), ctx()->params.BeaconPeriod);
    ctx()->media_disconnected = 1;
}

// One row of inputs for the WEP status and the answer due. The answers are the NDIS values: 0
// enabled, 1 disabled, 2 key absent, 3 not supported, 4 WPA encryption enabled, 5 the same with
// its key absent.
struct WepCase {
    UCHAR privacy, wpa, wep_req, pairwise_key, default_key, valid;
    ULONG answer;
};

TEST_F(RequestTest, WepStatusFollowsPrivacyWpaAndTheKeySlots) {
    StartAdapter();
    // The rows show which input wins. Without privacy the answer is 3, although WepReq and a valid
    // slot are set. With WPA on, a pairwise key or a transmit key gives 4; with neither it is 5,
    // even with WepReq and the valid byte set. Without WPA, WepReq alone gives 0, valid key or
    // not. With WepReq clear, the valid byte decides between 1 and 2.
    const WepCase cases[] = {
        {0, 0, 1, 0, 0, 1, 3}, {1, 1, 0, 13, 0, 0, 4}, {1, 1, 0, 0, 32, 0, 4},
        {1, 1, 1, 0, 0, 1, 5}, {1, 0, 1, 0, 0, 0, 0},  {1, 0, 0, 0, 0, 1, 1},
        {1, 0, 0, 0, 0, 0, 2},
    };
    AdapterContext* a = ctx();
    a->params.transmit_key_index = 2;
    for (const WepCase& c : cases) {
        a->connection.privacy_capable = c.privacy;
        a->wpa_enabled = c.wpa;
        a->params.WepReq = c.wep_req;
        a->crypto.key_slots[kPairwiseSlot].key.KeyLength = c.pairwise_key;
        a->crypto.key_slots[2].key.KeyLength = c.default_key;
        // This slot holds a key in every row. If the handler looked at any slot instead of the
        // pairwise and transmit ones, the fourth row would answer 4 and not 5.
        a->crypto.key_slots[1].key.KeyLength = 13;  // another slot than the transmit key's
        a->connection.key_slots[2][kKeySlotValidByte] = c.valid;
        EXPECT_EQ(Get32(Query(OID_802_11_WEP_STATUS, 4).buffer, 0), c.answer) << c.answer;
    }
}

TEST_F(RequestTest, AuthenticationModeIsStoredOrAskedOfTheChipWhenAutomatic) {
    StartAdapter();
    // Stored modes 0, 1 and 4 come back unchanged, while 6 is answered as 0.
    for (const auto& [stored, answer] : {std::pair<ULONG, ULONG>{0, 0}, {1, 1}, {4, 4}, {6, 0}}) {
        ctx()->authentication_mode = stored;
        EXPECT_EQ(Get32(Query(OID_802_11_AUTHENTICATION_MODE, 4).buffer, 0), answer);
    }
    // Mode 2 is automatic: a chip value of 0 or 1 is passed on as the mode in use, and a larger
    // one is answered as 2.
    ctx()->authentication_mode = 2;
    ndis::RequestResult r = Query(OID_802_11_AUTHENTICATION_MODE, 4);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Get32(r.buffer, 0),
              card->chip().mac().CurrentAuth() <= 1 ? card->chip().mac().CurrentAuth() : 2u);
}

TEST_F(RequestTest, LinkSpeedWhileConnectedIsTheChipsCurrentRate) {
    StartAdapter();
    ctx()->media_disconnected = 0;
    // The mask is read from the chip model, so the expected speed follows the rate the model is
    // using. The highest bit set decides, as in 0x07, where bit 2 gives 55000.
    const std::uint16_t mask = card->chip().mac().CurrentRateMask();
    const ULONG expected = mask & 8 ? 110000 : mask & 4 ? 55000 : mask & 2 ? 20000 : 10000;
    ndis::RequestResult r = Query(OID_GEN_LINK_SPEED, 4);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Get32(r.buffer, 0), expected);
    ctx()->media_disconnected = 1;
    // The fastest rate of a mask, in units of 100 bit/s.
    const std::pair<USHORT, ULONG> speeds[] = {{0x0F, 110000}, {0x08, 110000}, {0x07, 55000},
                                               {0x04, 55000},  {0x03, 20000},  {0x02, 20000},
                                               {0x01, 10000},  {0x00, 10000}};
    for (const auto& [rates, speed] : speeds) EXPECT_EQ(LinkSpeedOfRateMask(rates), speed) << rates;
    // Without a vendor text the answer is the empty text: its zero alone.
    ctx()->params.VendorDesc.Length = 0;
    // The pointer is kept and put back straight after the query; otherwise nothing in the
    // parameters would refer to the text's buffer any more.
    void* text = ctx()->params.VendorDesc.Buffer;
    ctx()->params.VendorDesc.Buffer = nullptr;
    r = Query(OID_GEN_VENDOR_DESCRIPTION, 8);
    ctx()->params.VendorDesc.Buffer = text;
    EXPECT_EQ(r.bytes_done, 1u);
    EXPECT_EQ(r.buffer, Bytes(8, 0));
}

// A stored scan entry as the scan results handler keeps it.
void StoreScanEntry(AdapterContext* a, ULONG n, const std::string& ssid, UCHAR channel,
                    USHORT capability) {
    UCHAR* e = a->connection.scan_list[n];
    // Fields not set below read as zero, among them the rest of the name and the rates after the
    // first.
    std::memset(e, 0, kScanSlotBytes);
    e[0] = channel;
    e[2] = 10;  // noise
    e[4] = 50;  // signal
    // The station address comes from the entry number: entry 0 is 10:11:12:13:14:15 and entry 1
    // starts at 20, so no two stored entries share one.
    for (UCHAR i = 0; i < 6; ++i) e[6 + i] = static_cast<UCHAR>(0x10 * (n + 1) + i);
    e[12] = 100;
    // Just the low byte of the capability is kept, which is enough for the bits used here: 0x01
    // infrastructure, 0x02 ad hoc and 0x10 privacy.
    e[14] = static_cast<UCHAR>(capability);
    e[16] = static_cast<UCHAR>(ssid.size());
    // The name starts at byte 18 and the rates at byte 50, so a name may have at most 32
    // characters.
    std::memcpy(e + 18, ssid.data(), ssid.size());
    e[50] = 0x82;
    e[62] = 7;  // ATIM window
    // The count becomes n + 1, so entries have to be stored in ascending order; storing a lower
    // one later would hide those after it.
    a->connection.scan_count = static_cast<USHORT>(n + 1);
}

TEST_F(RequestTest, BssidListListsTheScanAndTheNetworkInUseWhenTheScanMissedIt) {
    SetString("SSID", "velor-home");
    SetNumber("DSChannel", 6);
    StartAdapter();
    AdapterContext* a = ctx();
    StoreScanEntry(a, 0, "velor-lab", 6, 0x0001);
    StoreScanEntry(a, 1, "velor-wep", 15, 0x0012);  // privacy, ad hoc; channel above 14

    // Disconnected: the two entries.
    ndis::RequestResult r = Query(OID_802_11_BSSID_LIST, 211);
    EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(r.bytes_needed, 212u);
    r = Query(OID_802_11_BSSID_LIST, 212);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytes_done, 212u);
    EXPECT_EQ(Get32(r.buffer, 0), 2u);
    // Offsets below are written as the start of the entry plus the field's place in it. The first
    // entry starts at byte 4, behind the count, and the second at 108.
    const std::size_t second = 4 + 104;
    EXPECT_EQ(Get32(r.buffer, 4), 104u);
    EXPECT_EQ(Bytes(r.buffer.begin() + 8, r.buffer.begin() + 14),
              (Bytes{0x10, 0x11, 0x12, 0x13, 0x14, 0x15}));
    EXPECT_EQ(Get32(r.buffer, 4 + 12), 9u);
    EXPECT_EQ(std::string(r.buffer.begin() + 20, r.buffer.begin() + 29), "velor-lab");
    EXPECT_EQ(Get32(r.buffer, 4 + 48), 0u);        // no privacy
    EXPECT_EQ(Get32(r.buffer, 4 + 52), 40u);       // signal - noise
    EXPECT_EQ(Get32(r.buffer, 4 + 64), 100u);      // beacon period
    EXPECT_EQ(Get32(r.buffer, 4 + 68), 7u);        // ATIM window
    EXPECT_EQ(Get32(r.buffer, 4 + 72), 2437000u);  // channel 6
    EXPECT_EQ(Get32(r.buffer, 4 + 92), 1u);        // infrastructure
    EXPECT_EQ(r.buffer[4 + 96], 0x82);
    // Capability 0x0012 has bit 4 set for privacy and bit 1 for ad hoc, and bit 0, infrastructure,
    // clear.
    EXPECT_EQ(Get32(r.buffer, second + 48), 1u);        // privacy
    EXPECT_EQ(Get32(r.buffer, second + 72), 2484000u);  // taken as channel 14
    EXPECT_EQ(Get32(r.buffer, second + 92), 0u);        // not an infrastructure network

    // Connected to a network the scan did not see: one more entry for it.
    a->media_disconnected = 0;
    // Neither this address nor the configured name velor-home is among the stored entries, so the
    // scan cannot account for the network in use.
    const UCHAR bssid[6] = {2, 0, 0, 0, 9, 9};
    std::memcpy(a->connection.current_bssid, bssid, 6);
    EXPECT_EQ(Query(OID_802_11_BSSID_LIST, 315).bytes_needed, 316u);
    r = Query(OID_802_11_BSSID_LIST, 400);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.bytes_done, 316u);
    EXPECT_EQ(Get32(r.buffer, 0), 3u);
    const std::size_t third = 4 + 2 * 104;
    EXPECT_EQ(Bytes(r.buffer.begin() + third + 4, r.buffer.begin() + third + 10),
              Bytes(bssid, bssid + 6));
    EXPECT_EQ(std::string(r.buffer.begin() + third + 16, r.buffer.begin() + third + 26),
              "velor-home");
    // The added entry has no scan reading of signal and noise behind it; it carries -30 as its
    // signal strength.
    EXPECT_EQ(static_cast<LONG>(Get32(r.buffer, third + 52)), -30);
    EXPECT_EQ(Get32(r.buffer, third + 64), 100u);  // beacon period
    EXPECT_EQ(Get32(r.buffer, third + 72), 2437000u);
    // These are 1, 2, 5.5 and 11 Mbit/s in units of 500 kbit/s with the basic rate bit 0x80 set,
    // for example 0x80 + 22 = 0x96.
    EXPECT_EQ(Bytes(r.buffer.begin() + third + 96, r.buffer.begin() + third + 100),
              (Bytes{0x82, 0x84, 0x8B, 0x96}));

    // Configured for any network: whatever it joined counts as listed.
    const CountedString configured = a->params.SSID;
    // The mixed case shows that the word is compared without regard to case. The array lives on
    // this test's stack, so the configured name must be put back before the test ends.
    UCHAR any[4] = {'a', 'N', 'y', 0};
    a->params.SSID = CountedString{3, 4, any};
    EXPECT_EQ(Get32(Query(OID_802_11_BSSID_LIST, 400).buffer, 0), 2u);
    a->params.SSID = configured;

    // Connected to a network the scan saw: no extra entry.
    StoreScanEntry(a, 2, "velor-home", 6, 0x0001);
    r = Query(OID_802_11_BSSID_LIST, 520);
    EXPECT_EQ(Get32(r.buffer, 0), 3u);
    EXPECT_EQ(r.bytes_done, 316u);
    a->media_disconnected = 1;
}

TEST_F(RequestTest, AssociationInformationHasItsLengthFieldSet) {
    StartAdapter();
    EXPECT_EQ(Query(OID_802_11_ASSOCIATION_INFORMATION, 167).bytes_needed, 168u);
    ndis::RequestResult r = Query(OID_802_11_ASSOCIATION_INFORMATION, 168);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    // The length field says 40 although the answer takes 168 bytes: callers must not take one for
    // the other.
    EXPECT_EQ(Get32(r.buffer, 0), 40u);
    // The list has one network type, and that type is 1, direct sequence.
    EXPECT_EQ(Query(OID_802_11_NETWORK_TYPES_SUPPORTED, 8).buffer, Cat(U32(1), U32(1)));
}

// A code the query handler does not know is handed to the set handler, which refuses it. Both
// counters end at zero, so the caller is not led to retry with a larger buffer, and neither
// pending flag may stay set after the hand-over.
TEST_F(RequestTest, UnknownCodesEndAsInvalidOidsInTheSetHandler) {
    StartAdapter();
    for (NDIS_OID oid : {NDIS_OID{0x00010117}, NDIS_OID{OID_PNP_CAPABILITIES}, NDIS_OID{0xFF7F0000},
                         NDIS_OID{0x0D7F0000}}) {
        ndis::RequestResult r = Query(oid, 16);
        EXPECT_EQ(r.status, NDIS_STATUS_INVALID_OID) << std::hex << oid;
        EXPECT_EQ(r.bytes_done, 0u);
        EXPECT_EQ(r.bytes_needed, 0u);
    }
    // Set-only 802.11 codes are not answered as queries.
    EXPECT_EQ(QueryWith(OID_802_11_REMOVE_WEP, U32(0)).status, NDIS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(ctx()->query_pending, 0);
    EXPECT_EQ(ctx()->set_pending, 0);
}

TEST_F(RequestTest, QueriesAreRefusedWhileARequestPendsOrTheCardIsGone) {
    StartAdapter();
    AdapterContext* a = ctx();
    // 77 is none of the values due, so the test can tell a counter the handler wrote from one it
    // left alone.
    ULONG written = 77, needed = 77;
    UCHAR buffer[8] = {};
    // Either flag is enough to refuse a query. The handler is called directly here, and the
    // refusal reports the caller's own buffer length, 8, as the bytes needed.
    for (UCHAR* pending : {&a->set_pending, &a->query_pending}) {
        *pending = 1;
        EXPECT_EQ(QueryInformationHandler(a, OID_GEN_MAC_OPTIONS, buffer, 8, &written, &needed),
                  NDIS_STATUS_ADAPTER_NOT_READY);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(needed, 8u);
        EXPECT_EQ(buffer[0], 0);
        *pending = 0;
    }
    // A length without a buffer: refused, the counters untouched.
    written = needed = 77;
    EXPECT_EQ(QueryInformationHandler(a, OID_GEN_MAC_OPTIONS, nullptr, 4, &written, &needed),
              NDIS_STATUS_INVALID_DATA);
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(a->query_pending, 0);

    // The card is pulled and its interrupt line raised, then the machine runs for a millisecond so
    // that the driver can notice. The assertion on chip_lost makes sure it did before the query is
    // sent.
    card->Pull();
    machine.bus().Line(10).Set(true);
    machine.RunFor(vm::kMillisecond);
    ASSERT_EQ(Bus(adapter)->chip_lost, 1);
    ndis::RequestResult r = Query(OID_GEN_MAC_OPTIONS, 12);
    EXPECT_EQ(r.status, NDIS_STATUS_ADAPTER_REMOVED);
    EXPECT_EQ(r.bytes_done, 0u);
    EXPECT_EQ(r.bytes_needed, 12u);
    host_faults_expected = true;
}

TEST_F(RequestTest, PowerQueryClosesTheChipPathsAndCompletesQueuedSends) {
    StartAdapter();
    // As when associated, with every transmit buffer taken: a send waits in the queue.
    ctx()->media_disconnected = 0;
    ctx()->access_gate = static_cast<USHORT>(ctx()->access_gate & ~kGateDataPath);
    airpci::BusContext* bus = airpci::BusOf(ctx());
    // Taking buffers until none is left makes the next send wait. The nodes are kept so that they
    // can go back to the bus after the query.
    std::vector<airpci::TxNode*> held;
    while (airpci::TxNode* n = airpci::TakeTxBuffer(bus)) held.push_back(n);
    Bytes frame(60, 0);
    frame[0] = 0x02;
    frame[12] = 0x08;  // IPv4
    ndis::SendTicket* waiting = host.Send(adapter, {frame});
    // These two assertions guard the premise: if the frame had gone out at once, the checks after
    // the query would prove nothing about the queue.
    ASSERT_FALSE(waiting->completed);
    ASSERT_EQ(ctx()->datapath.send_count, 1u);
    const ULONGLONG sent = ctx()->datapath.transmitted.frames;

    ndis::RequestResult r = Query(OID_PNP_QUERY_POWER, 4);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Get32(r.buffer, 0), 0u);
    // All three low gate bits must be set, including the data path bit cleared above.
    EXPECT_EQ(ctx()->access_gate & 0x07, 0x07);
    EXPECT_EQ(ctx()->datapath.send_count, 0u);
    EXPECT_TRUE(waiting->completed);
    // The waiting send is completed as a success although its frame never went out; the unchanged
    // frame counter further down shows that.
    EXPECT_EQ(waiting->status, NDIS_STATUS_SUCCESS);
    // The freed buffers send nothing more: the data path is closed.
    for (airpci::TxNode* n : held) airpci::ReturnTxBuffer(bus, n);
    // The time lets any send that the returned buffers might have started reach the counter before
    // it is compared.
    machine.RunFor(10 * vm::kMillisecond);
    EXPECT_EQ(ctx()->datapath.transmitted.frames, sent);
    ctx()->media_disconnected = 1;
}

}  // namespace
}  // namespace reqtest
