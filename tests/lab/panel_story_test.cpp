// The control panel on the lab machine: a person opens the sheet on the PC Card, types the WEP
// network's name and key and applies; the running driver leaves "velor-lab" for "velor-wep", and
// the registry holds the profile and the scrambled key, which the driver reads at its next start.
// The link status page follows a story of the access point leaving and coming back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "NetCfg/config_sheet.h"
#include "NetCfg/profile_store.h"
#include "NetCfg/registry_helpers.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "platform/airtext/airtext.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/person.h"
#include "sim/adapter/chip/chip.h"
#include "sim/adapter/chip/mac.h"
#include "sim/air/ip_host.h"

namespace {

using namespace airtext;

const sim::air::MacAddress kLabAp = {0x02, 0, 0, 0, 0x01, 0x06};
const sim::air::MacAddress kWepAp = {0x02, 0, 0, 0, 0x01, 0x0b};

class PanelOnTheLab : public ::testing::Test {
  protected:
    void SetUp() override {
        lab::Options options;
        options.seconds = 3;
        std::string error;
        ASSERT_TRUE(session.Load(options, error)) << error;
        session.Run();
        AfxSetResourceHandle(&airtext::Module());
        card = session.FindAdapter("airpci#1");
        ASSERT_NE(card, nullptr);
    }
    void TearDown() override { AfxSetResourceHandle(nullptr); }

    // Pings the WEP network's wired host; true when an echo reply came back, which needs the
    // keys the access point has.
    bool PingWepHost() {
        const sim::air::IpIdentity host{{0x02, 0, 0, 0, 0x0e, 0x02}, {10, 78, 0, 1}};
        const long from = std::ftell(out.get());
        card->Ping(host, {10, 78, 0, 50}, 2);
        session.machine().RunFor(4 * vm::kSecond);
        std::fflush(out.get());
        std::fseek(out.get(), from, SEEK_SET);
        std::string timeline;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out.get()))
            timeline.append(buffer, n);
        std::fseek(out.get(), 0, SEEK_END);
        return timeline.find("echo reply") != std::string::npos;
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), std::fclose};
    lab::Session session{out.get()};
    lab::LabAdapter* card = nullptr;
};

TEST_F(PanelOnTheLab, APersonMovesThePcCardToTheWepNetwork) {
    ASSERT_EQ(card->card().chip().mac().Bssid(), kLabAp);
    mfc::Desktop desktop(session.machine().scheduler());
    netcfg::PanelAdapter adapter;
    adapter.filter = "PC Card";
    adapter.adapterKey = card->installed().parameters_key.substr(std::string("HKLM\\").size());
    {
        CConfigProperites sheet(adapter, 0);
        sheet.AddPages("CONFIGURE");
        ASSERT_TRUE(sheet.Create());
        mfc::Person person(sheet);
        ASSERT_TRUE(person.Retype(IDC_PROFILE, "Lab WEP"));
        ASSERT_TRUE(person.Retype(IDC_SSID, "velor-wep"));
        ASSERT_TRUE(person.SwitchToPage(2));
        ASSERT_TRUE(person.Select(IDC_WEP_MODE, 1));
        ASSERT_TRUE(person.Click(IDC_KEYS_AS_HEX));
        ASSERT_TRUE(person.Type(IDC_KEY1, "0102030405"));
        ASSERT_TRUE(person.PressApply());
        EXPECT_TRUE(desktop.MessageBoxes().empty());
    }
    session.machine().RunFor(3 * vm::kSecond);
    EXPECT_EQ(card->card().chip().mac().state(), sim::adapter::Mac::State::kJoined);
    EXPECT_EQ(card->card().chip().mac().Bssid(), kWepAp);
    EXPECT_TRUE(PingWepHost());

    // The registry: the adapter's live settings and the profile, the key scrambled.
    for (const std::string& key_path : {adapter.adapterKey, netcfg::ProfileKeyPath("Lab WEP")}) {
        std::string text;
        ASSERT_TRUE(netcfg::ReadText(HKEY_LOCAL_MACHINE, key_path, "SSID", text));
        EXPECT_EQ(text, "velor-wep");
        DWORD mode = 0;
        ASSERT_TRUE(netcfg::ReadNumber(HKEY_LOCAL_MACHINE, key_path, "WepReq", mode));
        EXPECT_EQ(mode, 2u);
        ASSERT_TRUE(netcfg::ReadText(HKEY_LOCAL_MACHINE, key_path, "ProfileID", text));
        EXPECT_EQ(text.find("0102030405"), std::string::npos);
    }
    std::string first;
    netcfg::ReadText(HKEY_LOCAL_MACHINE, netcfg::kProfilesRoot, "0", first);
    EXPECT_EQ(first, "Lab WEP");

    // The driver's next start reads the settings and the key back from the registry.
    session.host().Halt(card->framework_adapter());
    ASSERT_EQ(session.host().Initialize(card->framework_adapter()), NDIS_STATUS_SUCCESS);
    session.machine().RunFor(5 * vm::kSecond);
    EXPECT_EQ(card->card().chip().mac().Bssid(), kWepAp);
    EXPECT_EQ(card->card().chip().mac().state(), sim::adapter::Mac::State::kJoined);
    EXPECT_TRUE(PingWepHost());
}

// The link status page on the roaming story: the card on the WEP network, its access point
// leaving at 3 s and coming back at 20 s, the card pulled at 30 s.
TEST(LinkPageOnTheLab, FollowsTheStoryAsItHappens) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), std::fclose};
    lab::Session session{out.get()};
    lab::Options options;
    options.scenario = VELOR_SOURCE_DIR "/lab/scenarios/roaming.toml";
    std::string error;
    ASSERT_TRUE(session.Load(options, error)) << error;
    // The test paces the story itself from here on, with the page open.
    session.Start();
    session.machine().RunFor(2 * vm::kSecond);
    AfxSetResourceHandle(&airtext::Module());
    mfc::Desktop desktop(session.machine().scheduler());
    netcfg::PanelAdapter adapter;
    adapter.filter = "PC Card";
    lab::LabAdapter* card = session.FindAdapter("airpci#1");
    ASSERT_NE(card, nullptr);
    adapter.adapterKey = card->installed().parameters_key.substr(std::string("HKLM\\").size());
    CConfigProperites sheet(adapter, 0);
    sheet.AddPages("STATUS");
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);

    // Until `at_ms` of the story, the state texts the page showed, each once, in order.
    std::vector<std::string> seen;
    const auto watch = [&](int until_ms) {
        while (session.machine().Now() <
               static_cast<vm::Nanoseconds>(until_ms) * vm::kMillisecond) {
            desktop.Wait(1000);
            const std::string state = person.Text(IDC_STATE);
            if (seen.empty() || seen.back() != state) seen.push_back(state);
        }
    };
    watch(3000);
    const std::string connected = AfxLoadString(IDS_STATE_ASSOCIATED) + " - 02:00:00:00:01:0B";
    EXPECT_EQ(seen.back(), connected);
    const std::string quality = person.Text(IDC_QUALITY_TEXT);
    EXPECT_NE(quality.find("%)"), std::string::npos) << quality;
    EXPECT_EQ(person.Text(IDC_CHANNEL), "11");
    watch(19000);
    EXPECT_EQ(seen.back(), AfxLoadString(IDS_STATE_OUT_OF_RANGE));
    EXPECT_EQ(person.Text(IDC_QUALITY_TEXT), AfxLoadString(IDS_LEVEL_NONE));
    watch(29000);
    EXPECT_EQ(seen.back(), connected);
    // Pulled: the driver refuses the page's requests, and the page says so.
    watch(33000);
    EXPECT_EQ(seen.back().rfind(AfxLoadString(IDS_DRIVER_ERROR) + "\n\n Status=", 0), 0u)
        << seen.back();
    EXPECT_TRUE(desktop.MessageBoxes().empty());
    sheet.DestroyWindow();
    AfxSetResourceHandle(nullptr);
}

}  // namespace
