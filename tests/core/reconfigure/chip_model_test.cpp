// The reconfiguration sequences on a running PCI adapter against the chip model, which refuses
// records out of its ranges and acts on what it accepts: rates, monitor mode, keys, single
// settings, production data and flash.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/reconfigure/reconfigure.h"
#include "sim/adapter/chip/mac.h"
#include "tests/fixtures/airpci_bench.h"

namespace {

using core::kProceed;

class ChipModelTest : public bench::AirpciTest {
  protected:
    void TearDown() override {
        if (adapter != nullptr) host.Halt(adapter);
        bench::AirpciTest::TearDown();
    }
    core::AdapterContext* Begin() {
        cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, CardOn(BusType::kPci)));
        card = cards.back().get();
        adapter = Start(*card);
        ctx = Context(adapter);
        // As the set request that runs a sequence holds it: the chip stays awake meanwhile.
        ctx->chip_state |= core::kChipSetInProgress;
        host.ClearRecords();
        return ctx;
    }
    std::vector<std::uint16_t> Config(std::uint16_t id) {
        const auto* words = card->chip().ConfigWords(id);
        return words != nullptr ? *words : std::vector<std::uint16_t>{};
    }
    std::vector<ULONG> MediaReports() const {
        std::vector<ULONG> out;
        for (const auto& r : host.RecordsOf(ndis::RecordKind::StatusIndication))
            out.push_back(r.status);
        return out;
    }

    sim::adapter::Adapter* card = nullptr;
    ndis::Adapter* adapter = nullptr;
    core::AdapterContext* ctx = nullptr;
};

TEST_F(ChipModelTest, RatesReachTheChipAndARefusedMaskLeavesThePortDisabled) {
    core::AdapterContext* a = Begin();
    EXPECT_EQ(core::SetTxRate(a, kProceed, 4), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC84), std::vector<std::uint16_t>{4});
    EXPECT_EQ(Config(0xFCB4), std::vector<std::uint16_t>{4});
    EXPECT_TRUE(card->chip().mac().enabled());
    EXPECT_EQ(core::SetTxRate(a, kProceed, 0x10), NDIS_STATUS_FAILURE);
    EXPECT_EQ(Config(0xFC84), std::vector<std::uint16_t>{4});
    EXPECT_FALSE(card->chip().mac().enabled());
    EXPECT_EQ(a->StepMarker, 0x137u);
}

TEST_F(ChipModelTest, MonitorModeWithTheLinkDownReportsConnectAndDisconnect) {
    SetNumber("MonitorModeFlags", 1);
    core::AdapterContext* a = Begin();
    ASSERT_EQ(a->media_disconnected, 1u);  // no network in reach
    a->datapath.packet_filter = 0x2B;
    EXPECT_EQ(core::ApplyPacketFilter(a, kProceed, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(card->chip().mac().monitor());
    EXPECT_EQ(Config(0xFC85), std::vector<std::uint16_t>{1});
    EXPECT_EQ(a->monitor_mode, 2);
    EXPECT_EQ(MediaReports(), std::vector<ULONG>{NDIS_STATUS_MEDIA_CONNECT});

    a->datapath.packet_filter = 0x0B;
    EXPECT_EQ(core::ApplyPacketFilter(a, kProceed, TRUE), NDIS_STATUS_SUCCESS);
    EXPECT_FALSE(card->chip().mac().monitor());
    EXPECT_EQ(Config(0xFC85), std::vector<std::uint16_t>{0});
    EXPECT_EQ(a->monitor_mode, 0);
    EXPECT_EQ(MediaReports(),
              (std::vector<ULONG>{NDIS_STATUS_MEDIA_CONNECT, NDIS_STATUS_MEDIA_DISCONNECT}));
}

TEST_F(ChipModelTest, KeysAndSingleSettingsPassTheChipsChecks) {
    core::AdapterContext* a = Begin();
    const UCHAR key[13] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
                           0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC};
    a->params.transmit_key_index = 1;
    EXPECT_EQ(core::AddWepKey(a, kProceed, 1, 13, key), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC23), std::vector<std::uint16_t>{1});
    EXPECT_EQ(Config(0xFC25).size(), 7u);
    EXPECT_EQ(core::RemoveWepKey(a, kProceed, 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFCB6), std::vector<std::uint16_t>{0b1101});  // the start loaded all four

    a->params.PSMode = 3;  // the PCI adapter never learns a power source: power is saved
    EXPECT_EQ(core::WritePowerManagement(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC09), std::vector<std::uint16_t>{1});
    EXPECT_EQ(core::WriteRtsThreshold(a, 500), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC83), std::vector<std::uint16_t>{500});
    EXPECT_EQ(core::WriteFragThreshold(a, 1024), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC82), std::vector<std::uint16_t>{1024});
    EXPECT_EQ(core::WriteFragThreshold(a, 100), NDIS_STATUS_FAILURE);  // below the chip's range
    EXPECT_EQ(core::WriteAuthType(a, 2), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC2A), std::vector<std::uint16_t>{2});
    const UCHAR address[6] = {0x02, 0x00, 0x00, 0x12, 0x34, 0x56};
    EXPECT_EQ(core::WriteStationAddress(a, address), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC01), (std::vector<std::uint16_t>{0x0002, 0x1200, 0x5634}));
    const UCHAR group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    EXPECT_EQ(core::WriteStationAddress(a, group), NDIS_STATUS_FAILURE);
    const std::string name(40, 'n');
    EXPECT_EQ(core::WriteStationName(a, 40, reinterpret_cast<const UCHAR*>(name.data())),
              NDIS_STATUS_SUCCESS);
    EXPECT_EQ(Config(0xFC0E).size(), 17u);
    EXPECT_EQ(Config(0xFC0E)[0], 32);

    UCHAR channel = 0;
    EXPECT_EQ(core::ReadCurrentChannel(a, &channel), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(channel, card->chip().mac().CurrentChannel());
    EXPECT_EQ(core::StartScan(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->scan_pending, 1);
    EXPECT_EQ(core::RequestTallies(a), NDIS_STATUS_SUCCESS);
}

TEST_F(ChipModelTest, ProductionDataAndFlashLandInTheCardsMemory) {
    core::AdapterContext* a = Begin();
    std::vector<UCHAR> data(64);
    for (std::size_t n = 0; n < data.size(); ++n) data[n] = static_cast<UCHAR>(0x40 + n);
    EXPECT_EQ(core::WriteProductionData(a, kProceed, data.data(), 64), NDIS_STATUS_SUCCESS);
    const auto& area = card->chip().nonvolatile().production_data;
    EXPECT_EQ(std::vector<UCHAR>(area.begin(), area.begin() + 64), data);
    EXPECT_FALSE(card->chip().AuxOpen());

    // An odd length reaches the flash whole; the byte after it stays erased.
    std::vector<UCHAR> image(0x801);
    for (std::size_t n = 0; n < image.size(); ++n) image[n] = static_cast<UCHAR>(n * 13 + 1);
    const ULONG at = 0x20000;
    EXPECT_EQ(core::WriteFlash(a, kProceed, image.data(), at, 0x801), NDIS_STATUS_SUCCESS);
    const auto& flash = card->chip().nonvolatile().flash;
    EXPECT_EQ(std::vector<UCHAR>(flash.begin() + at, flash.begin() + at + 0x801), image);
    EXPECT_EQ(flash[at + 0x801], 0xFF);
    EXPECT_EQ(a->StepMarker, 0x117u);
    // Past the end of the flash: the chip refuses the window and nothing else happens.
    EXPECT_EQ(core::WriteFlash(a, kProceed, image.data(), 0x7FFFF, 2), NDIS_STATUS_FAILURE);
    EXPECT_EQ(card->chip().CommandsWritten(0x0322), 1u);
}

}  // namespace
