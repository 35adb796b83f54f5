// The resumable firmware sequences, driven through the fake chip, which answers either at once or
// later (returning pending first, as the USB driver's operations do).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bus_operations.h"
#include "core/firmware/firmware_bus.h"
#include "core/firmware/firmware_steps.h"
#include "tests/core/firmware/srec.h"
#include "tests/fixtures/fake_chip.h"

namespace {

using core::AdapterContext;
using Marker = decltype(AdapterContext::StepMarker);
using Sub = decltype(AdapterContext::SubStep);

struct Op {
    std::string what;
    Marker marker;
    Sub sub;
    bool operator==(const Op&) const = default;
};
Op At(std::string what, ULONG marker, ULONG sub) {
    return {std::move(what), static_cast<Marker>(marker), static_cast<Sub>(sub)};
}
std::ostream& operator<<(std::ostream& o, const Op& op) {
    return o << op.what << " @" << std::hex << op.marker << "/" << op.sub;
}

// An operation of the fake chip as these tests name it.
Op Described(const testchip::ChipOp& op) {
    using testchip::OpKind;
    char text[40] = "";
    switch (op.kind) {
        case OpKind::kCommand:
            std::snprintf(text, sizeof text, "command %04X %04X %04X", op.id, op.words[0],
                          op.words[1]);
            break;
        case OpKind::kRead:
            std::snprintf(text, sizeof text, "read record %u", op.id);
            break;
        case OpKind::kAuxRead:
        case OpKind::kAuxWrite:
            std::snprintf(text, sizeof text, "aux %s %lu %zu",
                          op.kind == OpKind::kAuxRead ? "read" : "write",
                          static_cast<unsigned long>(op.address), op.words.size());
            break;
        case OpKind::kAuxPort:
            std::snprintf(text, sizeof text, "aux %s", op.id != 0 ? "enable" : "disable");
            break;
        default:
            std::snprintf(text, sizeof text, "other");
            break;
    }
    return At(text, op.marker, op.firmware_sub_step);
}

class Steps : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        Reset();
        adapter = std::make_unique<AdapterContext>();
        adapter->bus_ops = &testchip::FakeChip::kBusOps;
        ULONG address = 0x100;
        core::FirmwareBlock** tail = &segments;
        for (int length : {4, 5, 2}) {  // an odd length leaves its last byte out
            *tail = core::AllocateBlock(nullptr);
            (*tail)->address = address;
            (*tail)->length = static_cast<USHORT>(length);
            tail = &(*tail)->next;
            address += 0x100;
        }
    }
    void TearDown() override { core::FreeSegments(segments); }
    // A fresh chip whose production data location record says `location`; `record_words` is the
    // record's size in words, length and id included.
    void Reset(USHORT location = 1, std::size_t record_words = 5) {
        chip.emplace();
        chip->async = GetParam();
        std::vector<USHORT> words{512, 0, location};
        words.resize(record_words - 2);
        chip->records[core::kRecordProductionLocation] = words;
    }
    std::vector<Op> Ops() const {
        std::vector<Op> out;
        for (const auto& op : chip->ops) out.push_back(Described(op));
        return out;
    }

    // Starts a sequence and, with the asynchronous double, resumes it with each operation's status.
    template <typename Run>
    NDIS_STATUS Drive(Run run) {
        NDIS_STATUS s = run(core::kProceed);
        for (int guard = 0; s == NDIS_STATUS_PENDING && guard < 100; ++guard)
            s = run(chip->Complete());
        return s;
    }
    NDIS_STATUS Station(const core::FirmwareBlock* list) {
        return Drive([&](NDIS_STATUS code) {
            return core::DownloadStationImage(adapter.get(), code, 0x3F1801, list,
                                              chip->async ? 0 : 1);
        });
    }
    NDIS_STATUS Production() {
        return Drive([&](NDIS_STATUS code) {
            return core::ReadProductionData(adapter.get(), code, area, chip->async ? 0 : 1);
        });
    }

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
    std::optional<testchip::FakeChip> chip;
    std::unique_ptr<AdapterContext> adapter;
    core::FirmwareBlock* segments = nullptr;
    USHORT area[core::kProductionDataWords] = {};
};

TEST_P(Steps, StationDownload) {
    EXPECT_EQ(Station(segments), NDIS_STATUS_SUCCESS);
    const std::vector<Op> want = {
        At("command 0000 0000 0000", 0xFFFF, 0x10122),
        At("command 0122 1801 003F", 3, 0),
        At("aux enable", 0x36, 0),
        At("aux write 256 2", 0x36, 0),
        At("aux write 512 2", 0x36, 0),
        At("aux write 768 1", 3, 0),
        At("aux disable", 0xFFFF, 0x10022),
        At("command 0022 0000 0000", 0xFFFF, 0x10000),
        At("command 0000 0000 0000", 0x136, 0),
    };
    EXPECT_EQ(Ops(), want);
    EXPECT_TRUE(core::AtStep(adapter.get(), 0x136, 0));
    EXPECT_EQ(adapter->access_gate, 7);
}

TEST_P(Steps, StationDownloadStopsAtAFailure) {
    struct Case {
        std::size_t fail_at;
        std::size_t ops;
        NDIS_STATUS result;
    } cases[] = {
        {0, 9, NDIS_STATUS_SUCCESS},  // the first initialise is not checked
        {1, 2, NDIS_STATUS_FAILURE},  // download enable
        {4, 5, NDIS_STATUS_FAILURE},  // second segment
        {7, 8, NDIS_STATUS_FAILURE},  // start of the image
        {8, 9, NDIS_STATUS_FAILURE},  // the final initialise is the result
    };
    for (const auto& c : cases) {
        chip->ops.clear();
        chip->fail_at = c.fail_at;
        EXPECT_EQ(Station(segments), c.result) << c.fail_at;
        EXPECT_EQ(chip->ops.size(), c.ops) << c.fail_at;
        EXPECT_TRUE(core::AtStep(adapter.get(), 0x136, 0));
    }
    chip->ops.clear();
    chip->fail_at = ~std::size_t{0};
    EXPECT_EQ(Station(nullptr), NDIS_STATUS_SUCCESS);  // an empty list: only the initialise command
    EXPECT_EQ(Ops(), (std::vector<Op>{At("command 0000 0000 0000", 0x136, 0)}));
}

TEST_P(Steps, ProductionData) {
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    const std::vector<Op> want = {
        At("read record 64772", 0xFFFF, 0x3FD04),
        At("aux enable", 0xFFFF, 0x50000),
        At("aux read 3735552 512", 3, 0),
        At("aux disable", 0x118, 0),
    };
    EXPECT_EQ(Ops(), want);
    EXPECT_EQ(area[0], 0xA000);
    EXPECT_EQ(area[511], 0xA000 + 511);

    Reset(2);
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(Ops().size(), 4u);
    EXPECT_EQ(Ops()[2].what, "aux read 8323072 512");

    // Any other location: the record stays in the area and the read ends with success.
    Reset(3);
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip->ops.size(), 1u);
    EXPECT_EQ(area[1], 0xFD04);
    EXPECT_TRUE(core::AtStep(adapter.get(), 0x118, 0));

    // A record too short to hold the location word: what the area held before must count neither
    // as the location nor as production items.
    Reset(1, 4);
    for (auto& w : area) w = 0x0101;
    area[1] = 1;
    area[4] = 1;
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(chip->ops.size(), 1u);
    EXPECT_EQ(std::vector<USHORT>(area, area + 6), (std::vector<USHORT>{3, 0xFD04, 512, 0, 0, 0}));
    EXPECT_EQ(area[511], 0);

    for (std::size_t fail : {0u, 1u, 2u, 3u}) {
        Reset();
        chip->fail_at = fail;
        EXPECT_EQ(Production(), NDIS_STATUS_FAILURE) << fail;
        EXPECT_EQ(chip->ops.size(), fail + 1);
        EXPECT_TRUE(core::AtStep(adapter.get(), 0x118, 0));
    }
}

// A bus without firmware steps (no plain reset, no memory probe, no primary download): a chip
// without firmware cannot be loaded, and the load says so at the probe.
TEST_P(Steps, BusWithoutFirmwareSteps) {
    chip->fail_at = 0;  // the identity read: no firmware runs
    adapter->params.PlatformID = 0x800A;
    EXPECT_EQ(core::LoadAdapterFirmware(adapter.get()), NDIS_STATUS_FAILURE);
    EXPECT_EQ(Ops(), (std::vector<Op>{At("read record 64779", 0, 0)}));
    EXPECT_EQ(adapter->params.LoadFirmware, 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, Steps, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Asynchronous" : "Synchronous"; });

}  // namespace
