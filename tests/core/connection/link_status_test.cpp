// Link status, scan results and tallies from information records, with the periodic timer's
// delayed media reports.
#include "core/connection/link_status.h"

#include "platform/kernel/le_bytes.h"
#include "tests/fixtures/sequence_fixture.h"

namespace seqbench {
namespace {

std::vector<UCHAR> Record(USHORT type, const std::vector<USHORT>& words) {
    std::vector<UCHAR> r(4 + 2 * words.size());
    le::Write16(r, 0, static_cast<USHORT>(words.size() + 1));
    le::Write16(r, 2, type);
    for (std::size_t n = 0; n < words.size(); ++n) le::Write16(r, 4 + 2 * n, words[n]);
    return r;
}

class LinkTest : public SequenceTest {
  protected:
    void Link(USHORT status) {
        core::HandleLinkStatus(ctx, Record(core::kInfoLinkStatus, {status}));
    }
    // Periodic ticks of the running adapter.
    void Ticks(int n) { machine.RunFor(static_cast<vm::Nanoseconds>(n) * vm::kSecond); }
    void Connected() {
        Link(1);
        host.ClearRecords();
    }
};

// Ad hoc frames carry the IBSS's BSSID; the chip tells it when the link comes up. Infrastructure
// takes its BSSID from the association response and reads nothing here.
TEST_F(LinkTest, ConnectionAdhocLinkUpTakesTheBssidFromTheChip) {
    core::AdapterContext* a = Begin();
    chip.records[0xFD42] = {0x1102, 0x3322, 0x5544};
    const std::vector<UCHAR> ibss{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    auto bssid = [&] {
        return std::vector<UCHAR>(a->connection.current_bssid, a->connection.current_bssid + 6);
    };
    for (const int port_type : {0, 3}) {
        SCOPED_TRACE(port_type);
        a->params.port_type = static_cast<ULONG>(port_type);
        NdisZeroMemory(a->connection.current_bssid, 6);
        Link(1);
        EXPECT_EQ(bssid(), ibss);
    }
    a->params.port_type = 1;
    NdisZeroMemory(a->connection.current_bssid, 6);
    chip.ops.clear();
    Link(1);
    EXPECT_TRUE(chip.ops.empty());
    EXPECT_EQ(bssid(), std::vector<UCHAR>(6, 0));
    // A chip that refuses the record leaves the BSSID as it was.
    a->params.port_type = 0;
    chip.records.erase(0xFD42);
    NdisMoveMemory(a->connection.current_bssid, ibss.data(), 6);
    Link(1);
    EXPECT_EQ(bssid(), ibss);
}

TEST_F(LinkTest, ConnectionOutOfRangeReportsDisconnectOnTheEleventhTick) {
    core::AdapterContext* a = Begin();
    Ticks(1);  // past the first tick's initial report
    Connected();
    EXPECT_EQ(a->link_state, 1);
    EXPECT_EQ(a->media_disconnected, 0u);
    Link(4);
    EXPECT_EQ(a->link_state, 4);
    EXPECT_NE(a->access_gate & core::kGateDataPath, 0);
    EXPECT_EQ(a->link_loss_countdown, 10);
    Ticks(10);
    EXPECT_TRUE(MediaReports().empty());
    Ticks(1);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_DISCONNECT}));
    EXPECT_EQ(a->media_disconnected, 1u);
}

TEST_F(LinkTest, ConnectionComingBackInRangeCancelsTheDisconnect) {
    core::AdapterContext* a = Begin();
    Ticks(1);
    Connected();
    Link(4);
    Ticks(5);
    Link(2);  // still down: the countdown goes on, not restarted
    EXPECT_LT(a->link_loss_countdown, 10);
    Link(1);
    EXPECT_EQ(a->link_loss_countdown, -1);
    Ticks(12);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_CONNECT}));  // repeated connect
}

TEST_F(LinkTest, ConnectionInRangeWhileDisconnectedConnectsOnTheSecondTick) {
    core::AdapterContext* a = Begin();
    Ticks(1);
    host.ClearRecords();
    Link(5);
    EXPECT_EQ(a->link_state, 1);
    EXPECT_EQ(a->connect_countdown, 1);
    EXPECT_TRUE(MediaReports().empty());
    Ticks(1);
    EXPECT_TRUE(MediaReports().empty());
    Ticks(1);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_CONNECT}));
}

// Roaming: a changed access point (status 3) reports connect again and drops the pairwise and
// default keys in infrastructure mode; a loss before the delayed connect cancels it; in monitor
// mode the link-loss countdown runs out without a disconnect.
TEST_F(LinkTest, ConnectionRoamingPaths) {
    core::AdapterContext* a = Begin();
    Ticks(1);
    Connected();
    a->params.port_type = 1;
    a->crypto.key_slots[core::kPairwiseSlot].key.KeyLength = 32;
    a->crypto.key_slots[0].key.KeyLength = 5;
    Link(3);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_CONNECT}));
    EXPECT_EQ(a->crypto.key_slots[core::kPairwiseSlot].key.KeyLength, 0u);
    EXPECT_EQ(a->crypto.key_slots[0].key.KeyLength, 0u);
    EXPECT_EQ(a->media_disconnected, 0u);

    // In range again while disconnected: the connect waits two ticks; a new loss cancels it.
    host.ClearRecords();
    a->media_disconnected = 1;
    Link(5);
    EXPECT_EQ(a->connect_countdown, 1);
    Link(4);
    EXPECT_EQ(a->connect_countdown, -1);
    Ticks(3);
    EXPECT_TRUE(MediaReports().empty());
    EXPECT_EQ(a->media_disconnected, 1u);

    // Monitor mode: the countdown runs out and the medium stays reported connected.
    Connected();
    a->monitor_mode = 1;
    Link(4);
    EXPECT_EQ(a->link_loss_countdown, 10);
    Ticks(12);
    EXPECT_EQ(a->link_loss_countdown, -1);
    EXPECT_TRUE(MediaReports().empty());
    EXPECT_EQ(a->media_disconnected, 0u);
    a->monitor_mode = 0;
}

TEST_F(LinkTest, ConnectionLinkEventsByPortType) {
    core::AdapterContext* a = Begin();
    // Ad hoc without beacons: a disconnect changes nothing at all.
    a->params.port_type = 3;
    a->link_state = 3;
    a->media_disconnected = 0;
    a->access_gate = 0;
    Link(2);
    EXPECT_EQ(a->link_state, 3);
    EXPECT_EQ(a->access_gate, 0);
    EXPECT_TRUE(MediaReports().empty());
    // Infrastructure: association failed closes the data path, drops the keys and disconnects at
    // once when no countdown case applies.
    a->params.port_type = 1;
    a->crypto.key_slots[0].key.KeyLength = 5;
    Link(6);
    EXPECT_EQ(a->link_state, 5);
    EXPECT_NE(a->access_gate & core::kGateDataPath, 0);
    EXPECT_EQ(a->crypto.key_slots[0].key.KeyLength, 0u);
    EXPECT_EQ(MediaReports(), (std::vector<ULONG>{NDIS_STATUS_MEDIA_DISCONNECT}));
    // Ad hoc with beacons: a disconnect keeps the keys.
    a->params.port_type = 0;
    a->link_state = 1;
    a->crypto.key_slots[0].key.KeyLength = 5;
    Link(2);
    EXPECT_EQ(a->link_state, 5);
    EXPECT_EQ(a->crypto.key_slots[0].key.KeyLength, 5u);
    a->params.port_type = 1;
    // Monitor mode keeps the medium reported connected.
    a->media_disconnected = 0;
    a->monitor_mode = 1;
    host.ClearRecords();
    Link(6);
    EXPECT_TRUE(MediaReports().empty());
    a->monitor_mode = 0;
    // A record of the wrong length, or one cut short of what its length word claims, changes no
    // link state and reports nothing: it carries no status.
    a->link_state = 1;
    a->media_disconnected = 1;
    host.ClearRecords();
    std::vector<UCHAR> cut = Record(core::kInfoLinkStatus, {4, 4});
    cut.resize(6);
    core::HandleLinkStatus(a, Record(core::kInfoLinkStatus, {4, 4}));
    core::HandleLinkStatus(a, Record(core::kInfoLinkStatus, {}));
    core::HandleLinkStatus(a, cut);
    EXPECT_EQ(a->link_state, 1);
    EXPECT_EQ(a->media_disconnected, 1u);
    EXPECT_TRUE(MediaReports().empty());
}

TEST_F(LinkTest, ConnectionScanResultsStoreWholeEntries) {
    core::AdapterContext* a = Begin();
    auto scan = [&](USHORT type, std::size_t entries, std::size_t extra_words) {
        const std::size_t words = type == core::kInfoScanResultsAtim ? 32 : 31;
        std::vector<USHORT> data{0x0001, 0x0002};
        for (std::size_t e = 0; e < entries; ++e) {
            for (std::size_t w = 0; w < words; ++w)
                data.push_back(static_cast<USHORT>((e + 1) << 8 | w));
        }
        data.insert(data.end(), extra_words, 0xEEEE);
        a->scan_pending = 1;
        core::HandleScanResults(a, Record(type, data));
    };
    scan(core::kInfoScanResultsAtim, 3, 0);
    EXPECT_EQ(a->connection.scan_count, 3);
    EXPECT_EQ(a->scan_pending, 0);
    EXPECT_EQ(le::Get16(std::span<const UCHAR>(a->connection.scan_list[2]), 0), 0x0300);
    EXPECT_EQ(le::Get16(std::span<const UCHAR>(a->connection.scan_list[2]), 62),
              0x031F);  // ATIM word
    EXPECT_EQ(le::Get32(std::span<const UCHAR>(a->connection.scan_list[0]), 54),
              0u);  // rates 4..7 cut

    scan(core::kInfoScanResults, 2, 0);
    EXPECT_EQ(a->connection.scan_count, 2);
    EXPECT_EQ(le::Get16(std::span<const UCHAR>(a->connection.scan_list[1]), 0), 0x0200);
    EXPECT_EQ(le::Get16(std::span<const UCHAR>(a->connection.scan_list[1]), 4),
              0x0202);  // its own BSSID
    EXPECT_EQ(le::Get16(std::span<const UCHAR>(a->connection.scan_list[1]), 62),
              0);  // no ATIM word

    scan(core::kInfoScanResults, 36, 0);
    EXPECT_EQ(a->connection.scan_count, 32);

    host.ClearRecords();
    scan(core::kInfoScanResultsAtim, 3, 1);
    EXPECT_EQ(a->connection.scan_count, 32);  // nothing stored
    EXPECT_EQ(a->scan_pending, 1);            // still waiting for the timer to give up
    EXPECT_EQ(HardwareFailures(), (std::vector<std::vector<ULONG>>{{5, 3}}));

    // Unsolicited results are ignored; an empty result ends the scan.
    a->scan_pending = 0;
    core::HandleScanResults(a, Record(core::kInfoScanResults, std::vector<USHORT>(2 + 31, 7)));
    EXPECT_EQ(a->connection.scan_count, 32);
    a->scan_pending = 2;
    core::HandleScanResults(a, Record(core::kInfoScanResults, {0, 0}));
    EXPECT_EQ(a->connection.scan_count, 0);
    EXPECT_EQ(a->scan_pending, 0);
}

TEST_F(LinkTest, ConnectionUnansweredScanIsGivenUpByThePeriodicTimer) {
    core::AdapterContext* a = Begin();
    a->scan_pending = 1;
    Ticks(3);
    EXPECT_EQ(a->scan_pending, 4);
    Ticks(1);
    EXPECT_EQ(a->scan_pending, 0);
    // Results arriving afterwards are unsolicited and ignored.
    core::HandleScanResults(a, Record(core::kInfoScanResults, std::vector<USHORT>(2 + 31, 7)));
    EXPECT_EQ(a->connection.scan_count, 0);
}

TEST_F(LinkTest, ConnectionTalliesAccumulateAndTheDriverCountReplacesUndecryptable) {
    core::AdapterContext* a = Begin();
    a->params.DecryptInDriver = 0;
    std::vector<USHORT> counters(32);
    for (USHORT n = 0; n < 32; ++n) counters[n] = static_cast<USHORT>(0xFFF0 + n % 16);
    core::HandleTallies(a, Record(core::kInfoTallies, counters));
    core::HandleTallies(a, Record(core::kInfoTallies, counters));
    EXPECT_EQ(a->connection.tallies[0], 2u * 0xFFF0);
    EXPECT_EQ(a->connection.tallies[18], 2u * (0xFFF0 + 2));  // DecryptInDriver 0: the chip's count
    EXPECT_EQ(a->connection.tallies[32], 0u);
    a->params.DecryptInDriver = 1;
    a->connection.undecryptable = 7;
    core::HandleTallies(a, Record(core::kInfoTallies, {1, 1}));  // short record: two counters only
    EXPECT_EQ(a->connection.tallies[18], 7u);
    EXPECT_EQ(a->connection.tallies[0], 2u * 0xFFF0 + 1);
    EXPECT_EQ(a->connection.tallies[2], 2u * 0xFFF2);
}

TEST_F(LinkTest, ConnectionUnknownTypesAreIgnoredAndRecordsWithoutATypeAreCounted) {
    core::AdapterContext* a = Begin();
    const USHORT link_state = a->link_state;
    core::RouteInformationRecord(a, Record(0xF999, {4}));
    EXPECT_EQ(a->link_state, link_state);
    EXPECT_EQ(a->connection.malformed_records, 0u);
    core::RouteInformationRecord(a, std::vector<UCHAR>{1, 0});
    EXPECT_EQ(a->connection.malformed_records, 1u);
    core::RouteInformationRecord(a, Record(core::kInfoLinkStatus, {4}));
    EXPECT_NE(a->link_state, link_state);
}

// Lengths that lie about the record: the handlers read only what is there.
TEST_F(LinkTest, ConnectionRecordsShorterThanTheirLengthWordAreNotOverread) {
    core::AdapterContext* a = Begin();
    a->scan_pending = 1;
    for (USHORT type : {core::kInfoTallies, core::kInfoScanResults, core::kInfoScanResultsAtim,
                        core::kInfoLinkStatus}) {
        std::vector<UCHAR> r = Record(type, {1, 2, 3});
        le::Write16(r, 0, 0x7FFF);
        core::RouteInformationRecord(a, r);
        r.resize(3);
        core::RouteInformationRecord(a, r);
    }
    EXPECT_EQ(a->scan_pending, 1);
}

}  // namespace
}  // namespace seqbench
