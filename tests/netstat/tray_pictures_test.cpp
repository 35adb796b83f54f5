// Pictures of the tray: the icon at each quality level with its tooltip, and each popup menu as
// the person sees it, checked for clashing access keys and tooltips that do not fit. They go to
// build/<preset>/tests/netstat/pictures/.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/mfc/render/picture_compare.h"
#include "platform/mfc/render/shell_pictures.h"
#include "platform/win32/wireless_service.h"
#include "tests/netstat/tray_bench.h"

namespace {

using namespace airtext;
namespace render = mfc::render;

// The repository keeps a copy of every picture here; each must show what is drawn today (copy
// the test's pictures over it after a change).
const std::string kCommitted = std::string(VELOR_SOURCE_DIR) + "/pictures";

// One row pairs the answers the driver is made to give with the icon the tray must then show;
// `name` labels failures and becomes part of the picture file names.
struct Level {
    const char* name;
    DWORD state, quality, radio, encrypted;
    int icon;
};
// Both the drawing test and the test of the committed copies walk this table. A new or renamed row
// therefore needs two committed pictures: "poor" gives tray-poor.png and tray-poor-pressed.png.
const Level kLevels[] = {
    {"excellent", 1, 14, 1, 1, IDI_TRAY_STRONG},
    {"good", 1, 10, 1, 1, IDI_TRAY_STRONG},
    {"fair", 1, 6, 1, 1, IDI_TRAY_MEDIUM},
    {"poor", 1, 3, 1, 1, IDI_TRAY_WEAK},
    {"none", 0, 0, 1, 1, IDI_TRAY_WEAK},
    {"radio-off", 1, 14, 0, 1, IDI_TRAY_RADIO_OFF},
    {"unprotected", 1, 14, 1, 0, IDI_TRAY_UNPROTECTED},
};
// The order matters: the first three names are paired by index with the menus in the order the
// first run shows them, and index 3 names the menu of the second run.
const char* const kMenus[] = {"menu-left", "menu-right", "menu-left-service", "menu-everyday"};

class TrayPictures : public TrayBench {
  protected:
    void SetUp() override {
        TrayBench::SetUp();
        std::filesystem::create_directories(kPictures);
    }
    // No problems gives an empty string, so comparing with "" prints the whole list of problems
    // when a check fails.
    static std::string Joined(const std::vector<std::string>& problems) {
        std::string text;
        for (const auto& p : problems) text += p + "\n";
        return text;
    }
    // The picture `name` as rendered, and the same as its committed copy.
    std::string Rendered(const std::string& name) {
        const std::string path = kPictures + "/" + name;
        // The picture must already be written. A difference fails the test but still returns the
        // path, so the caller goes on to its other checks.
        EXPECT_EQ(render::PictureDifference(path, kCommitted + "/" + name), "");
        return path;
    }
    const std::string kPictures = VELOR_PICTURES_DIR;
};

TEST_F(TrayPictures, TheIconAtEachLevelWithItsTooltip) {
    InstallAdapter();
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        for (const Level& level : kLevels) {
            Answer(applet_codes::OID_AIR_LINK_STATE, level.state);
            Answer(applet_codes::OID_AIR_LINK_QUALITY, level.quality, 1);
            Answer(applet_codes::OID_AIR_GET_RADIO, level.radio);
            Answer(applet_codes::OID_AIR_GET_ENCRYPTED_RX, level.encrypted);
            // The tray notices changed answers at a status tick, so time has to pass before the
            // icon is read.
            desktop.Wait(1000);
            EXPECT_EQ(IconShown(), level.icon) << level.name;
            EXPECT_EQ(Joined(render::CheckTray(desktop.Tray(), 800)), "") << level.name;
            const std::string name = std::string("tray-") + level.name;
            // A failed ASSERT leaves the lambda here, before the size of a file that was not
            // written is asked for.
            ASSERT_TRUE(render::RenderTrayToPng(desktop.Tray(), kPictures + "/" + name + ".png"));
            EXPECT_GT(std::filesystem::file_size(Rendered(name + ".png")), 500u);
            // The pressed icon of the pair.
            desktop.Tray().Press(*TrayIcon(), mfc::NotificationArea::Button::Left);
            // Drawn between press and release, since the pressed icon shows only while the button
            // is down.
            ASSERT_TRUE(
                render::RenderTrayToPng(desktop.Tray(), kPictures + "/" + name + "-pressed.png"));
            Rendered(name + "-pressed.png");
            desktop.Tray().MoveCursor({0, 0});  // away: no menu
            desktop.Tray().Release(*TrayIcon(), mfc::NotificationArea::Button::Left);
            // Longer than the 500 ms click time, so the pending click runs out while the cursor is
            // still away. Moving back earlier could open a menu and fail the check after the run.
            desktop.Wait(600);
            desktop.Tray().MoveCursor({760, 590});
        }
    });
    EXPECT_TRUE(desktop.Menus().empty());
}

TEST_F(TrayPictures, EachMenuAsShown) {
    InstallAdapter();
    // Not installed until the third menu, so the first two are drawn with the settings commands
    // available.
    win32::WirelessService service(system);
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        desktop.Wait(1000);
        // The keys count only at the first click of a run; the later clicks keep the full menus
        // without them.
        desktop.SetKeyDown(VK_CONTROL, true);
        desktop.SetKeyDown(VK_SHIFT, true);
        Click();  // the full menus for the run
        desktop.SetKeyDown(VK_CONTROL, false);
        desktop.SetKeyDown(VK_SHIFT, false);
        desktop.Wait(600);
        Click(mfc::NotificationArea::Button::Right);
        desktop.Wait(600);
        // The service handling the adapter grays the settings commands.
        Answer(OID_GEN_DRIVER_VERSION, 0x0501, 2);
        Answer(OID_802_11_NETWORK_TYPE_IN_USE, 1);
        // Graying needs the three together: a running service, driver version 0x0501 and network
        // type 1. With no flags stored for the adapter, the service counts as handling it.
        service.Install(true);
        Click();
        desktop.Wait(600);
    });
    // The loop below indexes three menus, so a wrong count has to stop the test here.
    ASSERT_EQ(desktop.Menus().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& items = desktop.Menus()[i].items;
        const std::string name = std::string(kMenus[i]) + ".png";
        EXPECT_EQ(Joined(render::CheckMenu(items, 600)), "") << name;
        ASSERT_TRUE(render::RenderMenuToPng(items, kPictures + "/" + name));
        EXPECT_GT(std::filesystem::file_size(Rendered(name)), 500u);
    }
    // The everyday menu of a run without Ctrl and Shift.
    RunTray("AIRTRAY.EXE", [&](CTrayWindow&) {
        // Nothing here removes the service or resets the answers after the first run, so they
        // still apply to this menu.
        desktop.Wait(1000);
        Click();
        desktop.Wait(600);
    });
    const auto& everyday = desktop.Menus().back().items;
    EXPECT_EQ(Joined(render::CheckMenu(everyday, 600)), "");
    const std::string name = std::string(kMenus[3]) + ".png";
    ASSERT_TRUE(render::RenderMenuToPng(everyday, kPictures + "/" + name));
    Rendered(name);
}

// Compares names only, in both directions: a missing copy fails, and so does a stale one left
// after a rename. Seven levels with two pictures each and four menus make 18 names.
TEST(TrayPictureCopies, TheCommittedTrayPicturesAreExactlyTheOnesRendered) {
    std::set<std::string> rendered;
    for (const Level& level : kLevels) {
        rendered.insert(std::string("tray-") + level.name + ".png");
        rendered.insert(std::string("tray-") + level.name + "-pressed.png");
    }
    for (const char* menu : kMenus) rendered.insert(std::string(menu) + ".png");
    std::set<std::string> committed;
    for (const auto& entry : std::filesystem::directory_iterator(kCommitted)) {
        const std::string name = entry.path().filename().string();
        // Pictures with other prefixes may share the directory and are ignored.
        if (name.starts_with("tray-") || name.starts_with("menu-")) committed.insert(name);
    }
    EXPECT_EQ(committed, rendered);
}

TEST(ShellPictureChecks, CatchClashingKeysAndOverlongTips) {
    // "&Open" and "&Other" clash on 'o', the separator needs no key, and "None" has none. In "Save
    // && &Quit" the doubled ampersand is a literal one, so its key is 'q' and it passes.
    const std::vector<MenuItemResource> clash = {{1, "&Open", MF_STRING, {}},
                                                 {0, "", MF_SEPARATOR, {}},
                                                 {2, "&Other", MF_STRING, {}},
                                                 {3, "None", MF_STRING, {}},
                                                 {4, "Save && &Quit", MF_STRING, {}}};
    EXPECT_EQ(render::CheckMenu(clash, 600),
              (std::vector<std::string>{"\"&Other\" and \"&Open\" share the access key 'o'",
                                        "\"None\" has no access key"}));
    // The second argument is the screen height: the same items fit in 600 but not in 60, which
    // adds one problem after the others.
    EXPECT_EQ(render::CheckMenu(clash, 60),
              (std::vector<std::string>{"\"&Other\" and \"&Open\" share the access key 'o'",
                                        "\"None\" has no access key",
                                        "the menu is taller than the screen"}));
}

}  // namespace
