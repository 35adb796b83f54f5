// The tray program on the lab machine with the airpci driver: the icon follows the PC Card as it
// joins the WEP network, loses the access point and finds it again, and goes when the card is
// pulled out of its slot.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "NetStat/tray_program.h"
#include "NetStat/tray_window.h"
#include "lab/lab_options.h"
#include "lab/lab_session.h"
#include "platform/airtext/airtext.h"
#include "platform/mfc/desktop.h"

namespace {

using namespace airtext;

class TrayOnTheLab : public ::testing::Test {
  protected:
    void SetUp() override {
        lab::Options options;
        options.scenario = std::string(VELOR_SOURCE_DIR) + "/lab/scenarios/roaming.toml";
        std::string error;
        ASSERT_TRUE(session.Load(options, error)) << error;
        session.system().InstallLibrary(
            kFileName, {{kResourcesExport, reinterpret_cast<FARPROC>(&AirTextResources)}});
        session.Start();
    }
    int IconShown() const {
        const auto& icons = desktop.Tray().Icons();
        if (icons.empty()) return 0;
        const IconResource* resource = desktop.Tray().Resource(icons.front().icon);
        return resource != nullptr ? resource->id : -1;
    }
    std::string Tip() const {
        const auto& icons = desktop.Tray().Icons();
        return icons.empty() ? "<no icon>" : icons.front().tip;
    }
    // Waits until virtual time `ms` after the start.
    void Until(vm::Nanoseconds ms) {
        const vm::Nanoseconds now = session.machine().scheduler().Now();
        if (now < ms * vm::kMillisecond)
            desktop.Wait(static_cast<UINT>((ms * vm::kMillisecond - now) / vm::kMillisecond));
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), std::fclose};
    lab::Session session{out.get()};
    mfc::Desktop desktop{session.machine().scheduler()};
};

TEST_F(TrayOnTheLab, TheIconFollowsTheLinkUntilTheCardIsPulled) {
    struct Seen {
        vm::Nanoseconds at;
        int icon;
        std::string tip;
    };
    std::vector<Seen> changes;
    desktop.Tray().SetChangeHook([&](const mfc::NotificationArea::Icon&, DWORD) {
        changes.push_back(
            {session.machine().scheduler().Now() / vm::kMillisecond, IconShown(), Tip()});
    });
    desktop.ExpectModal([&](CWnd& window) {
        auto& tray = static_cast<CTrayWindow&>(window);
        Until(2500);
        // Joined the WEP network; no protected frame has come in yet.
        EXPECT_TRUE(tray.IconShown());
        EXPECT_EQ(IconShown(), IDI_TRAY_UNPROTECTED) << Tip();
        EXPECT_EQ(Tip().rfind("Wireless: connected, no protected traffic yet (", 0), 0u) << Tip();
        Until(16000);
        // Out of range: the card's link state leaves "connected" at once.
        EXPECT_EQ(IconShown(), IDI_TRAY_WEAK);
        EXPECT_EQ(Tip(), "Wireless: no link (0%)");
        Until(24000);
        EXPECT_EQ(IconShown(), IDI_TRAY_UNPROTECTED) << Tip();
        Until(36000);
        // Pulled: four failed polls in a row take the icon away.
        EXPECT_FALSE(tray.IconShown());
        EXPECT_EQ(IconShown(), 0);
        EXPECT_EQ(tray.LinkQuality(), -1);
    });
    netstat::TrayMain("AIRTRAY.EXE START");
    ASSERT_GE(changes.size(), 4u);
    // The moments: the link lost within a few seconds of 3 s, found after 20 s, the icon gone
    // within five seconds of the pull at 30 s.
    vm::Nanoseconds lost = 0, found = 0, gone = 0;
    for (const Seen& seen : changes) {
        if (seen.icon == IDI_TRAY_WEAK && lost == 0) lost = seen.at;
        if (seen.icon == IDI_TRAY_UNPROTECTED && lost != 0 && found == 0) found = seen.at;
        if (seen.icon == 0 && gone == 0) gone = seen.at;
    }
    EXPECT_GE(lost, 3000u);
    EXPECT_LE(lost, 15000u);
    EXPECT_GE(found, 20000u);
    EXPECT_LE(found, 24000u);
    EXPECT_GE(gone, 30000u);
    EXPECT_LE(gone, 35000u);
}

}  // namespace
