// airtext.dll's resources as windres compiles them from the generated script, read back from
// the compiled file and compared with the tables the headless face reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/airtext/resource_tables.h"
#include "tests/tools/airtext_rc/res_reader.h"
#include "tools/airtext_rc/rc_script.h"

namespace {

namespace fs = std::filesystem;
using Resources = std::map<std::pair<unsigned, unsigned>, res::Bytes>;

// Numeric resource types, the first half of each key in Resources; the second half is the
// resource's own number. An icon takes two of them: a kGroupIcon entry under the icon's id, which
// names a kIcon entry by ordinal.
constexpr unsigned kIcon = 3, kMenu = 4, kDialog = 5, kString = 6, kGroupIcon = 14;

// Runs `command` in `dir`; the command line when it does not succeed, else empty.
std::string RunIn(const fs::path& dir, const std::string& command) {
    // With && the command does not run when the cd fails, and a failure of either half gives the
    // non-zero status tested below.
    const std::string line = "cd '" + dir.string() + "' && " + command;
    return std::system(line.c_str()) == 0 ? "" : "failed: " + line;
}

// Compiles the script in `dir` with windres into `resources`; why it could not, else empty.
std::string Compile(const fs::path& dir, Resources& resources) {
    const std::string windres = VELOR_WINDRES;
    // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing, so that is
    // treated like an empty path.
    if (windres.empty() || windres.find("NOTFOUND") != std::string::npos) {
        return "windres was not found: install binutils-mingw-w64-i686";
    }
    // The command runs inside `dir`, so the script, and the files it names relatively, are found
    // there. The res output format is the one ReadResFile parses.
    if (auto error = RunIn(dir, windres + " -i airtext.rc -O res -o airtext.res"); !error.empty())
        return error;
    // A result that is missing or cut short throws from ReadResFile; it does not come back as
    // error text.
    resources = res::ReadResFile((dir / "airtext.res").string());
    return "";
}

// For the fixture cases, which have no shared setup. It uses EXPECT because ASSERT needs a
// function returning void; after a failed compile the caller gets an empty map and its own lookups
// fail too.
Resources Compile(const fs::path& dir) {
    Resources resources;
    const std::string error = Compile(dir, resources);
    EXPECT_EQ(error, "");
    return resources;
}

// Empties the folder first, so that files left by an earlier run cannot be compiled in place of
// the new ones. Binary mode keeps the bytes unchanged on platforms that translate line ends.
void WriteFiles(const fs::path& dir, const std::vector<airtext_rc::OutputFile>& files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : files) {
        std::ofstream(dir / f.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()),
                   static_cast<std::streamsize>(f.bytes.size()));
    }
}

// Strings are stored in bundles of 16, numbered from 1. Id 17 is in bundle 17 / 16 + 1 = 2, slot
// 17 % 16 = 1. A missing bundle gives a marker text, while an unused slot in a present bundle
// gives an empty string.
std::string StringOf(const Resources& r, unsigned id) {
    auto it = r.find({kString, id / 16 + 1});
    if (it == r.end()) return "<no bundle>";
    return res::DecodeStringBundle(it->second)[id % 16];
}

// The library as the build makes it: the generator run on the real tables.
class AirTextScript : public ::testing::Test {
  protected:
    // Runs once for the whole suite: generate, compile, read back, then delete the folder. The
    // cases share the result through R() and only read it.
    static void SetUpTestSuite() {
        // A folder of this process's own: the cases run as processes side by side.
        const fs::path dir = fs::path(VELOR_WORK_DIR) / ("airtext-" + std::to_string(getpid()));
        fs::remove_all(dir);
        resources_ = new Resources;
        // `dir` has just been removed, so the generator cannot be started in it and gets its path
        // as an argument instead. Compile enters that folder next, so it has to exist by the time
        // the generator succeeds.
        error_ = RunIn(fs::path(VELOR_WORK_DIR).parent_path(),
                       std::string(VELOR_AIRTEXT_RC) + " '" + dir.string() + "'");
        // Compiling is skipped after a failed generator run, so error_ keeps the first cause.
        if (error_.empty()) error_ = Compile(dir, *resources_);
        // The folder can go even after success, because the resources are already in memory.
        fs::remove_all(dir);
    }
    static void TearDownTestSuite() { delete resources_; }
    // A failed build of the resources fails every case (never skips it).
    void SetUp() override { ASSERT_EQ(error_, ""); }
    static const Resources& R() { return *resources_; }
    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so R() may be used only between
    // the two.
    static Resources* resources_;
    static std::string error_;
};
std::string AirTextScript::error_;
Resources* AirTextScript::resources_ = nullptr;

// Checks both directions: each table entry must be found under its id, and the count of non-empty
// strings must equal the table's size, which exposes extras. The count works only while the table
// itself holds no empty text.
TEST_F(AirTextScript, EveryStringIsInItsBundleAndNoOtherIs) {
    std::size_t nonEmpty = 0;
    for (const auto& [key, data] : R()) {
        if (key.first != kString) continue;
        // A bundle decodes to 16 slots however few are used, so the empty ones are left out of the
        // count.
        for (const auto& s : res::DecodeStringBundle(data)) nonEmpty += !s.empty();
    }
    for (const auto& [id, text] : airtext::StringTable()) {
        EXPECT_EQ(StringOf(R(), id), text) << "string " << id;
    }
    EXPECT_EQ(nonEmpty, airtext::StringTable().size());
}

// What a compiled control must look like for its kind. Style bits outside the mask are not
// compared through this type.
struct Expected {
    std::string windowClass;
    std::uint32_t mask, bits;  // the kind's style bits that must be set under the mask
};

// Turns a table control into the window class and low style bits its compiled form must have. The
// masks stay within the low 16 bits; the bits common to all kinds are checked in CheckDialogs.
Expected ExpectedFor(const ControlTemplate& c) {
    switch (c.kind) {
        case ControlKind::Static:
            // Centre wins when both alignment flags are set, and neither flag gives 0.
            return {"Static", 0x1F,
                    (c.style & kStyleCentre)  ? 1u
                    : (c.style & kStyleRight) ? 2u
                                              : 0u};
        case ControlKind::Icon:
            return {"Static", 0x1F, 3};
        case ControlKind::GroupBox:
            return {"Button", 0x0F, 7};
        case ControlKind::PushButton:
            return {"Button", 0x0F, (c.style & kStyleDefault) ? 1u : 0u};
        case ControlKind::CheckBox:
            return {"Button", 0x0F, 3};
        case ControlKind::RadioButton:
            return {"Button", 0x0F, 9};
        case ControlKind::Edit: {
            std::uint32_t bits = 0;
            if (c.style & kStylePassword) bits |= 0x20;
            if (c.style & kStyleReadOnly) bits |= 0x800;
            if (c.style & kStyleNumber) bits |= 0x2000;
            // The mask is the three bits together, so a bit the table did not ask for fails just
            // as a missing one does. Password with number gives 0x20 | 0x2000 = 0x2020.
            return {"Edit", 0x2820, bits};
        }
        case ControlKind::ComboBox:
            return {"ComboBox", 0x03, 2};
        case ControlKind::DropList:
            return {"ComboBox", 0x03, 3};
        case ControlKind::ListBox:
            return {"ListBox", 0x01, 1};
        case ControlKind::ListView:
            return {"SysListView32", 0x03, 1};
        case ControlKind::Spin:
            return {"msctls_updown32", 0x22, 0x22};
        // A zero mask makes the style comparison hold for any value, so for this kind the class
        // name is what counts.
        case ControlKind::Progress:
            return {"msctls_progress32", 0, 0};
    }
    // A kind without a case gets an empty class name, which no real class matches, so CheckDialogs
    // fails until a case is added above.
    return {};
}

// A window class as the dialog manager compares it: without regard to case, the predefined
// classes' ordinals standing for their names.
std::string ClassName(std::string name) {
    // Keys have the form SzOrOrd gives an ordinal, "#" and the decimal number. The names are upper
    // case to match the loop below, so "#128" and "Button" both become "BUTTON".
    static const std::map<std::string, std::string> ordinals = {
        {"#128", "BUTTON"},  {"#129", "EDIT"},      {"#130", "STATIC"},
        {"#131", "LISTBOX"}, {"#132", "SCROLLBAR"}, {"#133", "COMBOBOX"}};
    if (auto it = ordinals.find(name); it != ordinals.end()) return it->second;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

// Style bits from the upper 16, apart from the per-kind bits that ExpectedFor masks.
constexpr std::uint32_t kChild = 0x40000000, kPopup = 0x80000000, kVisible = 0x10000000,
                        kDisabled = 0x08000000, kGroup = 0x00020000, kTabStop = 0x00010000;

// Compares each listed dialog with its compiled form, control by control and in order. A failed
// ASSERT leaves this function, so the remaining dialogs of the list are then not checked, but the
// calling test goes on.
void CheckDialogs(const Resources& r, const std::vector<DialogTemplate>& list) {
    for (const auto& d : list) {
        SCOPED_TRACE("dialog " + std::to_string(d.id));
        auto it = r.find({kDialog, static_cast<unsigned>(d.id)});
        ASSERT_NE(it, r.end());
        const res::Dialog got = res::DecodeDialogEx(it->second);
        EXPECT_EQ(got.caption, d.caption);
        EXPECT_EQ(got.cx, d.cx);
        EXPECT_EQ(got.cy, d.cy);
        EXPECT_EQ(got.font, "MS Shell Dlg");
        EXPECT_EQ(got.pointSize, 8);
        // The about box and the tray's dialogs stand alone; the rest are the sheet's pages.
        const bool page = d.id >= airtext::IDD_CONFIG && d.id != airtext::IDD_ABOUT_BOX;
        EXPECT_EQ(got.style & (kChild | kPopup), page ? kChild : kPopup);
        // Has to be an ASSERT: the loop below indexes got.controls by the table's count.
        ASSERT_EQ(got.controls.size(), d.controls.size());
        for (std::size_t i = 0; i < d.controls.size(); ++i) {
            const ControlTemplate& want = d.controls[i];
            const res::Control& c = got.controls[i];
            SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(want.id));
            // The compiled id has 32 bits while the table's may be negative. Taking the low half
            // as signed makes both 0xFFFF and 0xFFFFFFFF compare equal to -1.
            EXPECT_EQ(static_cast<std::int16_t>(c.id & 0xFFFF), want.id);
            EXPECT_EQ(c.x, want.x);
            EXPECT_EQ(c.y, want.y);
            EXPECT_EQ(c.cx, want.cx);
            const bool combo =
                want.kind == ControlKind::ComboBox || want.kind == ControlKind::DropList;
            // A combo box's template height holds its dropped list too.
            EXPECT_EQ(c.cy > want.cy, combo);
            // The check above only proves that other kinds are no taller than the table says; this
            // one also catches a height that is too small.
            if (!combo) {
                EXPECT_EQ(c.cy, want.cy);
            }
            const Expected e = ExpectedFor(want);
            EXPECT_EQ(ClassName(c.windowClass), ClassName(e.windowClass));
            EXPECT_EQ(c.style & e.mask, e.bits);
            // An icon control carries the icon's number in place of text, which the reader returns
            // as "#" and the number, so icon 5 is expected as "#5".
            EXPECT_EQ(c.text,
                      want.kind == ControlKind::Icon ? "#" + std::to_string(want.icon) : want.text);
            EXPECT_TRUE(c.style & kChild);
            EXPECT_EQ((c.style & kVisible) != 0, !(want.style & kStyleHidden));
            EXPECT_EQ((c.style & kDisabled) != 0, (want.style & kStyleDisabled) != 0);
            EXPECT_EQ((c.style & kGroup) != 0, (want.style & kStyleGroup) != 0);
            // Kinds the user cannot operate, and the spin control, take no tab stop. Of the radio
            // buttons only one that starts a group does, so three buttons with the group flag on
            // the first give one stop.
            const bool takesTab =
                want.kind != ControlKind::Static && want.kind != ControlKind::Icon &&
                want.kind != ControlKind::GroupBox && want.kind != ControlKind::Spin &&
                want.kind != ControlKind::Progress &&
                (want.kind != ControlKind::RadioButton || (want.style & kStyleGroup));
            EXPECT_EQ((c.style & kTabStop) != 0, takesTab);
        }
    }
}

TEST_F(AirTextScript, DialogsKeepEveryControlAsTheTablesPlaceIt) {
    CheckDialogs(R(), airtext::PanelDialogs());
    CheckDialogs(R(), airtext::TrayDialogs());
}

// Items a combo box opens with: (control, message, length, text with terminator), 0 at the end.
std::vector<std::pair<int, std::string>> DecodeDlgInit(const res::Bytes& b) {
    std::vector<std::pair<int, std::string>> items;
    std::size_t at = 0;
    // Reads little-endian and moves `at` on by two. The at() calls throw std::out_of_range when
    // the data stops before the closing 0.
    const auto u16 = [&] {
        const unsigned v = b.at(at) | b.at(at + 1) << 8;
        at += 2;
        return v;
    };
    for (unsigned id = u16(); id != 0; id = u16()) {
        EXPECT_EQ(u16(), 0x0143u);
        const unsigned length = u16() | u16() << 16;
        // The stored length includes the terminator, so "On" has length 3; the terminator is
        // checked and then dropped.
        std::string text(b.begin() + static_cast<std::ptrdiff_t>(at),
                         b.begin() + static_cast<std::ptrdiff_t>(at + length));
        EXPECT_EQ(text.back(), '\0');
        text.pop_back();
        items.emplace_back(static_cast<int>(id), text);
        at += length;
    }
    return items;
}

TEST_F(AirTextScript, ComboItemsTravelAsDialogInitialisationData) {
    for (const auto& d : airtext::PanelDialogs()) {
        // Gathered control by control and item by item, then compared as a whole, so a changed
        // order fails as well. A dialog without items must have no such resource at all.
        std::vector<std::pair<int, std::string>> want;
        for (const auto& c : d.controls) {
            for (const auto& item : c.items) want.emplace_back(c.id, item);
        }
        auto it = R().find({airtext_rc::kDlgInitType, static_cast<unsigned>(d.id)});
        if (want.empty()) {
            EXPECT_EQ(it, R().end()) << d.id;
        } else {
            ASSERT_NE(it, R().end()) << d.id;
            EXPECT_EQ(DecodeDlgInit(it->second), want) << d.id;
        }
    }
}

// Checks icon `icon` in the compiled resources: its group entry, every pixel and the mask.
void CheckIcon(const Resources& r, const IconResource& icon) {
    SCOPED_TRACE("icon " + std::to_string(icon.id));
    auto group = r.find({kGroupIcon, static_cast<unsigned>(icon.id)});
    ASSERT_NE(group, r.end());
    // The group's header (reserved, type 1, one entry), then the entry: width and height (0 for
    // 256), colour count, reserved, planes, bits per pixel, size, image ordinal.
    const auto& g = group->second;
    ASSERT_EQ(g.size(), 6u + 14u);
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(g[at] | g[at + 1] << 8); };
    EXPECT_EQ(u16(2), 1u);
    EXPECT_EQ(u16(4), 1u);
    EXPECT_EQ(g[6], icon.width == 256 ? 0 : icon.width);
    EXPECT_EQ(g[7], icon.height == 256 ? 0 : icon.height);
    EXPECT_EQ(g[8], 0);
    EXPECT_EQ(g[9], 0);
    EXPECT_EQ(u16(10), 1u);
    EXPECT_EQ(u16(12), 32u);
    // The image ordinal lies at 6 + 12 = 18, the last two bytes of the single entry.
    auto image = r.find({kIcon, u16(18)});
    ASSERT_NE(image, r.end());
    EXPECT_EQ(u16(14) | u16(16) << 16, image->second.size());
    const res::Image got = res::DecodeIconImage(image->second);
    EXPECT_EQ(got.width, icon.width);
    EXPECT_EQ(got.height, icon.height);
    EXPECT_EQ(got.argb, icon.argb);
    std::vector<bool> clear;
    // The mask bit must be set exactly where alpha is zero: 0x00000000 is masked, 0xFF102031 is
    // not.
    for (const auto pixel : icon.argb) clear.push_back((pixel >> 24) == 0);
    EXPECT_EQ(got.mask, clear);
}

TEST_F(AirTextScript, IconsKeepEveryPixelTheirAlphaAndMask) {
    for (const auto& icon : airtext::Icons()) CheckIcon(R(), icon);
}

// Sizes the real icons do not have: a width whose mask rows need padding, and the largest.
TEST(AirTextScriptFixture, IconsOfOddAndLargestSizes) {
    airtext_rc::ResourceTables tables;
    // A mask row of 33 pixels takes 8 bytes, leaving 31 padding bits. Every third pixel is fully
    // transparent and the others are all different, so swapped or shifted pixels show.
    IconResource odd{1, 33, 3, {}};
    for (int i = 0; i < 33 * 3; ++i) odd.argb.push_back(i % 3 ? 0xFF102030u + i : 0);
    IconResource large{2, 256, 256, std::vector<std::uint32_t>(256 * 256, 0)};
    // A single opaque pixel away from the centre lines, so that a flipped image does not compare
    // equal.
    large.argb[256 * 7 + 200] = 0xFFFFFFFF;
    tables.icons = {odd, large};
    const fs::path dir = fs::path(VELOR_WORK_DIR) / "icons";
    WriteFiles(dir, airtext_rc::ResourceScript(tables));
    const Resources r = Compile(dir);
    CheckIcon(r, odd);
    CheckIcon(r, large);
}

// Compares one level and calls itself for the popups; for an item without a popup both lists are
// empty and the recursion ends.
void CheckMenu(const std::vector<res::MenuItem>& got, const std::vector<MenuItemResource>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i) + " " + want[i].text);
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].flags & (MF_POPUP | MF_GRAYED | MF_CHECKED),
                  want[i].flags & (MF_POPUP | MF_GRAYED | MF_CHECKED));
        // A compiled separator is recognised by its zero id and empty text, so whatever id the
        // table gives it is not compared.
        if (want[i].flags & MF_SEPARATOR) {
            EXPECT_EQ(got[i].id, 0u);
            EXPECT_EQ(got[i].text, "");
        } else {
            EXPECT_EQ(got[i].id, want[i].id);
        }
        CheckMenu(got[i].popup, want[i].popup);
    }
}

TEST_F(AirTextScript, MenusKeepTheirPopupsCommandsAndSeparators) {
    for (const auto& menu : airtext::Menus()) {
        auto it = R().find({kMenu, static_cast<unsigned>(menu.id)});
        ASSERT_NE(it, R().end()) << menu.id;
        CheckMenu(res::DecodeMenu(it->second), menu.items);
    }
}

// Texts with the script's own quoting characters, and flags the real tables do not use yet.
TEST(AirTextScriptFixture, QuotingAndFlagsSurviveTheCompiler) {
    airtext_rc::ResourceTables tables;
    // Ids 1 and 17 fall into different bundles. The texts hold a quote, a backslash, a line feed,
    // a tab and percent signs, which must all come back unchanged.
    tables.strings = {{1, "say \"hi\" \\ now\nthen\ttab"}, {17, "~%d%% done"}};
    DialogTemplate d{300, "A \"quoted\" box", 100, 50, {}};
    d.controls.push_back({ControlKind::ListBox,
                          10,
                          "",
                          1,
                          2,
                          30,
                          40,
                          kStyleDisabled,
                          0,
                          {"first", std::string(70000, 'x')}});
    tables.dialogs.push_back(d);
    tables.menus.push_back(
        {400,
         {{0, "Top", MF_POPUP, {{5, "&Checked", MF_CHECKED, {}}, {6, "Grey", MF_GRAYED, {}}}}}});
    const fs::path dir = fs::path(VELOR_WORK_DIR) / "fixture";
    WriteFiles(dir, airtext_rc::ResourceScript(tables));
    const Resources r = Compile(dir);
    EXPECT_EQ(StringOf(r, 1), "say \"hi\" \\ now\nthen\ttab");
    EXPECT_EQ(StringOf(r, 17), "~%d%% done");
    CheckDialogs(r, {});
    auto dialog = r.find({kDialog, 300});
    ASSERT_NE(dialog, r.end());
    const res::Dialog got = res::DecodeDialogEx(dialog->second);
    EXPECT_EQ(got.caption, "A \"quoted\" box");
    ASSERT_EQ(got.controls.size(), 1u);
    EXPECT_TRUE(got.controls[0].style & kDisabled);
    auto init = r.find({airtext_rc::kDlgInitType, 300});
    ASSERT_NE(init, r.end());
    // A list box's items are added with the list box's own message; lengths take 32 bits.
    const auto& b = init->second;
    EXPECT_EQ(b[2] | b[3] << 8, 0x0180);
    // The first record is 8 bytes of id, message and length, then "first" with its terminator, 6
    // bytes, so the second starts at 14. Its length of 70000 + 1 = 70001 does not fit in 16 bits.
    const std::size_t second = 8 + 6;
    ASSERT_GT(b.size(), second + 8);
    EXPECT_EQ(b[second + 4] | b[second + 5] << 8 | b[second + 6] << 16 | b[second + 7] << 24,
              70001);
    auto menu = r.find({kMenu, 400});
    ASSERT_NE(menu, r.end());
    CheckMenu(res::DecodeMenu(menu->second), tables.menus[0].items);
}

TEST(AirTextScriptFixture, RefusesTextTheScriptCannotCarry) {
    // One byte sequence outside ASCII, one embedded zero and one control character. The explicit
    // length 3 keeps the text after the zero, which a plain literal would lose.
    for (const std::string& bad :
         std::vector<std::string>{"caf\xC3\xA9", std::string("a\0b", 3), "bell\a"}) {
        airtext_rc::ResourceTables tables;
        tables.strings = {{1, bad}};
        EXPECT_THROW(airtext_rc::ResourceScript(tables), std::invalid_argument);
    }
    airtext_rc::ResourceTables broken;
    broken.icons.push_back({1, 2, 2, {0, 0, 0}});  // fewer pixels than its size
    EXPECT_THROW(airtext_rc::ResourceScript(broken), std::invalid_argument);
    // Replaces the icon above, and its 257 pixels do match 1 x 257, so the height is the only
    // reason left to refuse it.
    broken.icons = {{1, 1, 257, std::vector<std::uint32_t>(257, 0)}};  // beyond what .ico holds
    EXPECT_THROW(airtext_rc::ResourceScript(broken), std::invalid_argument);
}

}  // namespace
