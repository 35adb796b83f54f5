// Pictures of the tray: the icon at each quality level with its tooltip, and each popup menu as
// the person sees it, checked for clashing access keys and tooltips that do not fit. They go to
// build/<preset>/tests/netstat/pictures/.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/mfc/render/shell_pictures.h"
#include "platform/win32/wireless_service.h"
#include "tests/netstat/tray_bench.h"

namespace {

using namespace airtext;
namespace render = mfc::render;

class TrayPictures : public TrayBench {
  protected:
    void SetUp() override {
        TrayBench::SetUp();
        std::filesystem::create_directories(kPictures);
    }
    static std::string Joined(const std::vector<std::string>& problems) {
        std::string text;
        for (const auto& p : problems) text += p + "\n";
        return text;
    }
    const std::string kPictures = "pictures";
};

TEST_F(TrayPictures, TheIconAtEachLevelWithItsTooltip) {
    InstallAdapter();
    struct Level {
        const char* name;
        DWORD state, quality, radio, encrypted;
        int icon;
    } levels[] = {
        {"excellent", 1, 14, 1, 1, IDI_TRAY_STRONG},
        {"good", 1, 10, 1, 1, IDI_TRAY_STRONG},
        {"fair", 1, 6, 1, 1, IDI_TRAY_MEDIUM},
        {"poor", 1, 3, 1, 1, IDI_TRAY_WEAK},
        {"none", 0, 0, 1, 1, IDI_TRAY_WEAK},
        {"radio-off", 1, 14, 0, 1, IDI_TRAY_RADIO_OFF},
        {"unprotected", 1, 14, 1, 0, IDI_TRAY_UNPROTECTED},
    };
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        for (const Level& level : levels) {
            Answer(netstat::OID_AIR_LINK_STATE, level.state);
            Answer(netstat::OID_AIR_LINK_QUALITY, level.quality, 1);
            Answer(netstat::OID_AIR_GET_RADIO, level.radio);
            Answer(netstat::OID_AIR_GET_ENCRYPTED_RX, level.encrypted);
            desktop.Wait(1000);
            EXPECT_EQ(IconShown(), level.icon) << level.name;
            EXPECT_EQ(Joined(render::CheckTray(desktop.Tray(), 800)), "") << level.name;
            const std::string path = kPictures + "/tray-" + level.name + ".png";
            ASSERT_TRUE(render::RenderTrayToPng(desktop.Tray(), path));
            EXPECT_GT(std::filesystem::file_size(path), 500u);
            // The pressed icon of the pair.
            desktop.Tray().Press(*TrayIcon(), mfc::NotificationArea::Button::Left);
            ASSERT_TRUE(render::RenderTrayToPng(
                desktop.Tray(), kPictures + "/tray-" + level.name + "-pressed.png"));
            desktop.Tray().MoveCursor({0, 0});  // away: no menu
            desktop.Tray().Release(*TrayIcon(), mfc::NotificationArea::Button::Left);
            desktop.Wait(600);
            desktop.Tray().MoveCursor({760, 590});
        }
    });
    EXPECT_TRUE(desktop.Menus().empty());
}

TEST_F(TrayPictures, EachMenuAsShown) {
    InstallAdapter();
    win32::WirelessService service(system);
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        desktop.Wait(1000);
        desktop.SetKeyDown(VK_CONTROL, true);
        desktop.SetKeyDown(VK_SHIFT, true);
        Click();  // the full menus for the run
        desktop.SetKeyDown(VK_CONTROL, false);
        desktop.SetKeyDown(VK_SHIFT, false);
        desktop.Wait(600);
        Click(mfc::NotificationArea::Button::Right);
        desktop.Wait(600);
        // The service handling the adapter grays the settings commands.
        Answer(netstat::OID_GEN_DRIVER_VERSION, 0x0501, 2);
        Answer(netstat::OID_802_11_NETWORK_TYPE_IN_USE, 1);
        service.Install(true);
        Click();
        desktop.Wait(600);
    });
    ASSERT_EQ(desktop.Menus().size(), 3u);
    const char* names[] = {"menu-left", "menu-right", "menu-left-service"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& items = desktop.Menus()[i].items;
        EXPECT_EQ(Joined(render::CheckMenu(items, 600)), "") << names[i];
        const std::string path = kPictures + "/" + names[i] + ".png";
        ASSERT_TRUE(render::RenderMenuToPng(items, path));
        EXPECT_GT(std::filesystem::file_size(path), 500u);
    }
    // The everyday menu of a run without Ctrl and Shift.
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        desktop.Wait(1000);
        Click();
        desktop.Wait(600);
    });
    const auto& everyday = desktop.Menus().back().items;
    EXPECT_EQ(Joined(render::CheckMenu(everyday, 600)), "");
    ASSERT_TRUE(render::RenderMenuToPng(everyday, kPictures + "/menu-everyday.png"));
}

TEST(ShellPictureChecks, CatchClashingKeysAndOverlongTips) {
    const std::vector<MenuItemResource> clash = {{1, "&Open", MF_STRING, {}},
                                                 {0, "", MF_SEPARATOR, {}},
                                                 {2, "&Other", MF_STRING, {}},
                                                 {3, "None", MF_STRING, {}},
                                                 {4, "Save && &Quit", MF_STRING, {}}};
    EXPECT_EQ(render::CheckMenu(clash, 600),
              (std::vector<std::string>{"\"&Other\" and \"&Open\" share the access key 'o'",
                                        "\"None\" has no access key"}));
    EXPECT_EQ(render::CheckMenu(clash, 60),
              (std::vector<std::string>{"\"&Other\" and \"&Open\" share the access key 'o'",
                                        "\"None\" has no access key",
                                        "the menu is taller than the screen"}));
}

}  // namespace
