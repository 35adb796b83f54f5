// The resumable firmware sequences, driven through a test double of the chip operations that
// answers either at once or later (returning pending first, as the USB driver's operations do).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/firmware/firmware_bus.h"
#include "core/firmware/firmware_steps.h"
#include "tests/firmware/srec.h"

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

struct Double {
    bool async = false;
    std::size_t fail_at = ~std::size_t{0};  // index of the operation that fails
    USHORT location = 1;
    std::size_t record_words = 5;  // length, id and data words the record read hands over
    std::vector<Op> ops;
    NDIS_STATUS Answer(AdapterContext* a, std::string what) {
        ops.push_back({std::move(what), a->StepMarker, a->SubStep});
        last = ops.size() - 1 == fail_at ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS;
        return async ? NDIS_STATUS_PENDING : last;
    }
    NDIS_STATUS last = NDIS_STATUS_SUCCESS;
} g;

const core::ChipOperations kOps = [] {
    core::ChipOperations o{};
    o.IssueCommand = [](AdapterContext* a, core::CommandBlock& b, ULONG, UCHAR) {
        char text[40];
        std::snprintf(text, sizeof text, "command %04X %04X %04X", b.word[0], b.word[1], b.word[2]);
        return g.Answer(a, text);
    };
    o.ReadConfigRecord = [](AdapterContext* a, USHORT id, std::span<UCHAR> buffer, USHORT* size,
                            UCHAR) {
        // The answer lands in the buffer; with the asynchronous double it is there when resumed.
        auto rec =
            fwtest::Words({static_cast<std::uint16_t>(g.record_words - 1), id, 512, 0, g.location});
        rec.resize(2 * g.record_words);
        for (std::size_t i = 0; i < rec.size() && i < buffer.size(); ++i) buffer[i] = rec[i];
        *size = static_cast<USHORT>(rec.size());
        return g.Answer(a, "read record " + std::to_string(id));
    };
    o.ReadAuxMemory = [](AdapterContext* a, std::span<USHORT> d, ULONG address, UCHAR) {
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<USHORT>(0xA000 + i);
        return g.Answer(a, "aux read " + std::to_string(address) + " " + std::to_string(d.size()));
    };
    o.WriteAuxMemory = [](AdapterContext* a, std::span<const USHORT> s, ULONG address, UCHAR) {
        return g.Answer(a, "aux write " + std::to_string(address) + " " + std::to_string(s.size()));
    };
    o.SetAuxPort = [](AdapterContext* a, BOOLEAN enable, UCHAR) {
        return g.Answer(a, enable ? "aux enable" : "aux disable");
    };
    return o;
}();

class Steps : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        g = Double{};
        g.async = GetParam();
        adapter = std::make_unique<AdapterContext>();
        adapter->chip = &kOps;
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
    void Reset() {
        g = Double{};
        g.async = GetParam();
    }

    // Starts a sequence and, with the asynchronous double, resumes it with each operation's status.
    template <typename Run>
    NDIS_STATUS Drive(Run run) {
        NDIS_STATUS s = run(core::kProceed);
        for (int guard = 0; s == NDIS_STATUS_PENDING && guard < 100; ++guard) s = run(g.last);
        return s;
    }
    NDIS_STATUS Station(const core::FirmwareBlock* list) {
        return Drive([&](NDIS_STATUS code) {
            return core::DownloadStationImage(adapter.get(), code, 0x3F1801, list, g.async ? 0 : 1);
        });
    }
    NDIS_STATUS Production() {
        return Drive([&](NDIS_STATUS code) {
            return core::ReadProductionData(adapter.get(), code, area, g.async ? 0 : 1);
        });
    }

    vm::Machine machine;
    ndis::FrameworkHost host{machine};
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
    EXPECT_EQ(g.ops, want);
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
        g.ops.clear();
        g.fail_at = c.fail_at;
        EXPECT_EQ(Station(segments), c.result) << c.fail_at;
        EXPECT_EQ(g.ops.size(), c.ops) << c.fail_at;
        EXPECT_TRUE(core::AtStep(adapter.get(), 0x136, 0));
    }
    g.ops.clear();
    g.fail_at = ~std::size_t{0};
    EXPECT_EQ(Station(nullptr), NDIS_STATUS_SUCCESS);  // an empty list: only the initialise command
    EXPECT_EQ(g.ops, (std::vector<Op>{At("command 0000 0000 0000", 0x136, 0)}));
}

TEST_P(Steps, ProductionData) {
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    const std::vector<Op> want = {
        At("read record 64772", 0xFFFF, 0x3FD04),
        At("aux enable", 0xFFFF, 0x50000),
        At("aux read 3735552 512", 3, 0),
        At("aux disable", 0x118, 0),
    };
    EXPECT_EQ(g.ops, want);
    EXPECT_EQ(area[0], 0xA000);
    EXPECT_EQ(area[511], 0xA000 + 511);

    Reset();
    g.location = 2;
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(g.ops.size(), 4u);
    EXPECT_EQ(g.ops[2].what, "aux read 8323072 512");

    // Any other location: the record stays in the area and the read ends with success.
    Reset();
    g.location = 3;
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(g.ops.size(), 1u);
    EXPECT_EQ(area[1], 0xFD04);
    EXPECT_TRUE(core::AtStep(adapter.get(), 0x118, 0));

    // A record too short to hold the location word: what the area held before must count neither
    // as the location nor as production items.
    Reset();
    g.record_words = 4;
    for (auto& w : area) w = 0x0101;
    area[1] = 1;
    area[4] = 1;
    EXPECT_EQ(Production(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(g.ops.size(), 1u);
    EXPECT_EQ(std::vector<USHORT>(area, area + 6), (std::vector<USHORT>{3, 0xFD04, 512, 0, 0, 0}));
    EXPECT_EQ(area[511], 0);

    for (std::size_t fail : {0u, 1u, 2u, 3u}) {
        Reset();
        g.fail_at = fail;
        EXPECT_EQ(Production(), NDIS_STATUS_FAILURE) << fail;
        EXPECT_EQ(g.ops.size(), fail + 1);
        EXPECT_TRUE(core::AtStep(adapter.get(), 0x118, 0));
    }
}

// A bus without firmware steps (no plain reset, no memory probe, no primary download): a chip
// without firmware cannot be loaded, and the load says so at the probe.
TEST_P(Steps, BusWithoutFirmwareSteps) {
    g.fail_at = 0;  // the identity read: no firmware runs
    adapter->params.PlatformID = 0x800A;
    EXPECT_EQ(core::LoadAdapterFirmware(adapter.get()), NDIS_STATUS_FAILURE);
    EXPECT_EQ(g.ops, (std::vector<Op>{At("read record 64779", 0, 0)}));
    EXPECT_EQ(adapter->params.LoadFirmware, 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, Steps, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Asynchronous" : "Synchronous"; });

}  // namespace
