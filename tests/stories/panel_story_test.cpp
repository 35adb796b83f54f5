// The control panel on the lab machine: a person opens the sheet on the PC Card, types the WEP
// network's name and key and applies; the running driver leaves "velor-lab" for "velor-wep", and
// the registry holds the profile and the scrambled key, which the driver reads at its next start.
// The link status page follows a story of the access point leaving and coming back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "NetCfg/config_sheet.h"
#include "NetCfg/profile_store.h"
#include "NetCfg/registry_helpers.h"
#include "PCIDriver/bus_context.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "platform/airtext/airtext.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/person.h"
#include "platform/ndis/host_adapter.h"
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

// A number as the registry holds it, in either form: a 32-bit binary value or text in `base`.
// Read here without the applet's helpers, which are what is under test.
std::string StoredNumber(const std::string& key_path, const char* name, int base = 10) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    BYTE data[64] = {};
    DWORD size = sizeof data - 1;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return "<missing>";
    if (type == REG_DWORD && size == 4)
        return std::to_string(data[0] | data[1] << 8 | data[2] << 16 |
                              std::uint32_t{data[3]} << 24);
    if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
    return std::to_string(std::strtoul(reinterpret_cast<const char*>(data), nullptr, base));
}

void SetDword(const std::string& key_path, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    RegSetValueExA(key, name, 0, REG_DWORD, data, sizeof data);
    RegCloseKey(key);
}

// Installed as an installer (and the lab) installs: every number a 32-bit binary value. OK on a
// sheet the person did not touch leaves the settings and the running driver as they were.
TEST_F(PanelOnTheLab, OkWithoutChangesKeepsBinarySettingsAndTheRunningDriver) {
    const std::string key = card->installed().parameters_key.substr(std::string("HKLM\\").size());
    netcfg::WriteText(HKEY_LOCAL_MACHINE, key, "SSID", "velor-wep");
    netcfg::WriteText(HKEY_LOCAL_MACHINE, key, "DefaultKeys",
                      "0102030405000000000000000000000000000000");
    SetDword(key, "WepReq", 2);
    SetDword(key, "NetworkType", 1);
    SetDword(key, "DSChannel", 6);
    SetDword(key, "TxRate", 4);
    session.host().Halt(card->framework_adapter());
    ASSERT_EQ(session.host().Initialize(card->framework_adapter()), NDIS_STATUS_SUCCESS);
    session.machine().RunFor(5 * vm::kSecond);
    ASSERT_EQ(card->card().chip().mac().Bssid(), kWepAp);
    ASSERT_TRUE(PingWepHost());

    const struct {
        const char* name;
        int base;
    } numbers[] = {{"WepReq", 10}, {"NetworkType", 10},   {"DSChannel", 10},
                   {"TxRate", 10}, {"IoBaseAddress", 16}, {"InterruptNumber", 16}};
    std::vector<std::string> before;
    for (const auto& n : numbers) before.push_back(StoredNumber(key, n.name, n.base));
    mfc::Desktop desktop(session.machine().scheduler());
    netcfg::PanelAdapter adapter;
    adapter.filter = "PC Card";
    adapter.adapterKey = key;
    {
        CConfigProperites sheet(adapter, 0);
        sheet.AddPages("");
        ASSERT_TRUE(sheet.Create());
        mfc::Person person(sheet);
        ASSERT_TRUE(person.PressOk());
        sheet.Run();
        EXPECT_TRUE(desktop.MessageBoxes().empty());
    }
    for (std::size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(StoredNumber(key, numbers[i].name, numbers[i].base), before[i])
            << numbers[i].name;
    // The running driver kept its network and its keys, and so does its next start.
    EXPECT_EQ(card->card().chip().mac().Bssid(), kWepAp);
    EXPECT_TRUE(PingWepHost());
    session.host().Halt(card->framework_adapter());
    ASSERT_EQ(session.host().Initialize(card->framework_adapter()), NDIS_STATUS_SUCCESS);
    session.machine().RunFor(5 * vm::kSecond);
    EXPECT_EQ(card->card().chip().mac().Bssid(), kWepAp);
    EXPECT_TRUE(PingWepHost());
}

// The PC Card page and airpci read "InterruptNumber" alike: what the person types is the
// interrupt the driver registers at its next start.
TEST_F(PanelOnTheLab, TheInterruptTypedOnThePcCardPageIsTheOneTheDriverRegisters) {
    const std::string key = card->installed().parameters_key.substr(std::string("HKLM\\").size());
    mfc::Desktop desktop(session.machine().scheduler());
    netcfg::PanelAdapter adapter;
    adapter.filter = "PC Card";
    adapter.adapterKey = key;
    const auto type_interrupt = [&](const char* text) {
        CConfigProperites sheet(adapter, 0);
        sheet.AddPages("");
        ASSERT_TRUE(sheet.Create());
        mfc::Person person(sheet);
        ASSERT_TRUE(person.SwitchToPage(5));
        ASSERT_TRUE(person.Retype(IDC_INTERRUPT, text));
        ASSERT_TRUE(person.PressOk());
        sheet.Run();
        session.host().Halt(card->framework_adapter());
        ASSERT_EQ(session.host().Initialize(card->framework_adapter()), NDIS_STATUS_SUCCESS);
    };
    const auto registered = [&] {
        auto* context = static_cast<core::AdapterContext*>(card->framework_adapter()->context());
        return airpci::BusOf(context)->interrupt_vector;
    };
    ASSERT_NO_FATAL_FAILURE(type_interrupt("11"));
    EXPECT_EQ(registered(), 11u);
    // The card's own line: the driver hears it again and the card carries traffic.
    ASSERT_NO_FATAL_FAILURE(type_interrupt("10"));
    EXPECT_EQ(registered(), 10u);
    session.machine().RunFor(5 * vm::kSecond);
    EXPECT_EQ(card->card().chip().mac().Bssid(), kLabAp);
    EXPECT_TRUE(desktop.MessageBoxes().empty());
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
