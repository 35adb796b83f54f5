// Firmware states and transitions: no firmware, the memory variants, the primary image in RAM,
// the station image through the download commands, the production data and the flash.
#include <gtest/gtest.h>

#include "tests/sim/adapter/register_host.h"

namespace adapter_test {
namespace {

// Takes the chip through its firmware states the way a downloading host does. A primary image is
// written into RAM through the auxiliary port and started by a reset; the running primary then
// accepts a station image between two download commands and hands over to it. Broken or mismatched
// images must leave the chip in the state it had before. The last tests start from the default
// firmware and check that production data and flash are reached at the right addresses and that
// flash contents outlive the adapter.
FirmwareInfo Primary() {
    return {kPrimaryComponent, 4, 1, 1, 0, 4, 5, 0, "AF010104.HEX"};
}
// `bottom` and `top` give the range of primary images that the station image works with. The
// default 4 to 4 lies inside the 4 to 5 that Primary() offers, while 1 to 2 does not and gets the
// image refused. `level` is what the chip later reports in its station identity and range records.
FirmwareInfo Station(std::uint16_t level = 8, std::uint16_t bottom = 4, std::uint16_t top = 4) {
    return {kStationComponent,
            6,
            1,
            level,
            level,
            bottom,
            top,
            1,
            "RF0108" + std::to_string(level) + ".hex"};
}

// Each test begins with a chip that has no firmware and the high memory variant, once on each bus.
// A test therefore has to load a primary image before a station image can follow.
class AdapterDownload : public ::testing::TestWithParam<BusType> {
  protected:
    void SetUp() override {
        AdapterOptions o;
        o.bus = GetParam();
        o.chip.power_on = FirmwareState::kNone;
        o.chip.memory_variant = MemoryVariant::kHigh;
        adapter = std::make_unique<Adapter>(m, o);
        host = std::make_unique<Host>(m, *adapter);
    }
    void WriteSegments(const std::vector<ImageSegment>& segments) {
        for (const auto& s : segments) {
            std::vector<std::uint16_t> w;
            // Bytes are paired low byte first, as the auxiliary port moves words. An odd last byte
            // would be left out.
            for (std::size_t i = 0; i + 1 < s.bytes.size(); i += 2)
                w.push_back(static_cast<std::uint16_t>(s.bytes[i] | s.bytes[i + 1] << 8));
            host->AuxWrite(s.address, w);
        }
    }
    // Primary image into RAM with the hold / run host control values of the variant.
    bool LoadPrimary(const std::vector<ImageSegment>& segments) {
        // Both control values carry bit 0x10, which this memory variant needs. RAM keeps its
        // contents over a reset, so the image written after 0x1F is still there when 0x17 starts
        // it. A chip that found no valid image answers no command, which is why completion of the
        // first one is the result.
        host->Reset(0x1F);
        WriteSegments(segments);
        host->Reset(0x17);
        return host->Command(cmd::kInitialise).completed;
    }
    // Needs a running primary image, since that is what executes the download commands. The start
    // address is split into low and high words: 0x3F0C01 goes out as 0x0C01 and 0x003F. A refused
    // first command is returned at once, before anything is written; otherwise the answer to the
    // closing command 0x0022 is returned, after the auxiliary port has been shut again.
    Cmd LoadStation(const std::vector<ImageSegment>& segments, std::uint32_t start) {
        host->Command(cmd::kInitialise);
        Cmd c = host->Command(0x0122, static_cast<std::uint16_t>(start),
                              static_cast<std::uint16_t>(start >> 16));
        if (c.Result()) return c;
        EXPECT_TRUE(host->SetAux(true));
        WriteSegments(segments);
        EXPECT_TRUE(host->SetAux(false));
        return host->Command(0x0022);
    }

    vm::Machine m;
    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<Host> host;
};

TEST_P(AdapterDownload, WithoutFirmwareNothingAnswersCommands) {
    // The identity read is how a host learns that the chip needs firmware: lost, not a fault.
    Cmd c = host->Command(cmd::kAccessRead, kRecordIdentity, 0, 0, 5);
    EXPECT_FALSE(c.completed);
    EXPECT_EQ(adapter->chip().Firmware(), FirmwareState::kNone);
    EXPECT_EQ(adapter->Unexpected().tolerated, 1u);
    EXPECT_EQ(adapter->Unexpected().Total(), 0u);
    // Any other command to a chip without firmware is.
    c = host->Command(cmd::kAccessRead, kRecordPortType, 0, 0, 5);
    EXPECT_FALSE(c.completed);
    EXPECT_EQ(adapter->Unexpected().wrong_state, 1u);
}

TEST_P(AdapterDownload, OnlyTheAdaptersMemoryVariantReadsBack) {
    const std::vector<std::uint16_t> probe{0xE100, 0xFFA1};
    host->Reset(0xCE);  // values without bit 0x10: the other variant
    host->AuxWrite(0x7E0038, probe);
    EXPECT_NE(host->AuxRead(0x7E0038, 2), probe);
    // 0xDE is 0xCE with bit 0x10 added, so only the variant changes between the two probes.
    host->Reset(0xDE);
    host->AuxWrite(0x7E0038, probe);
    EXPECT_EQ(host->AuxRead(0x7E0038, 2), probe);
    host->Reset(0x1F);  // RAM keeps its contents over a reset
    EXPECT_EQ(host->AuxRead(0x7E0038, 2), probe);
}

TEST_P(AdapterDownload, PrimaryThenStationImageRun) {
    auto primary = BuildImage(Primary(), image::kPrimaryRam);
    ASSERT_TRUE(LoadPrimary(PrepareForDownload(primary, 0x4040, 0x4040)));
    EXPECT_EQ(adapter->chip().Firmware(), FirmwareState::kPrimary);
    // The last two words are the 4 and 5 given in Primary().
    EXPECT_EQ(*host->ReadRecord(kRecordPrimaryRange), (std::vector<std::uint16_t>{0, 3, 4, 4, 5}));
    EXPECT_FALSE(host->ReadRecord(kRecordStationRange).has_value());
    EXPECT_NE(host->Command(cmd::kEnablePort).Result(), 0);  // the primary image has no MAC

    auto station = BuildImage(Station(10), 0x3F0C01, 512);
    Cmd run = LoadStation(PrepareForDownload(station, 0x0102, 0x0304), 0x3F0C01);
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(run.Result(), 0);
    EXPECT_TRUE(host->Command(cmd::kInitialise).completed);
    EXPECT_EQ(adapter->chip().Firmware(), FirmwareState::kStation);
    // The fifth word is the level passed to Station(), here 10.
    EXPECT_EQ(host->ReadRecord(kRecordStationRange)->at(4), 10);
    EXPECT_EQ(*host->ReadRecord(kRecordStationIdentity),
              (std::vector<std::uint16_t>{0x1F, 6, 1, 10}));
}

TEST_P(AdapterDownload, BrokenPrimaryImagesLeaveTheChipWithoutFirmware) {
    auto good = BuildImage(Primary(), image::kPrimaryRam);
    auto no_marker = PrepareForDownload(good, 0x4040, 0x4040);
    // The last segment is the marker that shows a complete image; without it the image must not
    // start.
    no_marker.pop_back();
    auto unplugged = good.data;  // no plug, no marker
    // The marker is added back by hand, as the bytes 0xDE, 0xC0 two below the check address. That
    // leaves the missing plug as the only defect of this image.
    unplugged.push_back({good.check_address - 2, {0xDE, 0xC0}});
    FirmwareInfo station_as_primary = Station();
    // This image is prepared like a good one, but it names the station component where a primary
    // is expected.
    auto wrong = PrepareForDownload(BuildImage(station_as_primary, image::kPrimaryRam), 1, 1);
    for (const auto& segments : {no_marker, unplugged, wrong}) {
        EXPECT_FALSE(LoadPrimary(segments));
        EXPECT_EQ(adapter->chip().Firmware(), FirmwareState::kNone);
    }
    // The same chip still takes a good image, so the failed attempts left nothing behind that
    // blocks a later one.
    ASSERT_TRUE(LoadPrimary(PrepareForDownload(good, 0x4040, 0x4040)));
}

TEST_P(AdapterDownload, StationImageIsCheckedBeforeItRuns) {
    auto primary = BuildImage(Primary(), image::kPrimaryRam);
    struct Case {
        std::vector<ImageSegment> segments;
        std::uint32_t start;
    };
    auto station = BuildImage(Station(), 0x3F1801);
    auto incomplete = PrepareForDownload(station, 1, 2);
    incomplete.front().bytes.resize(100);  // the end of the image never arrived
    // A range of 1 to 2 does not meet the primary's 4 to 5.
    auto incompatible = PrepareForDownload(BuildImage(Station(7, 1, 2), 0x3F1801), 1, 2);
    // The incomplete image goes first: once a whole image sat in RAM, a partial download over it
    // would leave a complete image behind.
    for (const Case& c : {Case{incomplete, 0x3F1801},
                          Case{PrepareForDownload(station, 1, 2), 0x3F0001},  // wrong start
                          Case{incompatible, 0x3F1801}}) {
        // The primary is loaded anew for every case, so none starts from the state that the
        // previous refusal left.
        ASSERT_TRUE(LoadPrimary(PrepareForDownload(primary, 0x4040, 0x4040)));
        Cmd run = LoadStation(c.segments, c.start);
        // The result sits in the high byte of the status, hence the shift. A successful command
        // has 0 there, so its status equals the bare command code, as the check of kInitialise
        // below expects.
        EXPECT_EQ(run.Result(), result::kBadImage << 8);
        // The primary image that ran the download keeps running and answers as a primary.
        EXPECT_EQ(adapter->chip().Firmware(), FirmwareState::kPrimary);
        EXPECT_EQ(host->Command(cmd::kInitialise, 0, 0, 0, 5).status, cmd::kInitialise);
        EXPECT_EQ(host->Command(cmd::kEnablePort).Result(), result::kWrongState << 8);
        EXPECT_TRUE(host->ReadRecord(kRecordIdentity));
        EXPECT_FALSE(host->ReadRecord(kRecordPortType));
        EXPECT_EQ(host->Read(reg::kSwSupport0), kPrimaryComponent);
    }
    // A refused image is an ordinary answer to the host and must not be counted as a fault on its
    // side.
    EXPECT_EQ(adapter->Unexpected().Total(), 0u);
}

TEST_P(AdapterDownload, PlainResetRestartsTheLatchedBootAndDropsTheStation) {
    auto primary = BuildImage(Primary(), image::kPrimaryRam);
    ASSERT_TRUE(LoadPrimary(PrepareForDownload(primary, 0x4040, 0x4040)));
    auto station = BuildImage(Station(), 0x3F0C01);
    ASSERT_EQ(LoadStation(PrepareForDownload(station, 1, 2), 0x3F0C01).Result(), 0);
    // No image is written again here: the primary has to come back from what RAM still holds, and
    // the station image must not be resumed although it was running.
    host->ResetPlain();
    m.RunFor(vm::kMillisecond);
    EXPECT_EQ(adapter->chip().Firmware(), FirmwareState::kPrimary);
}

INSTANTIATE_TEST_SUITE_P(Adapter, AdapterDownload,
                         ::testing::Values(BusType::kPci, BusType::kPcCard));

TEST(AdapterFirmware, ProductionDataSitsWhereRecordFD04Says) {
    for (int location : {1, 2}) {
        for (BusType bus : {BusType::kPci, BusType::kPcCard}) {
            vm::Machine m;
            AdapterOptions o;
            o.bus = bus;
            o.chip.production_location = static_cast<std::uint16_t>(location);
            Adapter a(m, o);
            Host h(m, a);
            ASSERT_EQ(h.ReadRecord(kRecordProductionLocation)->at(2), location);
            ASSERT_TRUE(h.SetAux(true));
            std::uint32_t address = location == 1 ? 0x390000 : 0x7F0000;
            // The mask keeps 19 bits: 0x390000 becomes 0x10000 and 0x7F0000 becomes 0x70000.
            if (bus == BusType::kPci) address &= 0x7FFFF;  // what a PCI host can reach
            auto head = h.AuxRead(address, 4);
            EXPECT_EQ(head[1], 0x0001);  // the first item is the version item
            h.AuxWrite(address + 4, {0xAAAA});
            // The write went to byte offset 4 of the area and shows up at index 4 of the stored
            // data. Both bytes of the word are 0xAA, so byte order plays no part.
            EXPECT_EQ(a.chip().nonvolatile().production_data[4], 0xAA);
            ASSERT_TRUE(h.SetAux(false));
        }
    }
}

TEST(AdapterFirmware, FlashProgrammingPersistsAcrossPowerCycles) {
    // The storage is shared and outlives the inner block. Destroying the first machine and adapter
    // and building new ones on the same storage stands for the power cycle.
    auto nv = std::make_shared<NonVolatile>();
    {
        vm::Machine m;
        AdapterOptions o;
        o.chip.nonvolatile = nv;
        Adapter a(m, o);
        Host h(m, a);
        auto buffer = *h.ReadRecord(kRecordDownloadBuffer);
        // The record gives the buffer as page and offset. A page is 128 bytes, so the page is
        // shifted by 7 to form the linear address that AuxWrite() takes.
        const std::uint32_t at = (static_cast<std::uint32_t>(buffer[0]) << 7) | buffer[1];
        EXPECT_NE(h.Command(0x0322).Result(), 0);  // nothing to program
        // Two bytes more than the buffer size in buffer[2] must be refused.
        EXPECT_NE(h.Command(0x0222, 0, 0, static_cast<std::uint16_t>(buffer[2] + 2)).Result(), 0);
        // In 32 bits 0xFFFFFFFF plus 4 comes to 3, so a bounds check on the wrapped end alone
        // would let this through.
        EXPECT_NE(h.Command(0x0222, 0xFFFF, 0xFFFF, 4).Result(), 0);  // wraps round past the top
        // The low word comes first, so this selects flash address 0x11000 for four bytes. The
        // words 0x3412 and 0x7856 land there low byte first as 0x12, 0x34, 0x56, 0x78, which the
        // second adapter must find.
        ASSERT_EQ(h.Command(0x0222, 0x1000, 0x0001, 4).Result(), 0);
        h.AuxWrite(at, {0x3412, 0x7856});
        Cmd program = h.Command(0x0322, 0, 0, 0, 20000);
        ASSERT_TRUE(program.completed);
        EXPECT_EQ(program.Result(), 0);
    }
    vm::Machine m;
    AdapterOptions o;
    o.chip.nonvolatile = nv;
    Adapter again(m, o);
    const auto& flash = again.chip().nonvolatile().flash;
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + 0x11000, flash.begin() + 0x11004),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

}  // namespace
}  // namespace adapter_test
