// Pictures of the applet's sheet as a person sees it: every page, wide and portrait, filled from
// a running driver's answers (a poll, a scan, the versions); each layout is checked for overlaps
// and clipped texts, run-time texts included.
#include <gtest/gtest.h>

#include <filesystem>

#include "NetCfg/config_sheet.h"
#include "platform/mfc/render/layout_check.h"
#include "platform/mfc/render/render.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;

// Draws the sheet at two screen sizes and checks each page's layout before saving it as a PNG.
// SetUp scripts the driver's answers first, since the pages fill themselves from polls and a scan
// while the test waits and clicks. Each screen size gets a new sheet, walked page by page, and
// ends with a failing link poll to check the longer error text. Layout problems are turned into
// readable lines for the failure message.
std::string Describe(const std::vector<mfc::render::LayoutProblem>& problems) {
    std::string text;
    for (const auto& p : problems) {
        text += "control " + std::to_string(p.id) + " " + p.what;
        if (p.otherId) text += " " + std::to_string(p.otherId);
        text += "\n";
    }
    return text;
}

// Stores the value lowest byte first: 123456 (0x0001E240) at 12 becomes 40 E2 01 00 in bytes 12 to
// 15. Nothing is resized, so `bytes` must already reach `at + 3`.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class PanelPicturesTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        InstallAdapter();
        // Part of the description that InstallAdapter registers.
        adapter.filter = "PC Card";
        std::filesystem::create_directories(kPictures);
        auto& a = Driver().answers;
        a[applet_codes::OID_AIR_GET_RADIO] = {1, 0, 0, 0};
        a[applet_codes::OID_AIR_GET_NETWORK_MODE] = {1};
        a[applet_codes::OID_AIR_CURRENT_BSSID] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x0B};
        a[applet_codes::OID_AIR_LINK_STATE] = {1, 0, 0, 0};
        // 11 is the top of "good" and the 13 below is "excellent", so the two levels show
        // different labels.
        a[applet_codes::OID_AIR_LINK_QUALITY] = {11};
        a[applet_codes::OID_AIR_SIGNAL_LEVEL] = {13};
        a[applet_codes::OID_AIR_GET_RATE_MASK] = {8, 0, 0, 0};
        // The first twelve bytes repeat the item the page asks for; the last one is the channel
        // shown, 11.
        a[applet_codes::OID_AIR_GET_MIB] = {0x01, 0x01, 0x05, 0x04, 0, 0, 0, 0, 1, 0, 0, 0, 11};
        std::vector<std::uint8_t> tallies(176, 0);
        // The page adds 12 to 16 and 52 to 56. The second of each pair stays zero, so the totals
        // are 123456 and 654321.
        PutWord(tallies, 12, 123456);
        PutWord(tallies, 52, 654321);
        a[applet_codes::OID_AIR_GET_TALLIES] = tallies;
        a[OID_GEN_VENDOR_DRIVER_VERSION] = {0x05, 0x02, 0x01, 0x00};
        a[applet_codes::OID_AIR_GET_BUILD_DATE] = {'O', 'c', 't', ' ', '1', '7',
                                                   ' ', '2', '0', '0', '3'};
        a[applet_codes::OID_AIR_FIRMWARE_VERSION] = {0x08, 0x07, 0x01, 0x03};
        a[OID_802_3_CURRENT_ADDRESS] = {0x02, 0x56, 0x4C, 0x00, 0x00, 0x01};
        // A four-byte count, then three entries of 104 bytes, starting at 4, 108 and 212.
        std::vector<std::uint8_t> list(4 + 3 * 104, 0);
        PutWord(list, 0, 3);
        const struct {
            const char* ssid;
            std::uint8_t last;
            std::uint32_t privacy, signal, kHz, mode;
        } networks[] = {{"velor-lab", 0x06, 0, 40, 2437000, 1},
                        {"velor-wep", 0x0B, 1, 28, 2462000, 1},
                        {"velor-adhoc-with-a-long-name", 0x21, 0, 9, 2412000, 0}};
        for (std::size_t i = 0; i < std::size(networks); ++i) {
            const std::size_t at = 4 + 104 * i;
            const std::string ssid = networks[i].ssid;
            // The address takes bytes 4 to 9 of the entry and only its ends are set: the first
            // network is 02:00:00:00:00:06.
            list[at + 4] = 0x02;
            list[at + 9] = networks[i].last;
            PutWord(list, at + 12, static_cast<std::uint32_t>(ssid.size()));
            // No terminator is needed, as the length is stored at 12. The name has 32 bytes before
            // the privacy field at 48; the longest here takes 28.
            std::copy(ssid.begin(), ssid.end(),
                      list.begin() + static_cast<std::ptrdiff_t>(at + 16));
            PutWord(list, at + 48, networks[i].privacy);
            PutWord(list, at + 52, networks[i].signal);
            PutWord(list, at + 72, networks[i].kHz);
            PutWord(list, at + 92, networks[i].mode);
        }
        a[OID_802_11_BSSID_LIST] = list;
    }

    const std::string kPictures = VELOR_PICTURES_DIR;
};

TEST_F(PanelPicturesTest, EveryPageOfTheSheetIsLaidOutCleanlyWithWhatTheDriverSays) {
    // A page added to the sheet is neither checked nor drawn until `pages` is raised.
    const struct {
        const char* name;
        int width, height;
        int pages;
    } screens[] = {{"wide", 800, 600, 6}, {"portrait", 240, 320, 6}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        // Set before the sheet is created, so that the sheet is laid out for this screen.
        desktop.SetScreenSize(screen.width, screen.height);
        CConfigProperites sheet(adapter, 0);
        sheet.AddPages("STATUS");
        ASSERT_TRUE(sheet.Create());
        mfc::Person person(sheet);
        desktop.Wait(2000);
        for (int page = 0; page < screen.pages; ++page) {
            SCOPED_TRACE(page);
            ASSERT_TRUE(person.SwitchToPage(page));
            // The link page polls only while shown, once a second; this gives it a fresh answer
            // before the picture.
            if (page == 0) desktop.Wait(1000);
            if (page == 3) {
                // The scan fills the list with the three scripted networks, the long name among
                // them.
                ASSERT_TRUE(person.Click(IDC_SCAN));
            }
            const auto problems = mfc::render::CheckLayout(*sheet.m_hWnd);
            // EXPECT and not ASSERT, so a faulty layout is still drawn and can be looked at.
            EXPECT_TRUE(problems.empty()) << Describe(problems);
            const std::string path = kPictures + "/panel-" + screen.name + "-" +
                                     std::to_string(sheet.GetActivePage()->GetTemplateId()) +
                                     ".png";
            EXPECT_TRUE(mfc::render::RenderToPng(*sheet.m_hWnd, path));
            // Catches a file that was created but holds next to nothing.
            EXPECT_GT(std::filesystem::file_size(path), 1000u);
        }
        // The link page's error texts fit too.
        ASSERT_TRUE(person.SwitchToPage(0));
        // Only the link state is refused, so the poll stops there and the page shows the driver
        // error with its status number.
        Driver().failing = {applet_codes::OID_AIR_LINK_STATE};
        desktop.Wait(1000);
        const auto problems = mfc::render::CheckLayout(*sheet.m_hWnd);
        EXPECT_TRUE(problems.empty()) << Describe(problems);
        EXPECT_TRUE(mfc::render::RenderToPng(*sheet.m_hWnd,
                                             kPictures + "/panel-" + screen.name + "-error.png"));
        // SetUp runs once for both screens, so a refusal left here would spoil the next screen's
        // pictures.
        Driver().failing.clear();
        sheet.DestroyWindow();
    }
}

}  // namespace
