// Pictures of every template and of the sheet, and the layout check behind them: no control
// overlaps another, leaves its window or clips its text at the rendering font, including the
// texts the applets put into controls at run time.
#include "platform/mfc/render/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/airtext/airtext.h"
#include "platform/mfc/person.h"
#include "platform/mfc/render/layout_check.h"
#include "platform/mfc/render/picture_compare.h"
#include "platform/mfc/render/text_metrics.h"
#include "tests/fixtures/test_resources.h"

namespace {

using namespace airtext;
using mfc::render::CheckLayout;
using mfc::render::LayoutProblem;

// The render test draws each of these, and the last comparison derives the expected file names
// from the same list. A template added here therefore also needs a committed picture.
const int kAllTemplates[] = {
    IDD_TRAY_WINDOW, IDD_REMOVE_ICON,    IDD_ADHOC_NETWORK,  IDD_OTHER_NETWORK,
    IDD_ADD_PROFILE, IDD_RENAME_PROFILE, IDD_DELETE_PROFILE, IDD_CONFIG,
    IDD_WEP,         IDD_ABOUT,          IDD_LINK,           IDD_CONFIG_PORTRAIT,
    IDD_WEP_NARROW,  IDD_ABOUT_NARROW,   IDD_LINK_PORTRAIT,  IDD_PCMCIA,
    IDD_TEST,        IDD_TEST_PORTRAIT,  IDD_ABOUT_BOX};

// The sheet's pages, wide and portrait.
struct SheetForm {
    // The name becomes part of the picture's file name, so changing it means renaming the
    // committed pictures.
    const char* name;
    // The order is the tab order. The sheet test relies on the configuration page being at index 1
    // in both forms.
    std::vector<int> pages;
};
const SheetForm kSheetForms[] = {
    {"wide", {IDD_LINK, IDD_CONFIG, IDD_WEP, IDD_TEST, IDD_ABOUT, IDD_PCMCIA}},
    {"portrait",
     {IDD_LINK_PORTRAIT, IDD_CONFIG_PORTRAIT, IDD_WEP_NARROW, IDD_TEST_PORTRAIT, IDD_ABOUT_NARROW,
      IDD_PCMCIA}},
};

// The repository keeps a copy of every picture of the templates and the sheet; each must show
// what the renderer draws today (copy the test's pictures over it after a change).
const std::string kCommitted = std::string(VELOR_SOURCE_DIR) + "/pictures";

// Builds one line per problem for a failure message. An otherId of 0 means that no second control
// is involved, and an empty list gives an empty text.
std::string Describe(const std::vector<LayoutProblem>& problems) {
    std::string text;
    for (const auto& p : problems) {
        text += "control " + std::to_string(p.id) + " " + p.what;
        if (p.otherId) text += " " + std::to_string(p.otherId);
        text += "\n";
    }
    return text;
}

std::string Text(unsigned id) {
    // A missing string becomes a visible marker instead of stopping the test, so it shows up in
    // the failure messages that print the text.
    return Module().FindString(id).value_or("<missing>");
}

// The format must take a string and then an int, in that order. With "%s (%d%%)" and 100 the
// result ends in " (100%)". Output beyond 511 characters is cut.
std::string Format(const std::string& format, const std::string& text, int number) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format.c_str(), text.c_str(), number);
    return buffer;
}

// Reads the width and height from a PNG file's header chunk.
bool PngSize(const std::string& path, std::uint32_t& width, std::uint32_t& height) {
    std::ifstream file(path, std::ios::binary);
    // 24 bytes are just enough: 8 of signature, 4 of chunk length, 4 of chunk type, then width and
    // height with 4 each. A shorter file fails the read.
    unsigned char header[24] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!std::equal(kSignature, kSignature + 8, header)) return false;
    // The type sits at offset 12, behind the signature and the length. PNG requires IHDR to be the
    // first chunk.
    if (std::string(reinterpret_cast<char*>(header + 12), 4) != "IHDR") return false;
    // PNG stores numbers with the highest byte first, so the bytes 00 00 01 2C give 300. The top
    // byte is cast before the shift because shifting it by 24 as an int could reach the sign bit.
    auto be32 = [&](int at) {
        return static_cast<std::uint32_t>(header[at]) << 24 | header[at + 1] << 16 |
               header[at + 2] << 8 | header[at + 3];
    };
    // The outputs are written only after every check has passed; on failure the caller's values
    // stay as they were.
    width = be32(16);
    height = be32(20);
    return true;
}

// The fixture draws with the real resource module. The machine is declared before the desktop
// because the desktop is built on its scheduler, and this order also destroys the desktop first.
class RenderTest : public ::testing::Test {
  protected:
    RenderTest() {
        AfxSetResourceHandle(&Module());
        // The folder must exist before a test writes into it; creating one that is already there
        // is no error.
        std::filesystem::create_directories(kPictures);
    }
    // The resource handle is global to the process, so it is cleared for the tests that follow.
    ~RenderTest() override { AfxSetResourceHandle(nullptr); }

    const std::string kPictures = VELOR_PICTURES_DIR;
    vm::Machine machine;
    mfc::Desktop desktop{machine.scheduler()};
};

TEST_F(RenderTest, TheRenderingFontIsLiberationSans) {
    EXPECT_EQ(mfc::render::ResolvedFontFamily(), "Liberation Sans");
    // Its metrics are those of the classic dialog font: about 6 pixels for an average letter.
    const double width = mfc::render::TextWidth("abcdefghijklmnopqrstuvwxyz") / 26;
    EXPECT_GT(width, 4.5);
    EXPECT_LT(width, 6.5);
    // A single ampersand marks the shortcut letter and is not drawn; a doubled one is drawn as
    // one.
    EXPECT_EQ(mfc::render::DrawnText("&Apply && go"), "Apply & go");
}

TEST_F(RenderTest, EveryTemplateIsLaidOutCleanlyAndRenders) {
    for (int id : kAllTemplates) {
        // The trace adds the template's id to each failure inside the loop, which otherwise would
        // not tell which dialog was meant.
        SCOPED_TRACE(id);
        CDialog dialog;
        ASSERT_TRUE(dialog.Create(static_cast<UINT>(id)));
        const auto problems = CheckLayout(*dialog.m_hWnd);
        EXPECT_TRUE(problems.empty()) << Describe(problems);
        const std::string path = kPictures + "/dialog-" + std::to_string(id) + ".png";
        // The comparison and the size check read the file back, so going on without it would be
        // pointless.
        ASSERT_TRUE(mfc::render::RenderToPng(*dialog.m_hWnd, path));
        // An empty text means no difference; otherwise it says what differs, and the failure
        // message shows it.
        EXPECT_EQ(mfc::render::PictureDifference(
                      path, kCommitted + "/dialog-" + std::to_string(id) + ".png"),
                  "");
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(PngSize(path, width, height));
        // The size is read from the written file, not asked of the renderer. A window 200 wide
        // must give a picture 206 wide; the height also gets the caption.
        EXPECT_EQ(width, static_cast<std::uint32_t>(dialog.m_hWnd->rect.Width() + 6));
        EXPECT_EQ(height, static_cast<std::uint32_t>(dialog.m_hWnd->rect.Height() +
                                                     mfc::render::kCaptionHeight + 6));
    }
}

// The texts the applets put into controls at run time, per control of a template.
struct RuntimeText {
    // The templates that hold this control, so that wide and narrow forms are checked with the
    // same texts.
    std::vector<int> templates;
    int control;
    std::vector<std::string> texts;
};

// Both ends are included: 16422 to 16424 gives three texts. A first id above the last gives none.
std::vector<std::string> Strings(unsigned first, unsigned last) {
    std::vector<std::string> texts;
    for (unsigned id = first; id <= last; ++id) texts.push_back(Text(id));
    return texts;
}

TEST_F(RenderTest, TextsTheAppletsShowAtRunTimeFitTheirControls) {
    std::vector<std::string> levels;
    for (unsigned id = 16403; id <= 16407; ++id) {
        // 100 is used because three digits make the longest percentage each text can carry.
        levels.push_back(Format("%s (%d%%)", Text(id), 100));
    }
    levels.push_back(Text(16408));
    levels.push_back(Text(16415));
    levels.push_back("Great (100%)");
    std::vector<std::string> states = {Text(16411), Text(16412), Text(16413), Text(16415),
                                       Text(16416), Text(16417), Text(16419), Text(16420),
                                       Text(16421), Text(16441)};
    // These texts run over several lines, so they test the height of the control as well as its
    // width.
    states.push_back(Format("%s\n\n Status=%d.1234", Text(16399), 9));
    states.push_back(Format("%s\n\n Status=%d.1234", Text(16393), 8));
    const std::vector<int> config = {IDD_CONFIG, IDD_CONFIG_PORTRAIT};
    const std::vector<int> wep = {IDD_WEP, IDD_WEP_NARROW};
    const std::vector<int> link = {IDD_LINK, IDD_LINK_PORTRAIT};
    const std::vector<int> about = {IDD_ABOUT, IDD_ABOUT_NARROW};
    // Each entry pairs a control with the longest or otherwise typical texts for it; 4294967295,
    // for example, is the largest 32-bit count. The controls looked up here must exist in each
    // template the entry names.
    const RuntimeText cases[] = {
        {config, IDC_RATE, Strings(16425, 16430)},
        {config, IDC_POWER_SAVE, Strings(16453, 16455)},
        {config, IDC_NETWORK_TYPE, Strings(16422, 16424)},
        {config, IDC_CHANNEL, {"14"}},
        {config, IDC_SSID, {"velor-lab", "ANY"}},
        {config, IDC_STATION_NAME, {"VELOR-STATION"}},
        {wep, IDC_WEP_MODE, Strings(16431, 16433)},
        {wep, IDC_KEYS_AS_TEXT, {Text(16446), Text(16448), Text(16450)}},
        {wep, IDC_KEYS_AS_HEX, {Text(16447), Text(16449), Text(16451)}},
        // Keys show as 'F' placeholders or masks, are typed as 26 hexadecimal digits or as 13
        // characters of any kind.
        {wep,
         IDC_KEY1,
         {std::string(26, 'F'), std::string(26, '*'), "0123456789ABCDEF0123456789",
          std::string(13, 'W')}},
        {link, IDC_STATE, states},
        {link, IDC_QUALITY_TEXT, levels},
        {link, IDC_SIGNAL_TEXT, levels},
        {link, IDC_RADIO_SWITCH, {Text(16444), Text(16445)}},
        {link, IDC_RATE, {"11"}},
        {link, IDC_SENT, {"4294967295"}},
        {about, IDC_DRIVER_VERSION, {"255.99.99", Text(16415)}},
        {about, IDC_DRIVER_DATE, {"Dec 15 2026 18:30:00"}},
        {about, IDC_FIRMWARE_VERSION, {"255.99.99.99"}},
        {about, IDC_STATION_ADDRESS, {"00.60.1D.12.34.56"}},
        {{IDD_PCMCIA}, IDC_IO_BASE, {"FFC0"}},
        {{IDD_PCMCIA}, IDC_INTERRUPT, {"15"}},
        {{IDD_ABOUT_BOX}, IDC_ABOUT_BOX_TITLE, {"Tessavo Control Panel Applet"}},
        {{IDD_ABOUT_BOX}, IDC_ABOUT_BOX_VERSION, {"8.00.02.0"}},
        {{IDD_ABOUT_BOX}, IDC_ABOUT_BOX_NOTICE, {"Copyright (C) Tessavo. All rights reserved."}},
        {{IDD_ABOUT_BOX}, IDC_ABOUT_BOX_MAKER, {"Velor wireless LAN"}},
        {{IDD_ADHOC_NETWORK, IDD_OTHER_NETWORK}, IDC_KEY1, {"0123456789ABCDEF0123456789"}},
        {{IDD_ADHOC_NETWORK, IDD_OTHER_NETWORK},
         IDC_NETWORK_NAME,
         {"velor-adhoc-network-name-32-chrs"}},
    };
    for (const auto& c : cases) {
        for (int id : c.templates) {
            // Each template gets a new dialog, so nothing carries over from one to the next.
            CDialog dialog;
            ASSERT_TRUE(dialog.Create(static_cast<UINT>(id)));
            const mfc::Window* control = dialog.m_hWnd->FindChild(c.control);
            ASSERT_NE(control, nullptr) << id << " " << c.control;
            for (const auto& text : c.texts) {
                // The text is measured against the control without being put into it, so one
                // dialog serves all texts of the entry.
                EXPECT_TRUE(mfc::render::TextFits(*control, text))
                    << "template " << id << " control " << c.control << " text \"" << text << "\"";
            }
        }
    }
}

// Every page of the sheet, wide and portrait, with its tabs and buttons.
TEST_F(RenderTest, TheSheetRendersEveryPage) {
    for (const auto& form : kSheetForms) {
        // The pages are declared before the sheet so that they outlive it. Each is allocated
        // separately because the sheet keeps its address, which must not change as the vector
        // grows.
        std::vector<std::unique_ptr<CPropertyPage>> pages;
        CPropertySheet sheet(Text(16392));
        // This gives the sheet its Help button and has to be set before creation, so that the
        // layout check sees the fullest button row.
        sheet.m_psh.dwFlags |= PSH_HASHELP;
        for (int id : form.pages) {
            pages.push_back(std::make_unique<CPropertyPage>(static_cast<UINT>(id)));
            sheet.AddPage(pages.back().get());
        }
        ASSERT_TRUE(sheet.Create());
        mfc::Person person(sheet);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(form.pages[i]);
            ASSERT_TRUE(person.SwitchToPage(static_cast<int>(i)));
            // The channel field is disabled so that the picture also shows a greyed control. It
            // must wait for the switch, since the page has no controls until it is first shown.
            if (i == 1) pages[i]->GetDlgItem(IDC_CHANNEL)->EnableWindow(FALSE);
            // The check covers the whole sheet, so a page that collides with the tabs or buttons
            // is found too.
            const auto problems = CheckLayout(*sheet.m_hWnd);
            EXPECT_TRUE(problems.empty()) << Describe(problems);
            const std::string name =
                std::string("sheet-") + form.name + "-" + std::to_string(form.pages[i]) + ".png";
            EXPECT_TRUE(mfc::render::RenderToPng(*sheet.m_hWnd, kPictures + "/" + name));
            EXPECT_EQ(
                mfc::render::PictureDifference(kPictures + "/" + name, kCommitted + "/" + name),
                "");
        }
    }
}

TEST_F(RenderTest, TheCommittedPicturesAreExactlyTheOnesRendered) {
    // Both sides are collected as sets of names, because the order in which a directory is listed
    // is not fixed.
    std::set<std::string> rendered;
    for (int id : kAllTemplates) rendered.insert("dialog-" + std::to_string(id) + ".png");
    for (const auto& form : kSheetForms) {
        for (int id : form.pages)
            rendered.insert(std::string("sheet-") + form.name + "-" + std::to_string(id) + ".png");
    }
    std::set<std::string> committed;
    for (const auto& entry : std::filesystem::directory_iterator(kCommitted)) {
        const std::string name = entry.path().filename().string();
        // The same templates drawn by Wine's dialog manager (tests/windows/wine_airtext.sh).
        if (entry.is_directory() && name == "wine") continue;
        // Only these two prefixes belong to this test's renderings; a file with any other name
        // must carry one of the two prefixes accepted below.
        if (name.starts_with("dialog-") || name.starts_with("sheet-")) {
            committed.insert(name);
        } else {
            // The tray's pictures are checked by the tray's tests; nothing else lives here.
            EXPECT_TRUE(name.starts_with("tray-") || name.starts_with("menu-")) << name;
        }
    }
    // Equality works both ways: a picture left behind by a removed template fails just like a
    // missing one.
    EXPECT_EQ(committed, rendered);
}

TEST_F(RenderTest, PictureDifferenceFindsAChangedLabelAndAnotherSize) {
    // TempDir ends with a separator, so the file names are appended directly.
    const std::string dir = ::testing::TempDir();
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(static_cast<UINT>(IDD_REMOVE_ICON)));
    ASSERT_TRUE(mfc::render::RenderToPng(*dialog.m_hWnd, dir + "a.png"));
    // Drawing the unchanged dialog twice must give equal pictures; otherwise comparing with
    // committed ones would mean nothing.
    ASSERT_TRUE(mfc::render::RenderToPng(*dialog.m_hWnd, dir + "same.png"));
    EXPECT_EQ(mfc::render::PictureDifference(dir + "a.png", dir + "same.png"), "");
    // One letter of a label.
    dialog.GetDlgItem(IDC_REMOVE_STARTUP)
        ->SetWindowText("&Do not show the icon when Windows start");
    ASSERT_TRUE(mfc::render::RenderToPng(*dialog.m_hWnd, dir + "label.png"));
    // The pictures have the same size here, so the difference is reported as a matter of pixels.
    EXPECT_NE(mfc::render::PictureDifference(dir + "a.png", dir + "label.png").find("pixels"),
              std::string::npos);
    // One pixel more in width is enough for the sizes to be reported instead.
    dialog.m_hWnd->rect.right += 1;
    ASSERT_TRUE(mfc::render::RenderToPng(*dialog.m_hWnd, dir + "wider.png"));
    EXPECT_NE(mfc::render::PictureDifference(dir + "a.png", dir + "wider.png").find(" is "),
              std::string::npos);
    // No file named none.png is written by this test, so the comparison must report an unreadable
    // picture instead of equality.
    EXPECT_NE(mfc::render::PictureDifference(dir + "a.png", dir + "none.png").find("readable"),
              std::string::npos);
}

TEST_F(RenderTest, TheCheckFindsOverlapsClippedTextAndStrayControls) {
    mfc_test::TestResources resources;
    DialogTemplate bad{900, "Bad", 100, 60, {}};
    // Control 1 spans 7 to 37 across and 7 to 21 down; control 2 starts at 20 and 10, so they
    // overlap. Control 3 runs from 90 to 120 in a window 100 wide. Control 5 lies over the first
    // two and would add overlaps if it were not hidden.
    bad.controls = {
        mfc_test::Control(ControlKind::PushButton, 1, "A much too long caption", 7, 7, 30, 14),
        mfc_test::Control(ControlKind::Edit, 2, "", 20, 10, 40, 12),
        mfc_test::Control(ControlKind::Static, 3, "", 90, 40, 30, 8),
        mfc_test::Control(ControlKind::DropList, 4, "", 7, 40, 40, 12),
        mfc_test::Control(ControlKind::CheckBox, 5, "Hidden", 20, 10, 40, 10, kStyleHidden),
    };
    // Index 3 is the drop list with id 4. Its second item is too wide, which shows that all items
    // are measured, not just the first.
    bad.controls[3].items = {"short", "an item wider than the box"};
    resources.Add(bad);
    // This replaces the module set by the fixture and must come before Create, since template 900
    // exists only in these resources.
    AfxSetResourceHandle(&resources);
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(900));
    const auto problems = CheckLayout(*dialog.m_hWnd);
    std::set<std::pair<int, std::string>> found;
    // Eight letters are enough to tell the kinds of problem apart and keep the test free of the
    // exact wording.
    for (const auto& p : problems) found.insert({p.id, p.what.substr(0, 8)});
    EXPECT_TRUE(found.count({1, "clips it"}));
    EXPECT_TRUE(found.count({1, "overlaps"}));
    EXPECT_TRUE(found.count({3, "lies out"}));
    EXPECT_TRUE(found.count({4, "clips it"}));
    // Hidden controls take no room.
    for (const auto& p : problems) EXPECT_NE(p.id, 5);
    // Four in all: the overlap is reported once, under control 1, and not again under control 2.
    EXPECT_EQ(problems.size(), 4u) << Describe(problems);
}

}  // namespace
