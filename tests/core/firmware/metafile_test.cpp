// Record parsing, image selection, image parsing and the alignment fill.
#include <gtest/gtest.h>

#include <chrono>

#include "core/firmware/plugging.h"
#include "tests/core/firmware/srec.h"

namespace {

using namespace fwtest;
using core::FirmwareBlock;
using core::InterfaceRange;
using core::ParsedImage;

class Metafile : public ::testing::Test {
  protected:
    void TearDown() override {
        core::FreeSegments(parsed.segments);
        core::FreeBlock(parsed.plugs);
        core::FreeBlock(parsed.info);
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
    }
    bool Parse(const std::string& text) { return core::ParseImage(nullptr, Text(text), parsed); }
    std::vector<std::pair<ULONG, std::vector<ULONG>>> Log() const {
        std::vector<std::pair<ULONG, std::vector<ULONG>>> out;
        for (const auto& r : host.RecordsOf(ndis::RecordKind::ErrorLog))
            out.emplace_back(r.status, r.values);
        return out;
    }

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    ParsedImage parsed{};
};

TEST(MetafileRecord, ParsesOrRefuses) {
    const std::string good = Rec(3, 0x7E0000, {0x01, 0x02, 0xAB});
    std::string lower = good;
    for (auto& c : lower) c = static_cast<char>(std::tolower(c));
    lower[0] = 'S';
    std::string wrong_digit = good;
    wrong_digit[good.size() - 3] = wrong_digit[good.size() - 3] == '0' ? '1' : '0';
    // A character that is not a hex digit counts as 0: "0G" reads as 0x00.
    std::string odd = Rec(3, 0x100, {0x00, 0x05});
    odd[odd.find("0005") + 1] = 'G';
    struct Case {
        const char* what;
        std::string text;
        ULONG used;
    } cases[] = {
        {"good", good, static_cast<ULONG>(good.size() - 2)},
        {"lower case", lower, static_cast<ULONG>(good.size() - 2)},
        {"junk before the S", "\r\n\r\nxx" + good, static_cast<ULONG>(good.size() + 4)},
        {"one wrong checksum digit", wrong_digit, 0},
        {"non-hex digit as 0", odd, static_cast<ULONG>(odd.size() - 2)},
        {"shorter than 14", "S3050000000", 0},
        {"count past the text", good.substr(0, good.size() - 4), 0},
        {"count below 5", "S30400000000FB00", 0},
        {"no S", "0123456789012345678", 0},
    };
    for (const auto& c : cases) {
        core::SRecord r{};
        EXPECT_EQ(core::ParseRecord(Text(c.text), r), c.used) << c.what;
    }
    core::SRecord r{};
    ASSERT_NE(core::ParseRecord(Text(good), r), 0u);
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.address, 0x7E0000u);
    EXPECT_EQ(r.data_count, 3);
    EXPECT_EQ(r.data[2], 0xAB);
}

TEST(MetafileSelect, AcceptanceRules) {
    const InterfaceRange any{};
    const InterfaceRange range45{{0, 3, 1, 4, 5}};
    const InterfaceRange range12{{0, 3, 1, 1, 2}};
    const InterfaceRange range02{{0, 3, 1, 0, 2}};  // known, though it starts at 0
    const std::string start = Rec(7, 0x3F1801, {});
    const std::string data = Rec(3, 0x3F1800, Bytes(8));
    auto accept = [](const std::string& t, BOOLEAN multi, const InterfaceRange& r,
                     USHORT platform = 0x800A) {
        return core::AcceptImage(Text(t), multi, platform, 0x1F, r) != FALSE;
    };
    EXPECT_TRUE(accept(Info(0x1F) + start + data, TRUE, any));
    EXPECT_TRUE(accept(Info(0x1F) + start + data, TRUE, range45));
    EXPECT_FALSE(accept(Info(0x1F) + start + data, TRUE, range12));
    EXPECT_FALSE(accept(Info(0x1F) + start + data, TRUE, range02));
    EXPECT_FALSE(accept(Info(0x1F) + start, TRUE, any, 0x800B));
    EXPECT_FALSE(accept(Info(0x15) + start, TRUE, any));
    EXPECT_FALSE(accept(Info(0x1F) + Rec(7, 0, {}), TRUE, any));
    // A compatibility record is required even when the range is unknown.
    EXPECT_FALSE(accept(Rec(3, core::kInfoRecords, Words({5, 1, 0x1F, 1, 1, 7})) +
                            Rec(3, core::kInfoRecords, Words({5, 4, 0x800A, 1, 1, 7})) + start,
                        TRUE, any));
    // Identity with 10 data bytes.
    EXPECT_FALSE(accept(Rec(3, core::kInfoRecords, Words({4, 1, 0x1F, 1, 1})) + Info(0x1F) + start,
                        TRUE, any));
    // Data before the last mark: a multi-image metafile ends the scan, a single image skips the
    // record.
    EXPECT_FALSE(accept(data + Info(0x1F) + start, TRUE, any));
    EXPECT_TRUE(accept(data + Info(0x1F) + start, FALSE, any));
    // A later actor record overwrites the mark of an earlier one.
    EXPECT_FALSE(
        accept(Info(0x1F) + Rec(3, core::kInfoRecords, Words({6, 2, 1, 3, 1, 7, 8})) + start, TRUE,
               range45));
}

TEST(MetafileSelect, ChainsAndSingleImages) {
    const InterfaceRange any{};
    const std::string image_a = Info(0x15, 0x800B, 0) + Rec(7, 0x3F0000, {}) + Rec(6, 0, {});
    const std::string image_b = Info(0x15, 0x800A, 0) + Rec(7, 0x3F0000, {}) + Rec(6, 0, {});
    const std::string link0 = Rec(4, 0, {});
    const std::string chain =
        Rec(4, static_cast<std::uint32_t>(link0.size() + image_a.size()), {}) + image_a + link0 +
        image_b;
    ULONG at = 0, length = 0;
    ASSERT_EQ(core::SelectImage(Text(chain), 0x800A, 0x15, any, &at, &length), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chain.substr(at, length), "\r\n" + image_b);  // from the end of the S4 record
    ASSERT_EQ(core::SelectImage(Text(chain), 0x800B, 0x15, any, &at, &length), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chain.substr(at, length), "\r\n" + image_a);
    EXPECT_EQ(core::SelectImage(Text(chain), 0x800C, 0x15, any, &at, &length), NDIS_STATUS_FAILURE);

    // One image without S4: the whole file, the scan starting after the first record.
    const std::string single = Rec(3, 0x7E0000, Bytes(4)) + image_b;
    ASSERT_EQ(core::SelectImage(Text(single), 0x800A, 0x15, any, &at, &length),
              NDIS_STATUS_SUCCESS);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(length, single.size());

    // Broken chains: a link to something that is not an S4, backwards, or past the end.
    const auto link = [](std::size_t to) { return Rec(4, static_cast<std::uint32_t>(to), {}); };
    const std::string to_data =
        link(link0.size() + image_a.size()) + image_a + Rec(3, 0x100, Bytes(2));
    const std::string backwards = link(0) + image_a;
    const std::string beyond = link(100000) + image_a;
    for (const auto* t : {&to_data, &backwards, &beyond}) {
        EXPECT_EQ(core::SelectImage(Text(*t), 0x800A, 0x15, any, &at, &length),
                  NDIS_STATUS_FAILURE);
    }
    // The last link may point back at itself only through the chain: a loop fails instead of
    // hanging.
    const std::string loop = link(link0.size() + image_a.size()) + image_a + link(0 + 1);
    EXPECT_EQ(core::SelectImage(Text(loop), 0x800A, 0x15, any, &at, &length), NDIS_STATUS_FAILURE);
    EXPECT_EQ(core::SelectImage(Text(std::string("no records")), 0x800A, 0x15, any, &at, &length),
              NDIS_STATUS_FAILURE);
}

// Firmware files through the framework's file services: the name ends at its first zero
// character, and a file without a byte in it is no file.
TEST_F(Metafile, FirmwareFiles) {
    machine.files().Put("meta.hex", {'S', '7'});
    machine.files().Put("one.hex", {'S'});
    machine.files().Put("empty.hex", {});
    const struct {
        std::u16string name;
        NDIS_STATUS status;
        UINT length;
    } cases[] = {
        {u"meta.hex", NDIS_STATUS_SUCCESS, 2},
        {std::u16string(u"meta.hex\0old.hex", 16), NDIS_STATUS_SUCCESS, 2},
        {u"one.hex", NDIS_STATUS_SUCCESS, 1},
        {u"empty.hex", NDIS_STATUS_FILE_NOT_FOUND, 0},
        {u"missing.hex", NDIS_STATUS_FILE_NOT_FOUND, 0},
        {u"", NDIS_STATUS_FILE_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        std::u16string name = c.name;
        core::CountedString counted{static_cast<USHORT>(2 * name.size()),
                                    static_cast<USHORT>(2 * name.size()), name.data()};
        core::FirmwareFile file{};
        EXPECT_EQ(core::OpenFirmwareFile(counted, file), c.status);
        EXPECT_EQ(file.length, c.length);
        EXPECT_EQ(file.text != nullptr, c.length != 0);
        EXPECT_EQ(host.OpenFileCount(), c.length != 0 ? 1u : 0u);
        core::CloseFirmwareFile(file);
        EXPECT_EQ(host.OpenFileCount(), 0u);
    }
}

TEST_F(Metafile, SegmentsBlocksAndMarker) {
    const std::string text = Rec(7, 0x1F1801, {}) + Rec(3, core::kInfoRecords, Words({2, 3, 1})) +
                             Rec(3, core::kPlugRecords, Le32({1, 0x7E0004, 4})) +
                             Rec(3, core::kCrcRecords, Le32({0x1F1800, 0x100, 1})) +
                             Rec(3, 0, Bytes(4)) + Rec(3, 0x7E0000, Bytes(16)) +
                             Rec(3, 0x7E0010, Bytes(16, 16)) + Rec(3, 0x7E0030, Bytes(16, 48)) +
                             Rec(6, 0, {}) + Rec(3, 0x900000, Bytes(2));
    ASSERT_TRUE(Parse(text));
    EXPECT_EQ(parsed.start_address, 0x1F1801u);
    EXPECT_EQ(parsed.info->length, 6);
    EXPECT_EQ(parsed.plugs->length, 12);
    const auto segs = List(parsed.segments);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0]->address, 0x7E0000u);
    EXPECT_EQ(segs[0]->length, 32);
    EXPECT_EQ(SegmentBytes(*segs[0]), Bytes(32));
    EXPECT_EQ(segs[1]->address, 0x7E0030u);
    EXPECT_EQ(segs[2]->address, 0x1F17FEu);
    EXPECT_EQ(SegmentBytes(*segs[2]), (std::vector<std::uint8_t>{0xDE, 0xC0}));
}

TEST_F(Metafile, EndsQuietlyOrFails) {
    // A wrong checksum ends the image at that record; it still counts as read.
    std::string bad = Rec(3, 0x100, Bytes(4));
    bad[bad.size() - 3] ^= 1;
    ASSERT_TRUE(
        Parse(Rec(7, 1, {}) + Rec(3, 0x7E0000, Bytes(4)) + bad + Rec(3, 0x7E0004, Bytes(4))));
    EXPECT_EQ(List(parsed.segments).size(), 1u);
    EXPECT_EQ(parsed.segments->length, 4);
    TearDown();
    parsed = {};

    // No start record before the parse ended: failure, nothing kept.
    EXPECT_FALSE(Parse(Rec(3, 0x7E0000, Bytes(4)) + bad + Rec(7, 1, {})));
    EXPECT_EQ(parsed.segments, nullptr);
    EXPECT_EQ(host.OutstandingAllocations(), 0u);

    // A CRC record of other than 12 bytes and a short plug record end the image.
    for (const auto& stop :
         {Rec(3, core::kCrcRecords, Bytes(10)), Rec(3, core::kPlugRecords, Bytes(8))}) {
        ASSERT_TRUE(
            Parse(Rec(7, 1, {}) + Rec(3, 0x100, Bytes(2)) + stop + Rec(3, 0x102, Bytes(2))));
        EXPECT_EQ(parsed.segments->length, 2);
        TearDown();
        parsed = {};
    }
}

TEST_F(Metafile, BlocksStopAt1024Bytes) {
    std::string text = Rec(7, 1, {});
    for (int i = 0; i < 4; ++i) text += Rec(3, 0x10000 + 250u * i, Bytes(250));
    text += Rec(3, 0x10000 + 1000, Bytes(24));  // exactly 1024: still the first segment
    text += Rec(3, 0x10000 + 1024, Bytes(2));
    for (int i = 0; i < 86; ++i) text += Rec(3, core::kPlugRecords, Le32({1, 2, 3}));  // 1032 bytes
    ASSERT_TRUE(Parse(text));
    const auto segs = List(parsed.segments);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0]->length, 1024);  // one more byte would pass 1024: a new segment
    EXPECT_EQ(segs[1]->address, 0x10000u + 1024);
    EXPECT_EQ(parsed.plugs->length, 85 * 12);
    TearDown();
    parsed = {};
    std::string info = Rec(7, 1, {});
    for (int i = 0; i < 5; ++i) info += Rec(3, core::kInfoRecords, Bytes(250));
    info += Rec(3, 0x100, Bytes(2));
    ASSERT_TRUE(Parse(info));
    EXPECT_EQ(parsed.info->length, 1000);
    EXPECT_EQ(parsed.segments->length, 0);  // the parse stopped at the full info block
}

TEST_F(Metafile, AllocationFailuresAreLogged) {
    const std::string text = Rec(7, 1, {}) + Rec(3, core::kCrcRecords, Le32({0x2000, 2, 1})) +
                             Rec(3, 0x100, Bytes(2)) + Rec(3, 0x200, Bytes(2)) +
                             Rec(3, 0x300, Bytes(2));
    const std::vector<std::pair<ULONG, std::vector<ULONG>>> one = {{0xC0001389, {0x300, 1}}};
    // index: 0 info, 1 plug, 2 first segment, 3 and 4 segments, 5 CRC marker
    for (std::uint64_t failing : {0u, 1u, 2u}) {
        host.ClearRecords();
        const std::uint64_t base = host.AllocationCount();
        host.SetAllocationFailure(
            [&](UINT, std::uint64_t index) { return index == base + failing; });
        EXPECT_FALSE(Parse(text)) << failing;
        EXPECT_EQ(Log(), one);
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
    }
    host.ClearRecords();
    std::uint64_t base = host.AllocationCount();
    host.SetAllocationFailure([&](UINT, std::uint64_t index) { return index == base + 4; });
    ASSERT_TRUE(Parse(text));  // the third segment is missing: the image ends there
    EXPECT_EQ(List(parsed.segments).size(), 3u);  // two data segments and the marker
    EXPECT_EQ(Log(), one);
    TearDown();
    parsed = {};
    host.ClearRecords();
    base = host.AllocationCount();
    host.SetAllocationFailure([&](UINT, std::uint64_t index) { return index == base + 5; });
    EXPECT_FALSE(Parse(text));  // the CRC marker segment
    EXPECT_EQ(Log(), one);
    EXPECT_EQ(host.OutstandingAllocations(), 0u);
    host.SetAllocationFailure(nullptr);
}

// Megabytes of one-byte records, each at the address below the one before, so that every record
// is a segment of its own and is continued by the one before it in the list; and plugs
// that run to the end of memory from the lowest segment the image keeps.
TEST_F(Metafile, HostileImageStaysSmallAndQuick) {
    constexpr std::uint32_t kRecords = 200000;
    constexpr std::uint32_t kTop = 0x100000;
    std::string text = Rec(7, 1, {});
    for (int i = 0; i < 85; ++i)
        text += Rec(3, core::kPlugRecords, Le32({core::kFileNameItem, kTop - 511, ~0u}));
    for (std::uint32_t i = 0; i < kRecords; ++i)
        text += Rec(3, kTop - i, {static_cast<std::uint8_t>(0xA0 + i % 16)});
    ASSERT_GT(text.size(), 3u << 20);

    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(Parse(text));
    const UCHAR name[] = "metafile.hex";
    core::ApplyPlugs(parsed.segments, *parsed.plugs, {}, std::span<const UCHAR>(name, 12));
    core::FillAlignment(parsed.segments);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::seconds(2));

    // The image ends at its 512th segment, through the out-of-resources path, and holds no more
    // than those segments and its two other blocks.
    const auto segs = List(parsed.segments);
    ASSERT_EQ(segs.size(), 512u);
    EXPECT_EQ(segs.back()->address, kTop - 511);
    EXPECT_EQ(Log(), (std::vector<std::pair<ULONG, std::vector<ULONG>>>{{0xC0001389, {0x300, 1}}}));
    EXPECT_EQ(host.OutstandingAllocations(), 514u);
    EXPECT_LT(host.OutstandingBytes(), 560u * 1024);
    // Each plug runs from the lowest segment, which is last in the list, up through every
    // contiguous segment above it: the file name, then zeros to the end of the image.
    const std::string plugged = "metafile.hex";
    for (std::size_t k = 0; k < segs.size(); ++k) {
        const auto* segment = segs[segs.size() - 1 - k];
        ASSERT_EQ(segment->address, kTop - 511 + k);
        ASSERT_EQ(core::BlockByte(*segment, 0), k < plugged.size() ? plugged[k] : 0) << k;
    }
}

TEST_F(Metafile, AlignmentFill) {
    ASSERT_TRUE(Parse(Rec(7, 1, {}) + Rec(3, 0x2000, Bytes(250)) +
                      Rec(3, 0x2000 + 250, Bytes(250)) + Rec(3, 0x2000 + 500, Bytes(250)) +
                      Rec(3, 0x2000 + 750, Bytes(250)) + Rec(3, 0x2000 + 1000, Bytes(20)) +
                      Rec(3, 0x2000 + 1020, Bytes(40, 0xA0)) + Rec(3, 0x3000, Bytes(2))));
    const auto list = List(parsed.segments);
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ(list[0]->length, 1020);
    ASSERT_EQ(list[1]->length, 40);
    core::FillAlignment(parsed.segments);
    // The last segment is not contiguous: nothing is copied behind the second.
    EXPECT_EQ(core::BlockByte(*list[1], 40), 0);
    // q = 1020 mod 16 = 12: indexes 0..3 of the next segment follow the data.
    for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(core::BlockByte(*list[0], 1020 + i), 0xA0 + i);
    EXPECT_EQ(core::BlockByte(*list[0], 1024), 0);
    EXPECT_EQ(list[0]->length, 1020);
    EXPECT_EQ(list[1]->length, 40);
}

// The fill along chains of contiguous segments: the phase one copy leaves decides the next, an
// early stop leaves the index it stopped at, and a gap starts the phase again. Segment k holds
// the bytes 0x30 * (k + 1), 0x30 * (k + 1) + 1, ...
TEST_F(Metafile, AlignmentFillAlongAChain) {
    const auto run = [](std::uint8_t first, int n) { return Bytes(n, first); };
    struct Segment {
        ULONG address;
        USHORT length;
        std::vector<std::uint8_t> fill;  // the 16 bytes behind the data, zeros left out
    };
    const struct {
        const char* what;
        std::vector<Segment> chain;
    } cases[] = {
        // 10 bytes, then 3: the copy stops after index 4 of the short one, whose own copy
        // then starts at phase 4 + 3.
        {"early stop",
         {{0x100, 10, run(0x60, 3)}, {0x10A, 3, run(0x90, 9)}, {0x10D, 20, {}}, {0x300, 4, {}}}},
        // 12 bytes carried make the second segment end on a line: nothing behind it.
        {"carried to a line", {{0x100, 20, run(0x60, 12)}, {0x114, 20, {}}, {0x128, 8, {}}}},
        // A gap forgets the phase of the copy before it.
        {"gap",
         {{0x100, 10, run(0x60, 6)}, {0x10A, 20, {}}, {0x300, 20, run(0xC0, 12)}, {0x314, 20, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareBlock* head = nullptr;
        FirmwareBlock** tail = &head;
        for (std::size_t k = 0; k < c.chain.size(); ++k) {
            *tail = core::AllocateBlock(nullptr);
            (*tail)->address = c.chain[k].address;
            (*tail)->length = c.chain[k].length;
            for (ULONG i = 0; i < c.chain[k].length; ++i)
                core::SetBlockByte(**tail, i, static_cast<UCHAR>(0x30 * (k + 1) + i));
            tail = &(*tail)->next;
        }
        core::FillAlignment(head);
        const auto list = List(head);
        for (std::size_t k = 0; k < list.size(); ++k) {
            std::vector<std::uint8_t> behind;
            for (ULONG i = 0; i < 16; ++i)
                behind.push_back(core::BlockByte(*list[k], list[k]->length + i));
            std::vector<std::uint8_t> want = c.chain[k].fill;
            want.resize(16, 0);
            EXPECT_EQ(behind, want) << k;
            EXPECT_EQ(list[k]->length, c.chain[k].length);
        }
        core::FreeSegments(head);
    }
}

}  // namespace
