// Production data items and plugging.
#include "core/firmware/plugging.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/core/firmware/srec.h"

namespace {

using namespace fwtest;
using core::FirmwareBlock;

using Area = std::array<USHORT, core::kProductionDataWords>;

Area MakeArea(std::initializer_list<std::uint16_t> words) {
    Area a{};
    std::size_t i = 0;
    for (auto w : words) a[i++] = w;
    return a;
}

class Plugging : public ::testing::Test {
  protected:
    void SetUp() override {
        plugs = core::AllocateBlock(nullptr);
        a = core::AllocateBlock(nullptr);
        b = core::AllocateBlock(nullptr);
        c = core::AllocateBlock(nullptr);
        a->address = 0x1000;
        a->length = 32;
        b->address = 0x1020;  // contiguous to a
        b->length = 16;
        c->address = 0x2000;
        c->length = 8;
        a->next = b;
        b->next = c;
    }
    void TearDown() override {
        core::FreeBlock(plugs);
        core::FreeSegments(a);
        EXPECT_EQ(host.OutstandingAllocations(), 0u);
    }
    void Plug(std::uint32_t item, std::uint32_t address, std::uint32_t length) {
        const auto rec = Le32({item, address, length});
        for (ULONG i = 0; i < rec.size(); ++i)
            core::SetBlockByte(*plugs, plugs->length + i, rec[i]);
        plugs->length = static_cast<USHORT>(plugs->length + 12);
    }
    void Apply(const Area& area, const std::string& name = "") {
        core::ApplyPlugs(a, *plugs, area, Text(name));
    }

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    FirmwareBlock* plugs = nullptr;
    FirmwareBlock *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST(ProductionItems, FindStaysInsideTheArea) {
    const Area area = MakeArea({3, 1, 0x0102, 0x0304, 2, 0x0400, 7, 4, 0x0101, 1, 2, 3, 0, 0});
    ASSERT_NE(core::FindProductionItem(area, 1), nullptr);
    EXPECT_EQ(core::FindProductionItem(area, 1), &area[0]);
    EXPECT_EQ(core::FindProductionItem(area, 0x0400), &area[4]);
    EXPECT_EQ(core::FindProductionItem(area, 0x0101), &area[7]);
    EXPECT_EQ(core::FindProductionItem(area, 0x0003), nullptr);
    EXPECT_EQ(core::FindProductionItem(MakeArea({3, 2, 0, 0, 2, 1, 0}), 1), nullptr);
    const USHORT two[] = {1, 1};  // an area just large enough for item 1
    EXPECT_EQ(core::FindProductionItem(two, 1), &two[0]);
    // The last item may end on the area's last word, not one word beyond it.
    Area edge{};
    edge[0] = 507;
    edge[1] = 1;
    edge[508] = 3;
    edge[509] = 0x0200;
    EXPECT_EQ(core::FindProductionItem(edge, 0x0200), &edge[508]);
    edge[508] = 4;
    EXPECT_EQ(core::FindProductionItem(edge, 0x0200), nullptr);
    // An item whose length runs past the 1024 bytes ends the search.
    Area long_item = MakeArea({3, 1, 0, 0, 0xFFF0, 0x0400});
    EXPECT_EQ(core::FindProductionItem(long_item, 0x0400), nullptr);
    // Items chained to the very end without an end item.
    Area full{};
    full[0] = 1;
    full[1] = 1;
    for (std::size_t i = 2; i + 1 < full.size(); i += 2) {
        full[i] = 1;
        full[i + 1] = 0x0777;
    }
    EXPECT_EQ(core::FindProductionItem(full, 0x0999), nullptr);
}

TEST(ProductionItems, BootstrapData) {
    Area area{};
    area.fill(0xFFFF);
    core::BuildBootstrapData(area, 1, TRUE);
    EXPECT_EQ(std::vector<USHORT>(area.begin(), area.begin() + 10),
              (std::vector<USHORT>{3, 1, 0x4040, 0x4040, 2, 0x0400, 7, 0, 0, 0}));
    core::BuildBootstrapData(area, 0, FALSE);
    EXPECT_EQ(area[6], 1);
}

TEST_F(Plugging, FileNameIsTheBaseName) {
    for (const char* name : {"C:\\firmware\\metafile.hex", "C:metafile.hex", "metafile.hex"}) {
        plugs->length = 0;
        Plug(core::kFileNameItem, 0x1000, 16);
        Apply(Area{}, name);
        const std::string base = "metafile.hex";
        std::vector<std::uint8_t> want(base.begin(), base.end());
        want.resize(16, 0);
        const auto bytes = SegmentBytes(*a);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16), want) << name;
    }
}

TEST_F(Plugging, AcrossContiguousSegmentsAndCut) {
    Area area = MakeArea({9, 1, 0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x0C0B, 0x0E0D, 0x100F, 0});
    Plug(1, 0x1018, 16);  // 8 bytes into a, 8 into b
    Plug(1, 0x1028, 16);  // 8 bytes into b, then nothing contiguous: cut
    Apply(area);
    const auto bytes_a = SegmentBytes(*a);
    const auto bytes_b = SegmentBytes(*b);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bytes_a[24 + i], i + 1);
        EXPECT_EQ(bytes_b[i], i + 9);
        EXPECT_EQ(bytes_b[8 + i], i + 1);
    }
    EXPECT_EQ(core::BlockByte(*b, 16), 0);  // nothing written past the segment
    EXPECT_EQ(SegmentBytes(*c), std::vector<std::uint8_t>(8, 0));
}

TEST_F(Plugging, MissingItemsUnknownAddressesAndRepeats) {
    Area area = MakeArea({3, 1, 0x1111, 0x2222, 2, 0x0400, 0x3333, 0});
    Plug(0x0101, 0x1000, 4);  // no such item: the bytes stay
    Plug(1, 0x3000, 4);       // no segment holds it
    Plug(1, 0x2000, 4);
    Plug(0x0400, 0x2000, 2);  // later plugs win
    Apply(area);
    EXPECT_EQ(SegmentBytes(*a), std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(SegmentBytes(*c), (std::vector<std::uint8_t>{0x33, 0x33, 0x22, 0x22, 0, 0, 0, 0}));
    // An area whose first item is not 1 plugs nothing.
    plugs->length = 0;
    Plug(1, 0x1000, 4);
    Apply(MakeArea({3, 2, 0x5555, 0x5555, 0}));
    EXPECT_EQ(SegmentBytes(*a), std::vector<std::uint8_t>(32, 0));
}

TEST_F(Plugging, PlugPastTheAreaReadsZeros) {
    // The last item sits at the end of the area; a long plug takes its data and zeros after it.
    Area area{};
    area[0] = 507;
    area[1] = 1;
    area[508] = 3;
    area[509] = 0x0200;
    area[510] = 0xBBAA;
    area[511] = 0xDDCC;
    Plug(0x0200, 0x1000, 48);  // through a and into b
    Apply(area);
    const auto bytes = SegmentBytes(*a);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6),
              (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0, 0}));
}

}  // namespace
