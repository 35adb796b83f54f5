// The whole firmware load on the simulated adapter, through airpci and the framework host.
#include <gtest/gtest.h>

#include "PCIDriver/firmware_download.h"
#include "PCIDriver/registers.h"
#include "core/bus_operations.h"
#include "core/firmware/builtin_metafile.h"
#include "core/firmware/firmware_block.h"
#include "core/firmware/firmware_steps.h"
#include "tests/core/firmware/srec.h"
#include "tests/fixtures/airpci_bench.h"

namespace {

using sim::adapter::BusType;
using sim::adapter::FirmwareState;
using sim::adapter::MemoryVariant;

// Passes a card's register or attribute window through, noting the host control values and event
// acknowledgements the driver writes, and spoiling one chosen read of the aux data register.
struct Tap {
    std::vector<std::string> writes;
    int aux_reads = 0;
    int spoil = -1;
};

class TapWindow : public vm::RegisterWindow {
  public:
    TapWindow(Tap& tap, vm::RegisterWindow& inner, bool attribute)
        : tap_(tap), inner_(inner), attribute_(attribute) {}
    std::uint8_t Read8(std::uint32_t at) override { return inner_.Read8(at); }
    void Write8(std::uint32_t at, std::uint8_t value) override {
        if (attribute_ && at == airpci::kAttrConfigStatus) {
            char text[8];
            std::snprintf(text, sizeof text, "hc %02X", value);
            tap_.writes.push_back(text);
        }
        inner_.Write8(at, value);
    }
    std::uint16_t Read16(std::uint32_t at) override {
        const std::uint16_t value = inner_.Read16(at);
        const bool aux = !attribute_ && at == airpci::kRegAuxData;
        return aux && tap_.aux_reads++ == tap_.spoil ? static_cast<std::uint16_t>(~value) : value;
    }
    void Write16(std::uint32_t at, std::uint16_t value) override {
        if (!attribute_ && at == airpci::kRegEventAck) tap_.writes.push_back("ack");
        inner_.Write16(at, value);
    }
    std::uint32_t Read32(std::uint32_t at) override { return inner_.Read32(at); }
    void Write32(std::uint32_t at, std::uint32_t value) override { inner_.Write32(at, value); }

  private:
    Tap& tap_;
    vm::RegisterWindow& inner_;
    bool attribute_;
};

class FirmwareLoad : public bench::AirpciTest {
  protected:
    sim::adapter::Adapter& Card(BusType bus, FirmwareState power_on,
                                MemoryVariant variant = MemoryVariant::kLow,
                                std::uint16_t platform = 0x800A) {
        sim::adapter::AdapterOptions o = CardOn(bus);
        o.chip.power_on = power_on;
        o.chip.memory_variant = variant;
        o.chip.platform_id = platform;
        cards.push_back(std::make_unique<sim::adapter::Adapter>(machine, o));
        return *cards.back();
    }
    // PC Card adapters take their resources from their parameters, the only path on which the
    // chip's reset registers are reachable.
    ndis::Adapter* Up(sim::adapter::Adapter& card) {
        ndis::Adapter* a = CreateFromParameters(card);
        EXPECT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
        return a;
    }
    void Text(const std::string& keyword, const std::u16string& value) {
        machine.registry()
            .Create(KeyOf("airpci#1"))
            ->SetValue(keyword, vm::RegValue::String(value));
    }
    void File(const std::string& name, const std::string& text) {
        machine.files().Put(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The built-in metafile's image `index` (0-based) as a file of its own: a single-image file,
    // whose first record is skipped by the selection, so it starts with an empty record at address
    // 0.
    static std::string BuiltinImage(int index) {
        const auto all = core::BuiltinMetafile();
        const std::string text(reinterpret_cast<const char*>(all.data()), all.size());
        std::size_t at = 0;
        for (int i = 0; i <= index; ++i) at = text.find("S4", i == 0 ? 0 : at + 1);
        const std::size_t body = text.find('\n', at) + 1;
        const std::size_t end = text.find("S4", body);
        return fwtest::Rec(3, 0, {}) +
               text.substr(body, end == std::string::npos ? std::string::npos : end - body);
    }
    static std::string Without(std::string text, const std::string& line_start) {
        const std::size_t at = text.find(line_start);
        if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
        return text;
    }
    std::string MemoryText(sim::adapter::Adapter& card, ULONG address, std::size_t n) {
        std::string s;
        for (ULONG i = 0; i < n; ++i)
            s += static_cast<char>(card.chip().memory().Read8(address + i));
        return s;
    }
};

TEST_F(FirmwareLoad, BareAdaptersReceiveTheBuiltinFirmware) {
    const struct {
        BusType bus;
        MemoryVariant variant;
        std::uint16_t platform;
        const char* primary;
        const char* station;
        UCHAR flag;
    } cases[] = {
        {BusType::kPcCard, MemoryVariant::kLow, 0x800A, "AF010104.HEX", "ru010706.hex", 1},
        {BusType::kPci, MemoryVariant::kHigh, 0x800C, "AK010104.HEX", "RF010800.hex", 0},
        {BusType::kPcCard, MemoryVariant::kHigh, 0x800E, "PM010102.HEX", "RF010800.hex", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        auto& card = Card(c.bus, FirmwareState::kNone, c.variant, c.platform);
        SetParameter("airpci#1", "LoadFirmware", 1);
        SetParameter("airpci#1", "PlatformID", c.platform);
        ndis::Adapter* a = CreateFromParameters(card);
        ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(card.chip().Firmware(), FirmwareState::kStation);
        EXPECT_EQ(card.chip().RunningPrimary().name, c.primary);
        EXPECT_EQ(card.chip().RunningStation().name, c.station);
        const auto& fw = Context(a)->firmware;
        EXPECT_EQ(Context(a)->params.LoadFirmware, 1);
        EXPECT_EQ(fw.memory_variant, c.flag);
        EXPECT_NE(fw.primary_segments, nullptr);
        EXPECT_NE(fw.station_segments, nullptr);
        EXPECT_EQ(fw.station_start & 1u, 1u);
        EXPECT_EQ(card.Unexpected().unaligned, 0u);
        host.Halt(a);
        EXPECT_TRUE(NothingHeld(a));
        ExpectNoHostFaults();
        cards.clear();
    }
}

TEST_F(FirmwareLoad, ARetryAfterAFailedBareLoadStillLoadsTheStationImage) {
    // The first attempt gets the bootstrap primary running, then its first record read fails; the
    // retry finds a primary running and must not take it for the adapter's own firmware.
    auto& card = Card(BusType::kPcCard, FirmwareState::kNone);
    SetParameter("airpci#1", "LoadFirmware", 1);
    SetParameter("airpci#1", "PlatformID", 0x800A);
    card.FailCommand(0x0021, 0x01, 1);
    ndis::Adapter* a = CreateFromParameters(card);
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(card.chip().Firmware(), FirmwareState::kStation);
    EXPECT_EQ(card.chip().RunningStation().name, "ru010706.hex");
    EXPECT_EQ(Context(a)->params.LoadFirmware, 1);
    host.Halt(a);
    EXPECT_TRUE(NothingHeld(a));
}

TEST_F(FirmwareLoad, PrimaryCarriesTheAdaptersOwnDataAndFileName) {
    auto& card = Card(BusType::kPcCard, FirmwareState::kNone);
    SetParameter("airpci#1", "LoadFirmware", 1);
    SetParameter("airpci#1", "PlatformID", 0x800A);
    Text("PrimFileName", u"C:\\firmware\\metafile.hex");
    Up(card);
    // Item 1 of the adapter's production data (not the bootstrap 0x4040 words), then the file name.
    EXPECT_EQ(card.chip().memory().Read16(0x7E0040), 0x0102);
    EXPECT_EQ(card.chip().memory().Read16(0x7E0042), 0x0304);
    EXPECT_EQ(MemoryText(card, 0x7E0058, 16), std::string("metafile.hex\0\0\0\0", 16));
}

TEST_F(FirmwareLoad, RunningFirmwareIsKeptWithoutLoadFirmware) {
    auto& card = Card(BusType::kPcCard, FirmwareState::kStation);
    File("metafile.hex", "not a metafile");
    const std::string before = MemoryText(card, 0x7E0000, 256);
    ndis::Adapter* a = Up(card);
    EXPECT_EQ(card.chip().RunningStation().name, "RF010800.hex");  // what the flash held
    EXPECT_EQ(MemoryText(card, 0x7E0000, 256), before);
    EXPECT_EQ(Context(a)->firmware.primary_segments, nullptr);
    EXPECT_EQ(Context(a)->params.LoadFirmware, 0);
}

TEST_F(FirmwareLoad, RunningPrimaryIsReplacedWithLoadFirmware) {
    auto& card = Card(BusType::kPci, FirmwareState::kStation, MemoryVariant::kLow, 0x800A);
    SetParameter("airpci#1", "LoadFirmware", 1);  // PlatformID stays 0: the adapter names itself
    File("primary.hex", BuiltinImage(0));
    Text("PrimFileName", u"primary.hex");
    ndis::Adapter* a = Up(card);
    EXPECT_EQ(Context(a)->params.PlatformID, 0x800A);
    EXPECT_EQ(host.OpenFileCount(), 0u);
    EXPECT_EQ(card.chip().RunningPrimary().name, "AF010104.HEX");
    EXPECT_EQ(card.chip().RunningStation().name, "ru010706.hex");
}

TEST_F(FirmwareLoad, NamedFileTakesPrecedenceAndMissingFileFallsBack) {
    File("station.hex", BuiltinImage(5));  // RF010800 alone, as a single-image file
    File("primary.hex", BuiltinImage(0));
    for (const auto& [name, want] :
         {std::pair{u"station.hex", "RF010800.hex"}, {u"missing.hex", "ru010706.hex"}}) {
        auto& card = Card(BusType::kPcCard, FirmwareState::kNone);
        SetParameter("airpci#1", "LoadFirmware", 1);
        SetParameter("airpci#1", "PlatformID", 0x800A);
        Text("SecFileName", name);
        Text("PrimFileName", u"primary.hex");
        ndis::Adapter* a = Up(card);
        EXPECT_EQ(card.chip().RunningStation().name, want);
        EXPECT_EQ(host.OpenFileCount(), 0u);
        host.Halt(a);
        cards.clear();
    }
}

TEST_F(FirmwareLoad, ChipRunsOnlyWhatItWasGiven) {
    const std::string image = BuiltinImage(4);  // ru010706
    std::string moved_start = image;
    const std::size_t s7 = moved_start.find("S7");
    moved_start.replace(s7, moved_start.find('\n', s7) + 1 - s7, fwtest::Rec(7, 0x3F1901, {}));
    const std::size_t data = image.find("S325003F1A");  // a data record in the middle of the image
    ASSERT_NE(data, std::string::npos);
    // r1010701 acts on interface range 1..2 only; said to serve this platform, it is still no
    // image for a primary supplying 4..5, and the chip must never be given it.
    std::string other_primary = BuiltinImage(3);
    const std::size_t info = other_primary.find("S3");
    other_primary.insert(
        other_primary.find("S3", info + 1),
        fwtest::Rec(3, core::kInfoRecords, fwtest::Words({5, 4, 0x800A, 1, 1, 7})));
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"item 1 never plugged", Without(image, "S311FF00000001000000")},
        {"bad start address", moved_start},
        {"missing segment", image.substr(0, data) + image.substr(image.find('\n', data) + 1)},
        {"made for another primary", other_primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        File("broken.hex", c.file);
        auto& card = Card(BusType::kPcCard, FirmwareState::kNone);
        SetParameter("airpci#1", "LoadFirmware", 1);
        SetParameter("airpci#1", "PlatformID", 0x800A);
        Text("SecFileName", u"broken.hex");
        ndis::Adapter* a = CreateFromParameters(card);
        host.ClearRecords();
        // The station image failing is not an error of the load: the adapter is left on its
        // primary; the bring-up runs on it, and only its static configuration fails.
        ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
        // The chip refuses the image and keeps running its primary.
        EXPECT_EQ(card.chip().Firmware(), FirmwareState::kPrimary);
        const std::vector<std::pair<ULONG, std::vector<ULONG>>> no_configuration = {
            {NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 1, 1}},
            {NDIS_ERROR_CODE_HARDWARE_FAILURE, {0, 1, 3}}};
        EXPECT_EQ(ErrorLog(), no_configuration);
        EXPECT_EQ(Context(a)->params.LoadFirmware, 0);
        EXPECT_EQ(Context(a)->firmware.primary_segments, nullptr);
        EXPECT_EQ(Context(a)->firmware.station_segments, nullptr);
        host.Halt(a);
        EXPECT_TRUE(NothingHeld(a));
        ExpectNoHostFaults();
        cards.clear();
    }
}

// A PC Card whose reset registers the driver cannot reach: the reload's download cannot hold the
// chip, finds the aux port closed and fails, while the chip still runs its firmware. The fallback's
// initialise command must reach that chip, so that the adapter goes on with it.
TEST_F(FirmwareLoad, AFailedReloadDownloadFallsBackToTheRunningFirmware) {
    static core::FirmwareBusSteps steps = *airpci::kBusOperations.firmware;
    steps.ProbeMemoryVariant = [](core::AdapterContext*, UCHAR* variant) {
        *variant = 1;  // the probe cannot tell either: let the download find out
        return NDIS_STATUS_SUCCESS;
    };
    auto& card = Card(BusType::kPcCard, FirmwareState::kStation);
    ndis::Adapter* a = CreateAdapter(card);
    ASSERT_EQ(host.Initialize(a), NDIS_STATUS_SUCCESS);
    core::AdapterContext* adapter = Context(a);
    static core::BusOperations ops = airpci::kBusOperations;
    ops.firmware = &steps;
    adapter->bus_ops = &ops;
    adapter->params.LoadFirmware = 1;
    host.AtDispatch([&] { EXPECT_EQ(core::LoadAdapterFirmware(adapter), NDIS_STATUS_SUCCESS); });
    EXPECT_EQ(card.chip().Firmware(), FirmwareState::kStation);
    adapter->bus_ops = &airpci::kBusOperations;
}

// The bus steps airpci hands the core tell PCI from PC Card: the bootstrap data's bus bit is set
// on PCI alone.
TEST_F(FirmwareLoad, BusStepsTellPciFromPcCard) {
    for (const BusType bus : {BusType::kPci, BusType::kPcCard}) {
        auto& card = Card(bus, FirmwareState::kStation);
        core::AdapterContext* adapter = Context(Up(card));
        const core::FirmwareBusSteps& steps = *adapter->bus_ops->firmware;
        EXPECT_EQ(steps.IsPciBus(adapter) != FALSE, bus == BusType::kPci);
    }
}

TEST_F(FirmwareLoad, BusStepsOnRamThatKeepsNothing) {
    auto& card = Card(BusType::kPcCard, FirmwareState::kStation);
    ndis::Adapter* a = Up(card);
    card.BreakRam();
    core::AdapterContext* adapter = Context(a);
    UCHAR variant = 7;
    EXPECT_EQ(airpci::ProbeMemoryVariant(adapter, &variant), NDIS_STATUS_FAILURE);
    EXPECT_EQ(variant, 7);
    adapter->access_gate = core::kGateDataPath | core::kGateRecordWrites;
    EXPECT_EQ(airpci::DownloadImage(adapter, core::kProceed, 1, nullptr), NDIS_STATUS_FAILURE);
    EXPECT_EQ(adapter->access_gate, core::kGateDataPath | core::kGateRecordWrites);
}

// The memory test's resets and acknowledgements, in order, watched on the bus: the first reset
// twice around an acknowledgement, the hold reset, and a second hold reset when the probe words
// read back wrong.
TEST_F(FirmwareLoad, MemoryTestOnTheBus) {
    const struct {
        MemoryVariant card;
        UCHAR variant;
        int spoil;  // aux data read that comes back wrong: 0-1 access check, 2-3 probe, 4-11
                    // pattern
        std::vector<std::string> writes;
        BOOLEAN works;
    } cases[] = {
        {MemoryVariant::kLow, 0, -1, {"hc CE", "ack", "hc CE", "hc 0F"}, TRUE},
        {MemoryVariant::kHigh, 1, -1, {"hc DE", "ack", "hc DE", "hc 1F"}, TRUE},
        {MemoryVariant::kLow, 1, -1, {"hc DE", "ack", "hc DE", "ack"}, FALSE},
        {MemoryVariant::kLow, 0, 2, {"hc CE", "ack", "hc CE", "hc 0F", "ack", "hc 0F"}, TRUE},
        {MemoryVariant::kLow, 0, 11, {"hc CE", "ack", "hc CE", "hc 0F"}, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoil);
        auto& card = Card(BusType::kPcCard, FirmwareState::kStation, c.card);
        ndis::Adapter* a = Up(card);
        const auto& o = card.options();
        auto& bus = machine.bus();
        Tap tap;
        tap.spoil = c.spoil;
        TapWindow registers(tap, card.registers(), false);
        TapWindow attribute(tap, *card.attribute_memory(), true);
        bus.DetachPorts(o.io_base);
        bus.AttachPorts(o.io_base, card.registers().WindowLength(), &registers);
        bus.DetachMemory(o.attribute_base);
        bus.AttachMemory(o.attribute_base, o.attribute_length, &attribute);
        BOOLEAN works = 2;
        EXPECT_EQ(airpci::TestMemoryVariant(Context(a), c.variant, &works), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(works, c.works);
        EXPECT_EQ(tap.writes, c.writes);
        bus.DetachPorts(o.io_base);
        bus.AttachPorts(o.io_base, card.registers().WindowLength(), &card.registers());
        bus.DetachMemory(o.attribute_base);
        bus.AttachMemory(o.attribute_base, o.attribute_length, card.attribute_memory());
        host.Halt(a);
        cards.clear();
    }
}

TEST_F(FirmwareLoad, ThreeAttemptsThenTheAdapterIsNotFound) {
    // Without a platform id a bare chip is not loaded, even from a file that offers platform 0.
    std::string platform0 = BuiltinImage(0);
    platform0.insert(platform0.find("S3", 1),
                     fwtest::Rec(3, core::kInfoRecords, fwtest::Words({5, 4, 0, 1, 1, 7})));
    File("metafile.hex", platform0);
    for (bool platform_known : {false, true}) {
        auto& card = Card(BusType::kPcCard, FirmwareState::kNone);
        if (platform_known) card.BreakRam();  // no memory variant works
        SetParameter("airpci#1", "LoadFirmware", 1);
        SetParameter("airpci#1", "PlatformID", platform_known ? 0x800A : 0);
        ndis::Adapter* a = CreateFromParameters(card);
        EXPECT_EQ(host.Initialize(a), NDIS_STATUS_ADAPTER_NOT_FOUND);
        // Each attempt finds no firmware answering and resets the chip once before giving up.
        if (!platform_known) {
            EXPECT_EQ(card.chip().Resets(), 3u);
        }
        EXPECT_TRUE(NothingHeld(a));
        ExpectNoHostFaults();
        cards.clear();
    }
}

}  // namespace
