// The three smaller pages: the site survey (scan, list, sort, join), About (versions from the
// driver) and the PC Card resources (the proposal from the resource map, stored values).
#include "NetCfg/config_sheet.h"
#include "NetCfg/profile_store.h"
#include "NetCfg/resource_census.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;

// Feeds the property sheet raw driver answers and registry resource lists, works it through a
// simulated person, and checks the screen texts, the registry and the requests the driver
// received. The list builders place each field at a fixed byte offset through one little-endian
// writer. Open builds the sheet from the adapter as it stands, so adapter changes come before it.
// Driver answers and failures must be set before the click or page switch that makes a page ask
// for them.
struct Network {
    std::string ssid;
    std::array<std::uint8_t, 6> bssid;
    std::uint32_t privacy;
    std::int32_t signal;
    std::uint32_t kHz;
    std::uint32_t mode;
};

// Writes the lowest byte first whatever the host's byte order: 104 becomes 68 00 00 00. It does
// not grow the vector, so the caller sizes it to at least at + 4 bytes.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 802.11 network list in its standard form, written here from its published layout.
std::vector<std::uint8_t> NetworkList(const std::vector<Network>& networks,
                                      std::uint32_t count = ~0u) {
    // Four bytes of count, then 104 bytes for each network. The zero fill gives every field not
    // written below a defined value.
    std::vector<std::uint8_t> list(4 + 104 * networks.size(), 0);
    // The default ~0u stands for the true number of networks. Another value changes only the
    // header, so a test can claim more entries than the list contains.
    Put32(list, 0, count == ~0u ? static_cast<std::uint32_t>(networks.size()) : count);
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const Network& n = networks[i];
        const std::size_t at = 4 + 104 * i;
        Put32(list, at, 104);
        std::copy(n.bssid.begin(), n.bssid.end(),
                  list.begin() + static_cast<std::ptrdiff_t>(at + 4));
        // The name has the 32 bytes from offset 16 up to the privacy field at 48; a longer one
        // would be overwritten there in part.
        Put32(list, at + 12, static_cast<std::uint32_t>(n.ssid.size()));
        std::copy(n.ssid.begin(), n.ssid.end(),
                  list.begin() + static_cast<std::ptrdiff_t>(at + 16));
        Put32(list, at + 48, n.privacy);
        Put32(list, at + 52, static_cast<std::uint32_t>(n.signal));
        Put32(list, at + 72, n.kHz);
        Put32(list, at + 92, n.mode);
    }
    return list;
}

class SmallPagesTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        adapter.filter = "PC Card";
        adapter.description = "[0001] Tessavo Wireless LAN PC Card";
    }
    void Open(const char* keyword) {
        // The keyword picks the page that is open at first: after "TEST" and "ABOUT" the tests use
        // the survey and About pages at once, while after "" they switch to page 5 themselves.
        sheet = std::make_unique<CConfigProperites>(adapter, 0);
        sheet->AddPages(keyword);
        ASSERT_TRUE(sheet->Create());
        person = std::make_unique<mfc::Person>(*sheet);
    }
    // Columns in order: name, signal band, channel, station address, privacy as Y or N, and AP or
    // STA.
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> texts;
        auto* list = static_cast<CListCtrl*>(sheet->TestPage().GetDlgItem(IDC_SURVEY_LIST));
        for (int column = 0; column < 6; ++column) texts.push_back(list->GetItemText(row, column));
        return texts;
    }
    int Rows() const {
        return static_cast<CListCtrl*>(sheet->TestPage().GetDlgItem(IDC_SURVEY_LIST))
            ->GetItemCount();
    }

    // Declared before the person, who works on this sheet and so is destroyed first.
    std::unique_ptr<CConfigProperites> sheet;
    std::unique_ptr<mfc::Person> person;
};

TEST_F(SmallPagesTest, TheSurveyListsTheNetworksTheDriverFound) {
    Driver().answers[OID_802_11_BSSID_LIST] = NetworkList({
        {"weak", {2, 0, 0, 0, 1, 1}, 0, 13, 2412000, 1},
        {"border-fair", {2, 0, 0, 0, 1, 2}, 1, 14, 2484000, 1},
        {"border-good", {2, 0, 0, 0, 1, 3}, 0, 25, 2437000, 0},
        {"strong", {2, 0, 0, 0, 0x1A, 0xBC}, 1, 33, 2462000, 1},
        {"fair", {2, 0, 0, 0, 1, 5}, 0, 24, 2400000, 1},
        {"good", {2, 0, 0, 0, 1, 6}, 0, 32, 2472000, 2},
    });
    Open("TEST");
    EXPECT_EQ(Rows(), 0);
    const auto before = machine.scheduler().Now();
    ASSERT_TRUE(person->Click(IDC_SCAN));
    EXPECT_GE(machine.scheduler().Now() - before, 3000 * vm::kMillisecond);
    ASSERT_EQ(Rows(), 6);
    // Sorted by signal band, the strongest first and selected.
    using Texts = std::vector<std::string>;
    EXPECT_EQ(Row(0), (Texts{"strong", "Great", "11", "02:00:00:00:1A:BC", "Y", "AP"}));
    EXPECT_EQ(Row(1), (Texts{"border-good", "Good", "6", "02:00:00:00:01:03", "N", "STA"}));
    EXPECT_EQ(Row(2), (Texts{"good", "Good", "13", "02:00:00:00:01:06", "N", "STA"}));
    EXPECT_EQ(Row(3), (Texts{"border-fair", "Fair", "14", "02:00:00:00:01:02", "Y", "AP"}));
    EXPECT_EQ(Row(4), (Texts{"fair", "Fair", "15", "02:00:00:00:01:05", "N", "AP"}));
    EXPECT_EQ(Row(5), (Texts{"weak", "Poor", "1", "02:00:00:00:01:01", "N", "AP"}));
    EXPECT_EQ(
        static_cast<CListCtrl*>(sheet->TestPage().GetDlgItem(IDC_SURVEY_LIST))->GetSelectionMark(),
        0);
    // The scan request went out as the private mirror, with no data.
    ASSERT_FALSE(TakeSent().empty());

    // A heading click sorts by that column's texts.
    ASSERT_TRUE(person->ClickColumn(IDC_SURVEY_LIST, 0));
    EXPECT_EQ(Row(0)[0], "border-fair");
    EXPECT_EQ(Row(5)[0], "weak");
    ASSERT_TRUE(person->ClickColumn(IDC_SURVEY_LIST, 1));
    EXPECT_EQ(Row(0)[0], "strong");
}

TEST_F(SmallPagesTest, ChannelsOfTheTwoPointFourGigahertzBand) {
    for (unsigned channel = 1; channel <= 13; ++channel)
        EXPECT_EQ(ChannelOfFrequency(2407000 + 5000 * channel), channel);
    // Channel 14 needs a case of its own: it lies 12 MHz above channel 13, not 5.
    EXPECT_EQ(ChannelOfFrequency(2484000), 14u);
    // 15 is the answer for anything that is not a channel. By spacing alone 2407000 would be
    // channel 0 and 2477000 channel 14, and 2412001 shows that a frequency 1 kHz off is not
    // rounded.
    for (std::uint32_t kHz : {0u, 2407000u, 2477000u, 2412001u, 5180000u})
        EXPECT_EQ(ChannelOfFrequency(kHz), 15u) << kHz;
}

TEST_F(SmallPagesTest, RefusedScansAndListsLeaveOneMarkerRow) {
    Open("TEST");
    Driver().failing = {applet_codes::OID_AIR_BSSID_LIST_SCAN};
    ASSERT_TRUE(person->Click(IDC_SCAN));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), std::vector<std::string>(6, "N/A"));
    Driver().failing = {OID_802_11_BSSID_LIST};
    ASSERT_TRUE(person->Click(IDC_SCAN));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"Fail", "", "", "", "", ""}));
    // Neither marker row can be joined.
    ASSERT_TRUE(person->Click(IDC_APPLY));
    EXPECT_EQ(sheet->GetActivePage(), &sheet->TestPage());
    // A count beyond the buffer lists what the buffer holds.
    Driver().failing.clear();
    Driver().answers[OID_802_11_BSSID_LIST] =
        NetworkList({{"only", {2, 0, 0, 0, 0, 1}, 0, 40, 2412000, 1}}, 1000);
    ASSERT_TRUE(person->Click(IDC_SCAN));
    EXPECT_EQ(Rows(), 32);
    // Without the adapter the list stays empty.
    host.Halt(started);
    ASSERT_TRUE(person->Click(IDC_SCAN));
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(desktop.MessageBoxes().empty());
}

TEST_F(SmallPagesTest, JoiningARowAppliesItOnTheConfigurationPage) {
    Driver().answers[OID_802_11_BSSID_LIST] = NetworkList({
        {"velor-wep", {2, 0, 0, 0, 1, 0x0b}, 1, 40, 2462000, 1},
        {"velor-adhoc", {2, 0, 0, 0, 2, 1}, 0, 20, 2422000, 0},
    });
    Open("TEST");
    ASSERT_TRUE(person->Click(IDC_SCAN));
    ASSERT_TRUE(person->ClickRow(IDC_SURVEY_LIST, 1));
    EXPECT_EQ(sheet->TestPage().SelectedSsid(), "velor-adhoc");
    TakeSent();
    ASSERT_TRUE(person->Click(IDC_APPLY));
    EXPECT_EQ(sheet->GetActivePage(), &sheet->ConfigPage());
    EXPECT_EQ(person->Text(IDC_SSID), "velor-adhoc");
    EXPECT_EQ(person->Selection(IDC_NETWORK_TYPE), 0);
    EXPECT_EQ(person->Text(IDC_CHANNEL), "3");
    // Applied: the registry and the driver have it.
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-adhoc");
    EXPECT_EQ(Number(kAdapterKey, "NetworkType"), 0u);
    EXPECT_EQ(Number(kAdapterKey, "DSChannel"), 3u);
    const std::vector<SentRequest> sent = TakeSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().oid, applet_codes::OID_AIR_RECONNECT);

    // A new scan selects the strongest row, an access point: it joins in infrastructure mode.
    ASSERT_TRUE(person->SwitchToPage(3));
    ASSERT_TRUE(person->Click(IDC_SCAN));
    ASSERT_TRUE(person->Click(IDC_APPLY));
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "velor-wep");
    EXPECT_EQ(Number(kAdapterKey, "NetworkType"), 1u);
}

TEST_F(SmallPagesTest, AboutShowsTheVersionsTheDriverReports) {
    Driver().answers[OID_GEN_VENDOR_DRIVER_VERSION] = {0x05, 0x02, 0x01, 0x00};
    Driver().answers[applet_codes::OID_AIR_GET_BUILD_DATE] = {'O', 'c', 't', ' ', '1', '7',
                                                              ' ', '2', '0', '0', '3'};
    Driver().answers[applet_codes::OID_AIR_FIRMWARE_VERSION] = {0x08, 0x07, 0x01, 0x03};
    Driver().answers[OID_802_3_CURRENT_ADDRESS] = {0x00, 0x60, 0x1D, 0xAB, 0xCD, 0xEF};
    Open("ABOUT");
    EXPECT_EQ(person->Text(IDC_DRIVER_VERSION), "1.02.05");
    EXPECT_EQ(person->Text(IDC_DRIVER_DATE), "Oct 17 2003");
    EXPECT_EQ(person->Text(IDC_FIRMWARE_VERSION), "1.07.08.03");
    EXPECT_EQ(person->Text(IDC_STATION_ADDRESS), "00.60.1D.AB.CD.EF");
    EXPECT_EQ(person->Text(IDC_APPLET_VERSION), "8.00.02");
    EXPECT_EQ(person->Text(IDC_APPLET_DATE), "Oct 17 2003");
    // The date is read into 80 bytes that start with the text shown before.
    for (const SentRequest& r : Driver().sent) {
        if (r.oid == OID_802_3_CURRENT_ADDRESS) {
            EXPECT_EQ(r.bytes.size(), 6u);
        }
        if (r.oid != applet_codes::OID_AIR_GET_BUILD_DATE) continue;
        EXPECT_EQ(r.bytes.size(), 80u);
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 8),
                  AfxLoadString(IDS_UNKNOWN) + std::string(1, '\0'));
    }

    // Refused requests and "no version" answers keep the unknown text.
    const std::string unknown = AfxLoadString(IDS_UNKNOWN);
    Driver().answers[OID_GEN_VENDOR_DRIVER_VERSION] = {0xFF, 0xFF, 0xFF, 0xFF};
    Driver().failing = {applet_codes::OID_AIR_GET_BUILD_DATE, OID_802_3_CURRENT_ADDRESS};
    Driver().answers[applet_codes::OID_AIR_FIRMWARE_VERSION] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(person->SwitchToPage(0));
    ASSERT_TRUE(person->SwitchToPage(4));
    for (int id : {IDC_DRIVER_VERSION, IDC_DRIVER_DATE, IDC_FIRMWARE_VERSION, IDC_STATION_ADDRESS})
        EXPECT_EQ(person->Text(id), unknown) << id;
    // Without the adapter too.
    Driver().failing.clear();
    host.Halt(started);
    ASSERT_TRUE(person->SwitchToPage(0));
    ASSERT_TRUE(person->SwitchToPage(4));
    EXPECT_EQ(person->Text(IDC_STATION_ADDRESS), unknown);
}

TEST_F(SmallPagesTest, ThePcCardPageIsOnlyForPcCardsOnTheNtFamily) {
    // The description and the platform decide together. "PCI" hides the page when it stands later
    // in the description, as after "[0001]", but a description that begins with it still shows the
    // page.
    const struct {
        win32::Platform platform;
        const char* description;
        bool shown;
    } cases[] = {
        {win32::Platform::Win2000, "[0001] Tessavo Wireless LAN PC Card", true},
        {win32::Platform::Nt4, "Tessavo Wireless LAN PC Card", true},
        {win32::Platform::Win2000, "[0001] Tessavo Wireless LAN PCI Card", false},
        {win32::Platform::Win2000, "PCI Card at the start", true},
        {win32::Platform::Win9x, "[0001] Tessavo Wireless LAN PC Card", false},
    };
    for (const auto& c : cases) {
        system.SetPlatform(c.platform);
        EXPECT_EQ(ShowsPcmciaPage(c.description), c.shown) << c.description;
    }
    // The loop ended on Windows 9x, which hides the page for any card; back on Windows 2000 only
    // the description can be the reason.
    system.SetPlatform(win32::Platform::Win2000);
    adapter.description = "[0001] Tessavo Wireless LAN PCI Card";
    Open("");
    EXPECT_FALSE(sheet->HasPcmciaPage());
}

// A resource list in the registry's raw form: one full descriptor per bus.
struct Partial {
    // 1 is a port range, 2 an interrupt and 4 a DMA channel. For the last two, first is the number
    // itself and length stays 0.
    std::uint8_t type;
    std::uint32_t first;
    std::uint32_t length;
};
std::vector<std::uint8_t> ResourceList(std::uint32_t bus, const std::vector<Partial>& partials) {
    // A 4-byte count of full descriptors, a 16-byte header and 16 bytes for each partial
    // descriptor: one partial makes 36 bytes.
    std::vector<std::uint8_t> list(4 + 16 + 16 * partials.size(), 0);
    Put32(list, 0, 1);
    Put32(list, 4, bus);
    Put32(list, 16, static_cast<std::uint32_t>(partials.size()));
    for (std::size_t i = 0; i < partials.size(); ++i) {
        const std::size_t at = 20 + 16 * i;
        // The type takes a single byte; first follows at offset 4 and the length at 12, with the
        // bytes between them left zero.
        list[at] = partials[i].type;
        Put32(list, at + 4, partials[i].first);
        Put32(list, at + 12, partials[i].length);
    }
    return list;
}

TEST_F(SmallPagesTest, TheResourceCensusProposesFreeValues) {
    netcfg::ResourceCensus census;
    // With nothing in use the proposals are the ends the searches start from: the lowest base,
    // moving up in blocks of 0x40, and the highest interrupt, moving down.
    EXPECT_EQ(census.ProposedBase(), 0x200u);
    EXPECT_EQ(census.ProposedInterrupt(), 15u);
    census.AddResourceList(ResourceList(1, {{1, 0x200, 0x10}, {1, 0x250, 0x8}, {2, 15, 0}}));
    // 0x200..0x23F holds a port; 0x240..0x27F has free ends but 0x250 inside is used.
    census.AddResourceList(ResourceList(5, {{1, 0x2C0, 0x1}, {2, 14, 0}, {4, 3, 0}}));
    census.AddResourceList(ResourceList(2, {{1, 0x280, 0x40}, {2, 12, 0}}));  // EISA: not counted
    // 0x200 and 0x240 are taken. The block at 0x280 is used only by the EISA list and therefore
    // still counts as free.
    EXPECT_EQ(census.ProposedBase(), 0x280u);
    // 15 and 14 are taken, and 13 is passed over although no list names it. 12 appears only in the
    // EISA list, so it is proposed.
    EXPECT_EQ(census.ProposedInterrupt(), 12u);
    EXPECT_EQ(census.dmaChannels, 1u << 3);
    // Bus types are recorded even for a bus whose resources are left out, here EISA as bit 2.
    EXPECT_EQ(census.busTypes, (1u << 1) | (1u << 5) | (1u << 2));
    // Every interrupt from 3 to 15 in use: 10.
    for (std::uint32_t irq = 3; irq <= 15; ++irq)
        census.AddResourceList(ResourceList(8, {{2, irq, 0}}));
    // A fixed last resort, not a free interrupt: 10 is in use here as well.
    EXPECT_EQ(census.ProposedInterrupt(), 10u);
    // A list cut short adds what it holds whole: 0x280 is taken, the cut 0x300 is not.
    std::vector<std::uint8_t> cut = ResourceList(14, {{1, 0x280, 0x40}, {1, 0x300, 0x40}});
    // Leaves 51 of 52 bytes, so the second partial descriptor lacks its last byte while the first
    // is complete.
    cut.resize(cut.size() - 1);
    census.AddResourceList(cut);
    // 0x280 is now taken by the whole descriptor and 0x2C0 by the earlier list for bus 5, which
    // makes 0x300 the next free block.
    EXPECT_EQ(census.ProposedBase(), 0x300u);
    // The port list stops at its limit.
    for (int i = 0; i < 200; ++i) census.AddResourceList(ResourceList(1, {{1, 0x400, 1}}));
    EXPECT_EQ(census.ports.size(), netcfg::ResourceCensus::kMostPortRanges);
}

TEST_F(SmallPagesTest, ThePcCardPageShowsStoredValuesInRangeAndWritesWhatIsTyped) {
    // The resource map: the card's own entry is not counted.
    for (const auto& [deviceName, base] : {std::pair{"Serial", 0x200u}, {"WLAN", 0x240u}}) {
        HKEY key = netcfg::CreateKeyPath(
            HKEY_LOCAL_MACHINE, std::string("HARDWARE\\RESOURCEMAP\\Devices\\") + deviceName);
        const std::vector<std::uint8_t> list = ResourceList(1, {{1, base, 0x40}, {2, 15, 0}});
        RegSetValueExA(key, ".Raw", 0, REG_RESOURCE_LIST, list.data(),
                       static_cast<DWORD>(list.size()));
        RegSetValueExA(key, ".Translated", 0, REG_RESOURCE_LIST, list.data(),
                       static_cast<DWORD>(list.size()));
        RegCloseKey(key);
    }
    Open("");
    EXPECT_EQ(sheet->PcmciaPage().Census().ProposedBase(), 0x240u);
    // The proposals are the boxes' one item each.
    ASSERT_TRUE(person->SwitchToPage(5));
    EXPECT_EQ(person->Items(IDC_IO_BASE), std::vector<std::string>{"240"});
    EXPECT_EQ(person->Items(IDC_INTERRUPT), std::vector<std::string>{"14"});
    ASSERT_TRUE(person->SwitchToPage(0));
    const struct {
        const char* storedBase;
        const char* storedInterrupt;
        const char* base;
        const char* interrupt;
    } cases[] = {
        {nullptr, nullptr, "240", "14"}, {"305", "2", "300", "3"},   {"10000", "20", "FFC0", "15"},
        {"1F0", "-1", "200", "3"},       {"x", "nine", "240", "14"},
    };
    for (const auto& c : cases) {
        HKEY key = netcfg::CreateKeyPath(HKEY_LOCAL_MACHINE, kAdapterKey);
        RegDeleteValueA(key, "IoBaseAddress");
        RegDeleteValueA(key, "InterruptNumber");
        RegCloseKey(key);
        if (c.storedBase) WriteText(kAdapterKey, "IoBaseAddress", c.storedBase);
        if (c.storedInterrupt) WriteText(kAdapterKey, "InterruptNumber", c.storedInterrupt);
        sheet->PcmciaPage().SetAdapterKey(kAdapterKey);
        ASSERT_TRUE(person->SwitchToPage(5));
        EXPECT_EQ(person->Text(IDC_IO_BASE), c.base) << c.storedBase;
        EXPECT_EQ(person->Text(IDC_INTERRUPT), c.interrupt) << c.storedInterrupt;
        ASSERT_TRUE(person->SwitchToPage(0));
    }

    // Values of the wrong type read as missing: the proposal shows.
    HKEY key = netcfg::CreateKeyPath(HKEY_LOCAL_MACHINE, kAdapterKey);
    const BYTE bytes[2] = {0x05, 0x03};
    RegSetValueExA(key, "IoBaseAddress", 0, REG_BINARY, bytes, sizeof bytes);
    RegSetValueExA(key, "InterruptNumber", 0, REG_MULTI_SZ, bytes, sizeof bytes);
    RegCloseKey(key);
    sheet->PcmciaPage().SetAdapterKey(kAdapterKey);
    ASSERT_TRUE(person->SwitchToPage(5));
    EXPECT_EQ(person->Text(IDC_IO_BASE), "240");
    EXPECT_EQ(person->Text(IDC_INTERRUPT), "14");
    ASSERT_TRUE(person->SwitchToPage(0));

    // Typing: hexadecimal digits only, four at most; OK writes both.
    ASSERT_TRUE(person->SwitchToPage(5));
    person->Retype(IDC_IO_BASE, "3g4x0A5");
    EXPECT_EQ(person->Text(IDC_IO_BASE), "340A");
    person->Retype(IDC_INTERRUPT, "11");
    ASSERT_TRUE(person->PressOk());
    EXPECT_EQ(Text(kAdapterKey, "IoBaseAddress"), "340A");
    EXPECT_EQ(Text(kAdapterKey, "InterruptNumber"), "B");  // airpci reads it in hexadecimal
}

TEST_F(SmallPagesTest, APcCardPageTextThatDoesNotConvertIsStoredAsZero) {
    Open("");
    ASSERT_TRUE(person->SwitchToPage(5));
    // Covers a word and an empty field. Both are stored as 0 without a refusal, although 0 lies
    // outside the ranges that loading enforces, so those limits do not apply to what is saved.
    person->Retype(IDC_INTERRUPT, "none");
    person->Retype(IDC_IO_BASE, "");
    ASSERT_TRUE(person->PressApply());
    EXPECT_EQ(Text(kAdapterKey, "IoBaseAddress"), "0");
    EXPECT_EQ(Number(kAdapterKey, "InterruptNumber"), 0u);
}

}  // namespace
