// EnablePort for the three port types, DisablePort, Disassociate, Associate, ReassociateWpa and
// the WPA cipher choice from the BSS list.
#include "core/datapath/management_frame.h"
#include "core/datapath/receive_descriptor.h"
#include "platform/kernel/le_bytes.h"
#include "tests/fixtures/sequence_fixture.h"

namespace seqbench {
namespace {

using core::kProceed;

std::vector<USHORT> Ids(const std::vector<ChipOp>& ops) {
    std::vector<USHORT> out;
    for (const ChipOp& op : ops) out.push_back(op.id);
    return out;
}

TEST_P(ModeTest, EnablePortWritesThePortRecordsOfEachType) {
    SetString("SSID", "peers");
    SetNumber("DSChannel", 3);
    SetNumber("ATIMWindow", 10);
    SetNumber("BeaconPeriod", 200);
    core::AdapterContext* a = Begin();
    auto enable = [&] { return Drive([&](NDIS_STATUS s) { return core::EnablePort(a, s); }); };

    a->params.port_type = 0;
    a->chip_state |= core::kChipPortDisabling;  // as the bring-up leaves it
    ASSERT_EQ(enable(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Ids(chip.ops),
              (std::vector<USHORT>{0xFC00, 0xFC03, 0xFC33, 0xFC05, 0xFCB3, 0xFC04, 0x0001}));
    EXPECT_EQ(chip.ops.back().timeout_ms, 500u);  // every port type enables with 500 ms
    EXPECT_EQ(chip.LastWrite(0xFC00)->words[0], 0);
    EXPECT_EQ(chip.LastWrite(0xFC03)->words[0], 3);
    EXPECT_EQ(chip.LastWrite(0xFC33)->words[0], 200);
    EXPECT_EQ(chip.LastWrite(0xFC05)->words[0], 10);
    EXPECT_EQ(chip.LastWrite(0xFC04)->words[0], 5);
    EXPECT_EQ(a->StepMarker, 0x114);
    EXPECT_TRUE(MediaReports().empty());
    EXPECT_NE(a->chip_state & core::kChipPortDisabling, 0);

    chip.ops.clear();
    a->params.BasicRates = 0;
    ASSERT_EQ(enable(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.LastWrite(0xFCB3), nullptr);

    chip.ops.clear();
    a->params.port_type = 3;
    a->access_gate = core::kGateDataPath;
    chip.records[0xFD42] = {0x3402, 0x7856, 0xBC9A};
    ASSERT_EQ(enable(), NDIS_STATUS_SUCCESS);
    // The BSSID the chip chose is what ad hoc frames carry in address 3.
    EXPECT_EQ(Ids(chip.ops), (std::vector<USHORT>{0xFC00, 0xFC03, 0x0001, 0xFD42}));
    EXPECT_EQ(chip.ops[2].timeout_ms, 500u);
    EXPECT_EQ(std::vector<UCHAR>(a->connection.current_bssid, a->connection.current_bssid + 6),
              (std::vector<UCHAR>{0x02, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(chip.LastWrite(0xFC00)->words[0], 3);
    EXPECT_EQ(a->link_state, 3);
    EXPECT_EQ(a->access_gate & core::kGateDataPath, 0);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_CONNECT}));
    EXPECT_EQ(a->media_disconnected, 0u);

    chip.ops.clear();
    a->params.port_type = 1;
    a->chip_state |= core::kChipPortDisabling;
    chip.failures[0x10001] = NDIS_STATUS_FAILURE;
    EXPECT_EQ(enable(), NDIS_STATUS_FAILURE);
    EXPECT_EQ(Ids(chip.ops), (std::vector<USHORT>{0xFC00, 0x0001}));
    EXPECT_EQ(chip.ops.back().timeout_ms, 500u);
    EXPECT_EQ(a->chip_state & core::kChipPortDisabling,
              0);  // cleared whatever the command returned
    EXPECT_EQ(a->StepMarker, 0x114);
}

// The marker names the enable while it waits on the chip, and the media connect of port type 3 is
// a whole indication (status, then its completion).
TEST_P(ModeTest, EnablePortMarksItsWaitsAndCompletesItsMediaReport) {
    core::AdapterContext* a = Begin();
    a->params.port_type = core::kPortAdhocWithoutBeacons;
    a->StepMarker = 0;
    NDIS_STATUS s = core::EnablePort(a, kProceed);
    while (s == NDIS_STATUS_PENDING) {
        EXPECT_EQ(a->StepMarker, core::kMarkEnablePort);
        ASSERT_TRUE(chip.Outstanding());
        s = core::EnablePort(a, chip.Complete());
    }
    ASSERT_EQ(s, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->StepMarker, core::kMarkEnablePortDone);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_CONNECT}));
    EXPECT_EQ(host.RecordsOf(ndis::RecordKind::StatusComplete).size(), 1u);
}

TEST_F(SequenceTest, ConnectionDisablePortReportsDisconnectOnce) {
    core::AdapterContext* a = Begin();
    a->media_disconnected = 0;
    a->link_state = 1;
    EXPECT_EQ(core::DisablePort(a, kProceed, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip.ops.back().id, 0x0002);
    EXPECT_EQ(chip.ops.back().timeout_ms, 1000u);
    EXPECT_EQ(a->link_state, 5);
    EXPECT_NE(a->access_gate & core::kGateDataPath, 0);
    EXPECT_EQ(a->chip_state & core::kChipPortDisabling, 0);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_DISCONNECT}));
    EXPECT_EQ(core::DisablePort(a, kProceed, TRUE), NDIS_STATUS_ADAPTER_NOT_READY);
    EXPECT_EQ(MediaReports().size(), 1u);
    chip.failures[0x10002] = NDIS_STATUS_FAILURE;
    EXPECT_EQ(core::DisablePort(a, kProceed, TRUE), NDIS_STATUS_FAILURE);
    a->params.EnableRadio = 0;
    chip.ops.clear();
    EXPECT_EQ(core::DisablePort(a, kProceed, TRUE), NDIS_STATUS_ADAPTER_NOT_READY);
    EXPECT_TRUE(chip.ops.empty());
}

TEST_P(ModeTest, DisassociateTurnsWepOffAndDisablesThePort) {
    SetNumber("WepReq", 1);
    core::AdapterContext* a = Begin();
    for (int s = 0; s < 4; ++s) a->connection.key_slots[s][core::kKeySlotValidByte] = 1;
    a->params.transmit_key_index = 2;
    a->media_disconnected = 0;
    ASSERT_EQ(Drive([&](NDIS_STATUS s) { return core::Disassociate(a, s); }), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Ids(chip.ops), (std::vector<USHORT>{0xFCB6, 0xFC28, 0x0002}));
    EXPECT_EQ(chip.ops.back().timeout_ms, 1000u);
    EXPECT_EQ(chip.LastWrite(0xFCB6)->words[0], 0b1011);
    EXPECT_EQ(chip.LastWrite(0xFC28)->words[0], 0x90);  // WEP no longer required
    EXPECT_EQ(a->params.WepReq, 0);
    EXPECT_EQ(a->StepMarker, 0x135);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_DISCONNECT}));
    EXPECT_EQ(Drive([&](NDIS_STATUS s) { return core::Disassociate(a, s); }),
              NDIS_STATUS_ADAPTER_NOT_READY);
}

// A BSS-list entry in the framework's BSSID_EX layout with the given SSID and elements.
std::vector<UCHAR> BssEntry(const std::string& ssid, const std::vector<UCHAR>& elements,
                            UCHAR mac_tail) {
    std::vector<UCHAR> e(core::kBssEntrySize, 0);
    le::Write32(e, 0, core::kBssEntrySize);
    e[9] = mac_tail;
    le::Write32(e, 12, static_cast<std::uint32_t>(ssid.size()));
    std::memcpy(&e[16], ssid.data(), ssid.size());
    le::Write32(e, 112, static_cast<std::uint32_t>(12 + elements.size()));
    if (!elements.empty()) std::memcpy(&e[128], elements.data(), elements.size());
    return e;
}

std::vector<UCHAR> WpaElement(UCHAR group, std::vector<UCHAR> pairwise) {
    std::vector<UCHAR> w{0xDD,
                         0,
                         0x00,
                         0x50,
                         0xF2,
                         0x01,
                         0x01,
                         0x00,
                         0x00,
                         0x50,
                         0xF2,
                         group,
                         static_cast<UCHAR>(pairwise.size()),
                         0x00};
    for (UCHAR p : pairwise) w.insert(w.end(), {0x00, 0x50, 0xF2, p});
    w.insert(w.end(), {0x01, 0x00, 0x00, 0x50, 0xF2, 0x02});
    w[1] = static_cast<UCHAR>(w.size() - 2);
    return w;
}

std::vector<UCHAR> WithSuiteCount(std::vector<UCHAR> element, UCHAR count) {
    element[12] = count;
    return element;
}

// An element claiming two pairwise suites that ends three bytes into the second, followed by a
// DS parameter set whose first byte would read as an AES suite type.
std::vector<UCHAR> CutSecondSuite() {
    std::vector<UCHAR> w = WpaElement(2, {2, 3});
    w.resize(21);
    w[1] = 19;
    w.insert(w.end(), {3, 1, 6});
    return w;
}

class WpaTest : public SequenceTest {
  protected:
    void SetList(const std::vector<std::vector<UCHAR>>& entries) {
        ASSERT_LE(entries.size(), ctx->bss_capacity);
        for (std::size_t n = 0; n < entries.size(); ++n) {
            std::memcpy(ctx->bss_list + n * core::kBssEntrySize, entries[n].data(),
                        core::kBssEntrySize);
        }
        ctx->bss_count = static_cast<ULONG>(entries.size());
    }
};

TEST_F(WpaTest, ConnectionCipherChoiceFollowsTheAccessPointElement) {
    SetString("SSID", "wpa-net");
    core::AdapterContext* a = Begin();
    struct Case {
        const char* name;
        ULONG encryption;
        std::vector<UCHAR> element;
        UCHAR group, pairwise;
    };
    const Case cases[] = {
        {"tkip ap, tkip wanted", 4, WpaElement(2, {2}), 2, 2},
        {"ccmp group above tkip", 4, WpaElement(4, {2, 4}), 2, 2},
        {"wep-104 group kept", 4, WpaElement(5, {2}), 5, 2},
        {"wep-40 pairwise becomes tkip", 0, WpaElement(1, {1}), 1, 2},
        {"aes wanted, best suite", 6, WpaElement(2, {2, 4, 3}), 2, 3},
        {"nothing qualifies", 1, WpaElement(2, {2}), 0, 0},
        {"wep-104 pairwise alone becomes tkip", 4, WpaElement(2, {5}), 2, 2},
        {"aes kept over a later wep-104", 6, WpaElement(2, {3, 5}), 2, 3},
        {"aes kept over a later tkip", 6, WpaElement(2, {3, 2}), 2, 3},
        {"wep-104 after 'use group' becomes tkip", 0, WpaElement(1, {0, 5}), 1, 2},
        {"only the counted suites", 6, WithSuiteCount(WpaElement(2, {2, 3}), 1), 2, 2},
        {"a count past the element's end", 6, CutSecondSuite(), 2, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        a->encryption_status = k.encryption;
        SetList({BssEntry("other", WpaElement(2, {2}), 1), BssEntry("wpa-net", k.element, 2)});
        EXPECT_EQ(core::SelectWpaCiphers(a), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->wpa_template[11], k.group);
        EXPECT_EQ(a->wpa_template[17], k.pairwise);
        EXPECT_EQ(a->connection.wpa_element_missing, 0);
        EXPECT_EQ(a->connection.selected_bss[9], 2);
    }
    // No element: flag set, TKIP assumed; the first match is selected; nothing matching empties it.
    SetList({BssEntry("wpa-net", {}, 3), BssEntry("wpa-net", {}, 4)});
    a->authentication_mode = 4;
    core::SelectWpaCiphers(a);
    EXPECT_EQ(a->connection.wpa_element_missing, 1);
    EXPECT_EQ(a->wpa_template[11], 2);
    EXPECT_EQ(a->wpa_template[23], 2);
    EXPECT_EQ(a->connection.selected_bss[9], 3);
    SetList({BssEntry("other", {}, 5)});
    core::SelectWpaCiphers(a);
    EXPECT_EQ(le::Get32(std::span<const UCHAR>(a->connection.selected_bss), 0), 0u);
    // Of several with an element the last is selected; the ciphers follow the first element.
    SetList({BssEntry("wpa-net", WpaElement(2, {2}), 6), BssEntry("wpa-net", WpaElement(5, {2}), 7),
             BssEntry("wpa-net", {}, 8)});
    a->authentication_mode = 3;
    core::SelectWpaCiphers(a);
    EXPECT_EQ(a->connection.selected_bss[9], 7);
    EXPECT_EQ(a->wpa_template[11], 2);
    EXPECT_EQ(a->wpa_template[23], 1);  // authentication below WPA-PSK
    // Ad hoc offers no pairwise cipher.
    a->params.port_type = 0;
    core::SelectWpaCiphers(a);
    EXPECT_EQ(a->wpa_template[17], 0);
}

// A beacon as event dispatch hands it over: the 60-byte receive header, then the body.
std::vector<UCHAR> Beacon(const std::string& ssid, const std::vector<UCHAR>& elements) {
    std::vector<UCHAR> body(12, 0);
    body[8] = 100;    // beacon interval
    body[10] = 0x11;  // ESS, privacy
    body.push_back(0);
    body.push_back(static_cast<UCHAR>(ssid.size()));
    body.insert(body.end(), ssid.begin(), ssid.end());
    body.insert(body.end(), {1, 4, 0x82, 0x84, 0x8B, 0x96});
    body.insert(body.end(), elements.begin(), elements.end());
    std::vector<UCHAR> frame(core::kReceiveHeaderBytes, 0);
    frame[core::rx::kFrameType] = 0x80;
    frame[core::rx::kAddress3] = 0x02;
    frame[core::rx::kAddress3 + 5] = 0x07;
    le::Write16(frame, core::rx::kDataLength, static_cast<USHORT>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Associated without the network's WPA element (none was known): the first beacon that brings it
// has it chosen and offered through the reassociation; nothing else starts one.
TEST_F(WpaTest, ConnectionABeaconBringingTheMissingElementStartsTheReassociation) {
    SetString("SSID", "wpa-net");
    core::AdapterContext* a = Begin();
    a->encryption_status = 4;
    struct Case {
        const char* name;
        ULONG authentication;
        UCHAR missing;
        std::string ssid;
        std::vector<UCHAR> elements;
        bool reassociates;
        UCHAR subtype = 0x80;  // beacon; 0x50 probe response
    };
    const Case cases[] = {
        {"element arrives", 4, 1, "wpa-net", WpaElement(2, {2}), true},
        {"element arrives, WPA mode 3", 3, 1, "wpa-net", WpaElement(2, {2}), true},
        {"another network", 4, 1, "other", WpaElement(2, {2}), false},
        {"still no element", 4, 1, "wpa-net", {}, false},
        {"element known already", 4, 0, "wpa-net", WpaElement(2, {2}), false},
        {"not a WPA mode", 2, 1, "wpa-net", WpaElement(2, {2}), false},
        {"probe response brings it", 4, 1, "wpa-net", WpaElement(2, {2}), true, 0x50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        a->bss_count = 0;
        a->authentication_mode = k.authentication;
        a->connection.wpa_element_missing = k.missing;
        a->wpa_template[11] = 0;
        chip.ops.clear();
        std::vector<UCHAR> frame = Beacon(k.ssid, k.elements);
        frame[14] = k.subtype;
        core::ProcessManagementFrame(a, frame);
        ASSERT_EQ(a->bss_count, 1u);
        if (k.reassociates) {
            EXPECT_EQ(Ids(chip.ops), (std::vector<USHORT>{0x0002, 0xFC48, 0x0001}));
            EXPECT_EQ(chip.ops.front().timeout_ms, 500u);
            EXPECT_EQ(chip.ops.back().timeout_ms, 500u);
            EXPECT_EQ(a->connection.wpa_element_missing, 0);
            EXPECT_EQ(a->wpa_template[11], 2);
            EXPECT_EQ(a->StepMarker, 0x12F);
        } else {
            EXPECT_TRUE(chip.ops.empty());
        }
    }
}

TEST_F(WpaTest, ConnectionMalformedElementsStayInsideTheEntry) {
    SetString("SSID", "wpa-net");
    core::AdapterContext* a = Begin();
    a->encryption_status = 4;
    std::vector<UCHAR> lying = WpaElement(2, {2});
    lying[12] = 0xFF;  // 255 pairwise suites claimed
    std::vector<UCHAR> overlong = {0xDD, 0xF0, 0x00, 0x50, 0xF2, 0x01};
    auto huge = BssEntry("wpa-net", lying, 1);
    le::Write32(huge, 112, 0xFFFFFFF0u);  // IE length far beyond the entry
    for (const auto& entry :
         {BssEntry("wpa-net", lying, 1), BssEntry("wpa-net", overlong, 1), huge}) {
        SetList({entry});
        EXPECT_EQ(core::SelectWpaCiphers(a), NDIS_STATUS_SUCCESS);
    }
    // Elements filling the entry to its end under an IE length that claims more: the next entry's
    // bytes, shaped like a WPA element, are not taken for one.
    std::vector<UCHAR> filler(core::kBssEntrySize - 128, 0);
    filler[0] = 0xDE;
    filler[1] = static_cast<UCHAR>(filler.size() - 2);
    auto full = BssEntry("wpa-net", filler, 1);
    le::Write32(full, 112, static_cast<std::uint32_t>(12 + filler.size() + 6));
    std::vector<UCHAR> next{0xDD, 4, 0x00, 0x50, 0xF2, 0x01};
    next.resize(core::kBssEntrySize, 0);
    SetList({full, next});
    a->connection.wpa_element_missing = 0;
    EXPECT_EQ(core::SelectWpaCiphers(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->connection.wpa_element_missing, 1);
}

TEST_P(ModeTest, AssociateWritesTheSsidAndWpaElement) {
    SetString("SSID", "old");
    core::AdapterContext* a = Begin();
    const std::string ssid = "a-much-longer-network-name";
    auto associate = [&] {
        return Drive([&](NDIS_STATUS s) {
            return core::Associate(a, s, static_cast<ULONG>(ssid.size()),
                                   reinterpret_cast<const UCHAR*>(ssid.data()));
        });
    };
    ASSERT_EQ(associate(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Ids(chip.ops), (std::vector<USHORT>{0x0002, 0xFC48, 0xFC02, 0xFC04, 0x0001}));
    EXPECT_EQ(chip.ops.front().timeout_ms, 500u);  // the port is cycled with 500 ms each way
    EXPECT_EQ(chip.ops.back().timeout_ms, 500u);
    EXPECT_EQ(chip.LastWrite(0xFC48)->words, (std::vector<USHORT>{0}));
    EXPECT_EQ(chip.LastWrite(0xFC02)->words[0], ssid.size());
    EXPECT_EQ(a->StepMarker, 0x12F);
    const std::span<const UCHAR> info(a->connection.association_info);
    EXPECT_EQ(le::Get32(info, 0), 40u);
    EXPECT_EQ(le::Get32(info, 16), 2 + ssid.size());
    EXPECT_EQ(le::Get32(info, 20), 40u);
    EXPECT_EQ(info[41], ssid.size());

    // WPA: the element goes out and into the association information.
    chip.ops.clear();
    a->authentication_mode = 4;
    a->encryption_status = 4;
    ASSERT_EQ(associate(), NDIS_STATUS_SUCCESS);
    const ChipOp* wpa = chip.LastWrite(0xFC48);
    ASSERT_EQ(wpa->words.size(), 13u);
    EXPECT_EQ(wpa->words[0], 24);
    EXPECT_EQ(wpa->words[1], 0x16DD);
    EXPECT_EQ(le::Get32(info, 16), 2 + ssid.size() + 24);
    EXPECT_EQ(info[42 + ssid.size()], 0xDD);
    EXPECT_EQ(a->connection.wpa_element_missing, 1);

    // ReassociateWpa: 42-word element record, port cycled.
    chip.ops.clear();
    ASSERT_EQ(Drive([&](NDIS_STATUS s) { return core::ReassociateWpa(a, s, TRUE); }),
              NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Ids(chip.ops), (std::vector<USHORT>{0x0002, 0xFC48, 0x0001}));
    EXPECT_EQ(chip.ops.front().timeout_ms, 500u);
    EXPECT_EQ(chip.ops.back().timeout_ms, 500u);
    EXPECT_EQ(chip.LastWrite(0xFC48)->words.size(), 41u);
    EXPECT_EQ(a->StepMarker, 0x12F);

    // A failing step ends with the marker and its status.
    chip.ops.clear();
    chip.failures[0x2FC02] = NDIS_STATUS_FAILURE;
    EXPECT_EQ(associate(), NDIS_STATUS_FAILURE);
    EXPECT_EQ(a->StepMarker, 0x12F);
    EXPECT_EQ(chip.ops.back().id, 0xFC02);
}

TEST_F(SequenceTest, ConnectionAssociateOutOfMemoryKeepsTheOldSsid) {
    SetString("SSID", "old");
    core::AdapterContext* a = Begin();
    host.SetAllocationFailure([](UINT, std::uint64_t) { return true; });
    const std::string ssid = "a-longer-ssid";
    EXPECT_EQ(core::Associate(a, kProceed, static_cast<ULONG>(ssid.size()),
                              reinterpret_cast<const UCHAR*>(ssid.data())),
              NDIS_STATUS_RESOURCES);
    host.SetAllocationFailure(nullptr);
    EXPECT_STREQ(static_cast<const char*>(a->params.SSID.Buffer), "old");
    EXPECT_TRUE(chip.ops.empty());
}

}  // namespace
}  // namespace seqbench
