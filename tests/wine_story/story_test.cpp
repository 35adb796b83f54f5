// The story on the Linux face: every step finds the window and control it works, and the
// registry afterwards holds the network, the key material and the profile, from an adapter with no
// link whose driver gives no identity (so the key material is scrambled with zero sources).
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "platform/win32/reg_file.h"
#include "tests/wine_story/story_run.h"

namespace {

const std::string kFolder = std::string(VELOR_SOURCE_DIR) + "/tests/wine_story/";
const std::string kAdapter =
    "HKLM\\System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}"
    "\\0001";

std::string Text(const vm::Registry& registry, const std::string& key, const std::string& name) {
    const vm::RegKey* k = registry.Open(key);
    if (k == nullptr) return "<no key " + key + ">";
    const vm::RegValue* v = k->Value(name);
    if (v == nullptr) return "<no value " + name + ">";
    return vm::Utf8(v->AsString());
}

TEST(WineStoryOnLinux, EveryStepIsDoneAndTheRegistryHoldsTheSettings) {
    story::Outcome outcome;
    std::string error;
    ASSERT_TRUE(story::RunStory({kFolder + "story.reg", kFolder + "story.toml", "WINESTORY", ""},
                                outcome, error))
        << error;
    const std::string& t = outcome.timeline;
    for (const char* failed :
         {"is not in", "no window is open", "disabled or hidden", "did nothing", "not installed",
          "fault", "no start-up entry", "there is no tray icon"})
        EXPECT_EQ(t.find(failed), std::string::npos) << failed << "\n" << t;
    // An adapter in infrastructure mode with no link: the tray's lowest row, at 0%.
    EXPECT_NE(t.find("icon \"weak\" (514), tooltip \"Wireless: no link (0%)\""), std::string::npos)
        << t;
    EXPECT_EQ(t.find("icon \"strong\""), std::string::npos) << t;
    EXPECT_NE(t.find("menu shown; chosen: \"Configure...\""), std::string::npos) << t;
    // OK sends the settings, which the driver refuses as requests it does not know (error 1).
    EXPECT_NE(t.find("message box \"The adapter's driver refused the request.\n\nStatus 31.1\""),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("the control panel applet returned STATUS_USERCANCEL"), std::string::npos);
    EXPECT_NE(t.find("icon removed"), std::string::npos) << t;

    vm::Registry registry;
    ASSERT_TRUE(win32::LoadRegText(registry, outcome.registry, &error)) << error;
    EXPECT_EQ(Text(registry, kAdapter, "SSID"), "velor-wep");
    EXPECT_EQ(Text(registry, kAdapter, "StationName"), "WINESTORY");
    EXPECT_EQ(Text(registry, kAdapter, "WepReq"), "2");
    EXPECT_EQ(Text(registry, kAdapter, "DefaultKeyId"), "1");
    EXPECT_EQ(Text(registry, kAdapter, "EsarHpsSap"), "");
    // The driver gives no identity: the marker of the all-zero sources.
    const std::string keys = Text(registry, kAdapter, "DefaultKeys");
    ASSERT_EQ(keys.size(), 108u) << keys;
    EXPECT_EQ(keys[0], 'm');
    const std::string material = Text(registry, kAdapter, "ProfileID");
    ASSERT_EQ(material.size(), 128u + 108u) << material;
    EXPECT_EQ(material.substr(0, 26), "Software\\\\Tessavo\\Profiles");
    EXPECT_EQ(material.find_first_not_of(' ', 34), 128u) << material;
    // The profile holds the same material, and the list names it.
    const std::string profile = "HKLM\\Software\\Tessavo\\Profiles\\Default";
    EXPECT_EQ(Text(registry, profile, "ProfileID"), material);
    EXPECT_EQ(Text(registry, profile, "SSID"), "velor-wep");
    EXPECT_EQ(Text(registry, "HKLM\\Software\\Tessavo\\Profiles", "0"), "Default");
}

}  // namespace
