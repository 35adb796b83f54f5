// The link status page: the once-a-second poll while it is shown, the texts it makes of the
// driver's answers, its failures, and the reconnect and radio buttons.
#include "NetCfg/link_page.h"

#include "NetCfg/config_sheet.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;
using applet_codes::OID_AIR_CURRENT_BSSID;
using applet_codes::OID_AIR_GET_MIB;
using applet_codes::OID_AIR_GET_NETWORK_MODE;
using applet_codes::OID_AIR_GET_RADIO;
using applet_codes::OID_AIR_GET_RATE_MASK;
using applet_codes::OID_AIR_GET_TALLIES;
using applet_codes::OID_AIR_LINK_QUALITY;
using applet_codes::OID_AIR_LINK_STATE;
using applet_codes::OID_AIR_RECONNECT;
using applet_codes::OID_AIR_SET_RADIO;
using applet_codes::OID_AIR_SIGNAL_LEVEL;

// Low byte first, the order of the four-byte values in the driver's answers: 8 becomes 8, 0, 0, 0.
std::vector<std::uint8_t> Word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A tallies block whose transmit and receive pairs add up to `sent` and `received`.
std::vector<std::uint8_t> Tallies(std::uint32_t sent, std::uint32_t received) {
    std::vector<std::uint8_t> block(176, 0);
    const auto put = [&](std::size_t at, std::uint32_t value) {
        const std::vector<std::uint8_t> word = Word(value);
        std::copy(word.begin(), word.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // The parts differ when the total does not divide evenly, as with 25 in 12 and 13 or 31 in 10
    // and 21, and the subtraction keeps rounding out of the sum. A page that read one counter of a
    // pair would show too little.
    put(12, sent / 2);
    put(16, sent - sent / 2);
    put(52, received / 3);
    put(56, received - received / 3);
    put(20, 999);  // a neighbouring counter that is not counted
    return block;
}

class LinkPageTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        adapter.filter = "PC Card";
        // A complete set of good answers: connected, in infrastructure mode, on channel 6. Tests
        // replace answers or refuse requests from here, so a changed text can be traced to what
        // they altered.
        auto& a = Driver().answers;
        a[OID_AIR_GET_RADIO] = Word(1);
        a[OID_AIR_GET_NETWORK_MODE] = {1};
        a[OID_AIR_CURRENT_BSSID] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x06};
        a[OID_AIR_LINK_STATE] = Word(1);
        a[OID_AIR_LINK_QUALITY] = {15};
        a[OID_AIR_SIGNAL_LEVEL] = {7};
        a[OID_AIR_GET_RATE_MASK] = Word(8);
        // The same layout as a MIB setting: the item number, a length of 1 at offset 8 and the
        // channel, 6, at offset 12.
        a[OID_AIR_GET_MIB] = {0x01, 0x01, 0x05, 0x04, 0, 0, 0, 0, 1, 0, 0, 0, 6};
        a[OID_AIR_GET_TALLIES] = Tallies(10, 30);
    }
    void Open(const char* keyword = "STATUS") {
        sheet = std::make_unique<CConfigProperites>(adapter, 0);
        sheet->AddPages(keyword);
        ASSERT_TRUE(sheet->Create());
        person = std::make_unique<mfc::Person>(*sheet);
    }
    int Bar(int id) const { return static_cast<CProgressCtrl*>(Page().GetDlgItem(id))->GetPos(); }
    CLinkPage& Page() const { return sheet->LinkPage(); }
    std::size_t Count(std::uint32_t oid) const {
        return static_cast<std::size_t>(
            std::count_if(Driver().sent.begin(), Driver().sent.end(),
                          [oid](const SentRequest& r) { return r.oid == oid; }));
    }

    std::unique_ptr<CConfigProperites> sheet;
    std::unique_ptr<mfc::Person> person;
};

TEST_F(LinkPageTest, PollsOnceASecondWhileShownAndShowsTheLink) {
    Open();
    EXPECT_EQ(person->Text(IDC_CHANNEL), "1");  // before the first answer
    // One millisecond short of the period nothing is asked, so opening the page does not poll at
    // once and the first answer comes after a full second.
    desktop.Wait(999);
    EXPECT_EQ(Count(OID_AIR_LINK_STATE), 0u);
    desktop.Wait(1);
    EXPECT_EQ(Count(OID_AIR_LINK_STATE), 1u);
    EXPECT_EQ(person->Text(IDC_STATE), "Connected - 02:00:00:00:01:06");
    EXPECT_EQ(person->Text(IDC_QUALITY_TEXT), "Excellent (100%)");
    // 7 of 15 is 46.67 percent, shown without rounding up; the bar takes the level itself.
    EXPECT_EQ(person->Text(IDC_SIGNAL_TEXT), "Fair (46%)");
    EXPECT_EQ(Bar(IDC_QUALITY_BAR), 15);
    EXPECT_EQ(Bar(IDC_SIGNAL_BAR), 7);
    EXPECT_EQ(person->Text(IDC_CHANNEL), "6");
    EXPECT_EQ(person->Text(IDC_RATE), "11");
    EXPECT_EQ(person->Text(IDC_SENT), "10");
    EXPECT_EQ(person->Text(IDC_RECEIVED), "30");
    EXPECT_EQ(person->Text(IDC_RADIO_SWITCH), AfxLoadString(IDS_RADIO_ON_BUTTON));
    EXPECT_TRUE(person->Enabled(IDC_RECONNECT));

    // The counters show the change since the last poll; a driver that restarted its counters
    // shows nothing once.
    const struct {
        std::uint32_t sent, received;
        const char *shownSent, *shownReceived;
    } polls[] = {{25, 31, "15", "1"}, {3, 40, "0", "9"}, {8, 40, "5", "0"}};
    // Each row is measured from the one before, starting at 10 and 30: 25 - 10 = 15 and 31 - 30 =
    // 1. Then 3 is less than 25, so sent shows 0 and 3 becomes the new base, which makes the next
    // 8 show 5. Received goes on with 40 - 31 = 9, as the two directions are compared separately.
    for (const auto& poll : polls) {
        Driver().answers[OID_AIR_GET_TALLIES] = Tallies(poll.sent, poll.received);
        desktop.Wait(1000);
        EXPECT_EQ(person->Text(IDC_SENT), poll.shownSent) << poll.sent;
        EXPECT_EQ(person->Text(IDC_RECEIVED), poll.shownReceived) << poll.received;
    }

    // Another page stops the poll; coming back starts it again.
    ASSERT_TRUE(person->SwitchToPage(4));
    EXPECT_FALSE(Page().Polling());
    const std::size_t polled = Count(OID_AIR_LINK_STATE);
    desktop.Wait(3000);
    EXPECT_EQ(Count(OID_AIR_LINK_STATE), polled);
    ASSERT_TRUE(person->SwitchToPage(0));
    // A full second again after the return, with one poll and not a burst for the time away.
    desktop.Wait(1000);
    EXPECT_EQ(Count(OID_AIR_LINK_STATE), polled + 1);
}

// One poll of a connected infrastructure link asks these codes, in this order (numbers as the
// page's documentation gives them, so a request sent under another name fails here).
TEST_F(LinkPageTest, APollAsksTheDocumentedCodesInOrder) {
    Open();
    Driver().sent.clear();
    desktop.Wait(1000);
    std::vector<std::uint32_t> codes;
    for (const SentRequest& r : Driver().sent) codes.push_back(r.oid);
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{0xFF030020, 0xFF030009, 0xFF010195, 0xFF010199,
                                                 0xFF02019E, 0xFF02019F, 0xFF03000F, 0xFF030007,
                                                 0xFF030018}));
}

TEST_F(LinkPageTest, LevelsLinkStatesModesAndRates) {
    // The values sit on both sides of each border: 12 and up is excellent, 9 to 11 good, 5 to 8
    // fair, 1 to 4 poor, 0 none.
    const struct {
        unsigned value;
        UINT label;
    } levels[] = {{15, IDS_LEVEL_EXCELLENT}, {12, IDS_LEVEL_EXCELLENT}, {11, IDS_LEVEL_GOOD},
                  {9, IDS_LEVEL_GOOD},       {8, IDS_LEVEL_FAIR},       {5, IDS_LEVEL_FAIR},
                  {4, IDS_LEVEL_POOR},       {1, IDS_LEVEL_POOR},       {0, IDS_LEVEL_NONE}};
    for (const auto& level : levels) EXPECT_EQ(LevelLabel(level.value), level.label) << level.value;
    for (const auto& [mask, shown] : {std::pair{8u, 11u}, {4u, 5u}, {15u, 15u}, {2u, 2u}})
        EXPECT_EQ(RateShown(mask), shown);

    Open();
    // Levels are shown only when the condition is 1 and the mode is 1. Connected with level 0
    // reads None (0%), while the other conditions read None with no percentage, and modes 0 and 3
    // read Not available.
    const struct {
        std::uint32_t condition;
        std::uint8_t mode;
        std::uint8_t quality;
        std::string state, qualityText;
        int bar;
    } cases[] = {
        {1, 1, 0, "Connected - 02:00:00:00:01:06", "None (0%)", 0},
        {1, 1, 7, "Connected - 02:00:00:00:01:06", "Fair (46%)", 7},
        // A driver beyond its scale shows the top of it.
        {1, 1, 40, "Connected - 02:00:00:00:01:06", "Excellent (100%)", 15},
        // Ad hoc: no levels.
        {1, 0, 15, "Connected - 02:00:00:00:01:06", "Not available", 0},
        {1, 3, 15, "Connected - 02:00:00:00:01:06", "Not available", 0},
        {0, 1, 15, AfxLoadString(IDS_STATE_STOPPED), "None", 0},
        {2, 1, 15, AfxLoadString(IDS_STATE_DISCONNECTED), "None", 0},
        {3, 1, 15, AfxLoadString(IDS_STATE_AD_HOC), "None", 0},
        {4, 1, 15, AfxLoadString(IDS_STATE_OUT_OF_RANGE), "None", 0},
        {5, 1, 15, AfxLoadString(IDS_STATE_SEARCHING), "None", 0},
        {6, 1, 15, AfxLoadString(IDS_STATE_STARTING), "None", 0},
        {8, 1, 15, AfxLoadString(IDS_UNKNOWN), "None", 0},
    };
    for (const auto& c : cases) {
        Driver().answers[OID_AIR_LINK_STATE] = Word(c.condition);
        Driver().answers[OID_AIR_GET_NETWORK_MODE] = {c.mode};
        Driver().answers[OID_AIR_LINK_QUALITY] = {c.quality};
        // One poll per row on the same page, so a row also proves that the text and bar of the row
        // before are replaced.
        desktop.Wait(1000);
        EXPECT_EQ(person->Text(IDC_STATE), c.state) << c.condition << "/" << int{c.mode};
        EXPECT_EQ(person->Text(IDC_QUALITY_TEXT), c.qualityText) << c.condition;
        EXPECT_EQ(Bar(IDC_QUALITY_BAR), c.bar) << c.condition;
        // The signal answer stays at 7 for all rows; a 0 here comes from the condition or the
        // mode, not from the driver.
        EXPECT_EQ(Bar(IDC_SIGNAL_BAR), c.condition == 1 && c.mode == 1 ? 7 : 0) << c.condition;
    }
    // A level the driver leaves unanswered is not available.
    Driver().answers[OID_AIR_LINK_STATE] = Word(1);
    Driver().answers[OID_AIR_GET_NETWORK_MODE] = {1};
    // Unlike the requests in the next test, a refused level does not end the poll: the rate is
    // still shown.
    Driver().failing.insert(OID_AIR_SIGNAL_LEVEL);
    desktop.Wait(1000);
    EXPECT_EQ(person->Text(IDC_SIGNAL_TEXT), "Not available");
    EXPECT_EQ(person->Text(IDC_RATE), "11");
}

TEST_F(LinkPageTest, AFailingRequestShowsItsNumberOnceAndStopsThePoll) {
    Open();
    // The number in the text tells which request failed; it belongs to the request and is not a
    // count of failures.
    const struct {
        std::uint32_t oid;
        int failure;
    } cases[] = {{OID_AIR_GET_NETWORK_MODE, 1}, {OID_AIR_CURRENT_BSSID, 2},
                 {OID_AIR_LINK_STATE, 3},       {OID_AIR_GET_RATE_MASK, 6},
                 {OID_AIR_GET_MIB, 7},          {OID_AIR_GET_TALLIES, 8}};
    const std::string refused = AfxLoadString(IDS_DRIVER_ERROR) + "\n\n Status=";
    for (const auto& c : cases) {
        Driver().failing = {c.oid};
        desktop.Wait(1000);
        const std::string state = person->Text(IDC_STATE);
        EXPECT_EQ(state.rfind(refused + std::to_string(c.failure) + ".", 0), 0u) << state;
        Driver().failing.clear();
        // The poll timer keeps running after a failure: the next second brings a full poll and the
        // normal text back.
        desktop.Wait(1000);
        EXPECT_EQ(person->Text(IDC_STATE), "Connected - 02:00:00:00:01:06");
    }
    // Values read before the failure stay; those after it are cleared.
    Driver().failing = {OID_AIR_GET_MIB};
    desktop.Wait(1000);
    // The refused request is the one for the channel: the rate comes before it, the counters after
    // it.
    EXPECT_EQ(person->Text(IDC_RATE), "11");
    EXPECT_EQ(person->Text(IDC_CHANNEL), "0");
    EXPECT_EQ(person->Text(IDC_SENT), "0");
    // Poll failures go to the state text, not to a message box that would return every second.
    EXPECT_TRUE(desktop.MessageBoxes().empty());
}

// Each request goes in its own layout, its buffer holding the preset that stands when the driver
// writes nothing: a level's 99 is "not available", a link state's 4 is not connected.
TEST_F(LinkPageTest, ARefreshSendsEachRequestInItsLayoutWithItsPreset) {
    Open();
    Driver().sent.clear();
    desktop.Wait(1000);
    std::vector<std::uint8_t> channelItem = {0x01, 0x01, 0x05, 0x04, 0, 0, 0, 0, 1, 0, 0, 0};
    channelItem.resize(16, 0);
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> expected = {
        {OID_AIR_GET_RADIO, Word(0xFFFFFFFF)},  // no state known yet
        {OID_AIR_GET_NETWORK_MODE, {1}},
        {OID_AIR_CURRENT_BSSID, std::vector<std::uint8_t>(6, 0)},
        {OID_AIR_LINK_STATE, Word(4)},
        {OID_AIR_LINK_QUALITY, {99}},
        {OID_AIR_SIGNAL_LEVEL, {99}},
        {OID_AIR_GET_RATE_MASK, Word(0)},
        {OID_AIR_GET_MIB, channelItem},
        {OID_AIR_GET_TALLIES, std::vector<std::uint8_t>(176, 0)},
    };
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sent;
    for (const SentRequest& r : Driver().sent) sent.emplace_back(r.oid, r.bytes);
    EXPECT_EQ(sent, expected);
    // The next refresh starts from the state the driver gave.
    Driver().sent.clear();
    desktop.Wait(1000);
    ASSERT_FALSE(Driver().sent.empty());
    EXPECT_EQ(Driver().sent[0].bytes, Word(1));
}

// The radio switched off elsewhere: the button offers to switch it on, the levels go.
TEST_F(LinkPageTest, ARadioTheDriverReportsOffShowsNoLevels) {
    Open();
    desktop.Wait(1000);
    ASSERT_EQ(Bar(IDC_QUALITY_BAR), 15);
    Driver().answers[OID_AIR_GET_RADIO] = Word(0);
    desktop.Wait(1000);
    EXPECT_EQ(person->Text(IDC_RADIO_SWITCH), AfxLoadString(IDS_RADIO_OFF_BUTTON));
    EXPECT_EQ(Bar(IDC_QUALITY_BAR), 0);
    EXPECT_EQ(Bar(IDC_SIGNAL_BAR), 0);
}

TEST_F(LinkPageTest, WithoutTheAdapterThePageSaysSoAndTheButtonsOnlyBeep) {
    Open();
    host.Halt(started);
    desktop.Wait(1000);
    const std::string first = person->Text(IDC_STATE);
    EXPECT_EQ(first.rfind(AfxLoadString(IDS_ADAPTER_UNKNOWN) + "\n\n Status=9.", 0), 0u) << first;
    EXPECT_EQ(person->Text(IDC_QUALITY_TEXT), AfxLoadString(IDS_UNKNOWN));
    EXPECT_EQ(Bar(IDC_QUALITY_BAR), 0);
    desktop.Wait(1000);
    // With no adapter the first failed poll gives the number 9 and the second this shorter text,
    // so the order of the two waits matters.
    EXPECT_EQ(person->Text(IDC_STATE), AfxLoadString(IDS_STATE_NO_ADAPTER));

    const std::size_t beeps = desktop.Beeps().size();
    ASSERT_TRUE(person->Click(IDC_RECONNECT));
    ASSERT_TRUE(person->Click(IDC_RADIO_SWITCH));
    EXPECT_EQ(desktop.Beeps().size(), beeps + 1);
    EXPECT_EQ(desktop.Beeps().back(), static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 0xDEADBEEFu);  // nothing written
    EXPECT_TRUE(desktop.MessageBoxes().empty());
}

TEST_F(LinkPageTest, TheRadioSwitchTurnsTheRadioOffAndRemembersIt) {
    Open();
    desktop.Wait(1000);
    Driver().sent.clear();
    ASSERT_TRUE(person->Click(IDC_RADIO_SWITCH));
    ASSERT_EQ(Count(OID_AIR_SET_RADIO), 1u);
    EXPECT_EQ(Driver().sent.back().bytes, Word(0));
    EXPECT_TRUE(desktop.MessageBoxes().empty());  // the driver took it
    EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 0u);
    EXPECT_EQ(person->Text(IDC_RADIO_SWITCH), AfxLoadString(IDS_RADIO_OFF_BUTTON));
    EXPECT_FALSE(person->Enabled(IDC_RECONNECT));
    EXPECT_FALSE(person->Enabled(IDC_RADIO_SWITCH));
    // A script clicking the disabled buttons, or a control the page does not have, does nothing.
    EXPECT_FALSE(person->Click(IDC_RADIO_SWITCH));
    EXPECT_FALSE(person->Click(IDC_RECONNECT));
    EXPECT_FALSE(person->Click(IDC_SCAN));
    EXPECT_EQ(Count(OID_AIR_SET_RADIO), 1u);
    EXPECT_EQ(Count(OID_AIR_RECONNECT), 0u);

    // The driver now reports the radio off.
    Driver().answers[OID_AIR_GET_RADIO] = Word(0);
    desktop.Wait(1000);
    EXPECT_EQ(person->Text(IDC_STATE), AfxLoadString(IDS_RADIO_OFF_STATE));
    EXPECT_EQ(person->Text(IDC_QUALITY_TEXT), AfxLoadString(IDS_LEVEL_NOT_AVAILABLE));
    EXPECT_EQ(Count(OID_AIR_LINK_STATE), 0u);
    EXPECT_FALSE(person->Enabled(IDC_RADIO_SWITCH));
    desktop.Wait(2000);
    EXPECT_TRUE(person->Enabled(IDC_RADIO_SWITCH));
    EXPECT_FALSE(person->Enabled(IDC_RECONNECT));  // the radio is off

    // On again; the driver refusing it shows one message and still remembers the choice.
    Driver().failing = {OID_AIR_SET_RADIO};
    ASSERT_TRUE(person->Click(IDC_RADIO_SWITCH));
    EXPECT_EQ(Number(kAdapterKey, "EnableRadio"), 1u);
    ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
    EXPECT_EQ(
        desktop.MessageBoxes()[0].text.rfind(AfxLoadString(IDS_DRIVER_ERROR) + "   Status=10.", 0),
        0u);
    EXPECT_TRUE(person->Enabled(IDC_RADIO_SWITCH));  // nothing to wait for
}

TEST_F(LinkPageTest, ReconnectAsksTheDriverAndWaitsForIt) {
    Open();
    desktop.Wait(1000);
    Driver().sent.clear();
    const auto before = machine.scheduler().Now();
    ASSERT_TRUE(person->Click(IDC_RECONNECT));
    // The click itself takes at least two seconds of the machine's clock, as the handler waits
    // before it refreshes the page.
    EXPECT_GE(machine.scheduler().Now() - before, 2000 * vm::kMillisecond);
    ASSERT_EQ(Count(OID_AIR_RECONNECT), 1u);
    EXPECT_EQ(Driver().sent.front().bytes, Word(0));
    EXPECT_GE(Count(OID_AIR_LINK_STATE), 1u);  // refreshed after the wait
    // Zero means that each wait cursor shown during the reconnect was ended.
    EXPECT_EQ(desktop.WaitCursorDepth(), 0);
    EXPECT_FALSE(person->Enabled(IDC_RECONNECT));
    EXPECT_FALSE(person->Enabled(IDC_RADIO_SWITCH));
    desktop.Wait(3000);
    EXPECT_TRUE(person->Enabled(IDC_RECONNECT));
    EXPECT_TRUE(person->Enabled(IDC_RADIO_SWITCH));

    // Refused twice while the poll fails too: the page's one error flag lets one message out.
    Driver().failing = {OID_AIR_RECONNECT, OID_AIR_LINK_STATE};
    ASSERT_TRUE(person->Click(IDC_RECONNECT));
    // Click fails on a disabled button, so the second click also shows that a refused reconnect
    // leaves the button on.
    ASSERT_TRUE(person->Click(IDC_RECONNECT));
    ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
    EXPECT_EQ(
        desktop.MessageBoxes()[0].text.rfind(AfxLoadString(IDS_DRIVER_ERROR) + "   Status=10.", 0),
        0u);
}

}  // namespace
