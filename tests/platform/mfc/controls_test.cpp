// Control behaviour the pages rely on: combo box lists, list views, spins, progress bars and
// menus.
#include <gtest/gtest.h>

#include "platform/mfc/dialog.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/person.h"
#include "tests/fixtures/test_resources.h"

namespace {

using mfc_test::Control;

// These ids tie the template built in the fixture to the lookups in the tests. They must differ
// from each other, because a control is found by its id alone.
constexpr int kDialog = 200;
constexpr int kCombo = 2001;
constexpr int kList = 2002;
constexpr int kChannel = 2003;
constexpr int kSpin = 2004;
constexpr int kBar = 2005;
constexpr int kDropList = 2006;

// The fixture gives each test a fresh dialog holding one control of each kind under test. The base
// class is constructed before dialog_, so the desktop and the resources it supplies already exist
// when the constructor loads the template, and they outlive the dialog.
class ControlsTest : public ::testing::Test, public mfc_test::DesktopFixture {
  protected:
    ControlsTest() {
        DialogTemplate dialog{kDialog, "Controls", 200, 200, {}};
        dialog.controls = {
            Control(ControlKind::ComboBox, kCombo, "", 7, 7, 100, 12),
            Control(ControlKind::ListView, kList, "", 7, 23, 180, 80),
            Control(ControlKind::Edit, kChannel, "", 7, 107, 30, 12, kStyleNumber),
            Control(ControlKind::Spin, kSpin, "", 37, 107, 10, 12),
            Control(ControlKind::Progress, kBar, "", 7, 123, 100, 8),
            Control(ControlKind::DropList, kDropList, "", 7, 135, 100, 12),
        };
        // The template has to be registered before Create, which looks it up by its id.
        resources.Add(dialog);
        // A constructor cannot use the ASSERT macros, so a failed creation is recorded here but
        // the test body still runs.
        EXPECT_TRUE(dialog_.Create(kDialog));
    }
    template <typename T>
    T& Item(int id) {
        // The cast is unchecked and the pointer is dereferenced at once, so id must be in the
        // template and T must be the class that fits that control's kind.
        return *static_cast<T*>(dialog_.GetDlgItem(id));
    }

    CDialog dialog_;
};

TEST_F(ControlsTest, ComboBoxListKeepsItsSelectionThroughInsertsAndDeletes) {
    auto& combo = Item<CComboBox>(kCombo);
    // A start index of -1 means the search begins at the first item.
    EXPECT_EQ(combo.FindStringExact(-1, "x"), CComboBox::CB_ERR);  // empty list
    combo.AddString("Office");
    combo.AddString("HOME");
    combo.AddString("Lab");
    // The whole text must match but case does not count: "home" finds "HOME" at index 1, while
    // "hom" below finds nothing.
    EXPECT_EQ(combo.FindStringExact(-1, "home"), 1);
    EXPECT_EQ(combo.FindStringExact(1, "home"), 1);  // wraps round to the start
    EXPECT_EQ(combo.FindStringExact(-1, "hom"), CComboBox::CB_ERR);
    combo.SetCurSel(2);
    EXPECT_EQ(combo.GetWindowText(), "Lab");
    // Deleting an item above the selected one moves the selection with its item: "Lab" goes from
    // index 2 to 1. The insert at 0 then pushes it back to 2.
    combo.DeleteString(1);
    EXPECT_EQ(combo.GetCurSel(), 1);
    combo.InsertString(0, "home");
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(combo.GetLBText(0), "home");
    // This deletes the selected item itself, which leaves no selection. The list is now "home",
    // "Office".
    combo.DeleteString(2);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.DeleteString(7), CComboBox::CB_ERR);
    EXPECT_EQ(combo.InsertString(9, "x"), CComboBox::CB_ERR);
    EXPECT_EQ(combo.GetLBText(5), "");
    // Unlike FindStringExact, SelectString matches a beginning, again without regard to case, so
    // "OF" selects "Office" at index 1 and puts it into the field.
    EXPECT_EQ(combo.SelectString(-1, "OF"), 1);
    EXPECT_EQ(combo.GetWindowText(), "Office");
    // The caret after the field's end is clamped to it.
    combo.SetEditSel(0, 99);
    EXPECT_EQ(combo.m_hWnd->selEnd, 6u);
}

TEST_F(ControlsTest, TextLimitsOfOneAndOfNone) {
    auto& channel = Item<CEdit>(kChannel);
    mfc::Person person(dialog_);
    channel.LimitText(1);
    EXPECT_EQ(channel.GetLimitText(), 1u);
    // The limit cuts what is typed: the second digit finds no room and is dropped.
    person.Retype(kChannel, "12");
    EXPECT_EQ(person.Text(kChannel), "1");
    // A limit of 0 gives back the default length.
    channel.LimitText(0);
    EXPECT_EQ(channel.GetLimitText(), 30000u);
    auto& combo = Item<CComboBox>(kCombo);
    combo.LimitText(1);
    person.Retype(kCombo, "ab");
    EXPECT_EQ(person.Text(kCombo), "a");
    // A paste is cut to the room left, with the plain beep; pasting nothing changes nothing.
    combo.LimitText(3);
    // The count is taken just before the paste, so beeps from earlier steps do not matter.
    const std::size_t beeps = mfc::Desktop::Current().Beeps().size();
    // The field holds "a" and the limit is 3, so two characters of "bcdef" fit.
    person.Paste(kCombo, "bcdef");
    EXPECT_EQ(person.Text(kCombo), "abc");
    EXPECT_EQ(mfc::Desktop::Current().Beeps().size(), beeps + 1);
    EXPECT_EQ(mfc::Desktop::Current().Beeps().back(), 0u);
    // Earlier typing has set the flag, so it is cleared by hand to show that an empty paste does
    // not set it again.
    combo.m_hWnd->modified = false;
    person.Paste(kCombo, "");
    EXPECT_FALSE(combo.m_hWnd->modified);
}

TEST_F(ControlsTest, DropListShowsOnlyItsItems) {
    auto& list = Item<CComboBox>(kDropList);
    list.AddString("One");
    // A drop list has no field to type into, so it refuses a text limit.
    EXPECT_FALSE(list.LimitText(4));
    mfc::Person person(dialog_);
    // This passes when typing is refused or when the typed letter does not become the text.
    EXPECT_FALSE(person.Type(kDropList, "x") && person.Text(kDropList) == "x");
    list.SetCurSel(0);
    EXPECT_EQ(person.Text(kDropList), "One");
    // The list has one item, so index 3 selects nothing and the shown text goes empty.
    list.SetCurSel(3);
    EXPECT_EQ(person.Text(kDropList), "");
}

TEST_F(ControlsTest, ListViewColumnsAndRows) {
    auto& list = Item<CListCtrl>(kList);
    // Columns inserted at position 0 in reverse order end up in reading order.
    for (const char* heading : {"Mode", "W", "BSSID", "C", "LQ", "SSID"}) {
        list.InsertColumn(0, heading, LVCFMT_LEFT, 40);
    }
    ASSERT_EQ(list.GetColumnCount(), 6);
    EXPECT_EQ(list.m_hWnd->columns[0].heading, "SSID");
    EXPECT_EQ(list.m_hWnd->columns[5].heading, "Mode");
    EXPECT_EQ(list.InsertItem(0, "velor-lab"), 0);
    EXPECT_TRUE(list.SetItemText(0, 5, "AP"));
    // Six columns give the indexes 0 to 5, so 6 is refused. Row 1 is refused below because only
    // row 0 exists yet.
    EXPECT_FALSE(list.SetItemText(0, 6, "beyond"));
    EXPECT_FALSE(list.SetItemText(1, 0, "no row"));
    // A position past the end appends and returns the real index, here 1 instead of 5. The combo
    // box, by contrast, refuses such an insert.
    EXPECT_EQ(list.InsertItem(5, "second"), 1);
    EXPECT_EQ(list.GetItemText(0, 5), "AP");
    // A cell that was not filled reads as empty, just as a missing row does.
    EXPECT_EQ(list.GetItemText(1, 3), "");
    EXPECT_EQ(list.GetItemText(4, 0), "");
    mfc::Person person(dialog_);
    EXPECT_TRUE(person.ClickRow(kList, 1));
    EXPECT_EQ(list.GetSelectionMark(), 1);
    EXPECT_FALSE(person.ClickRow(kList, 2));
    // Emptying the list also clears the mark that the click left on row 1.
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetSelectionMark(), -1);
}

TEST_F(ControlsTest, SpinStepsWithinItsRangeAndWritesItsBuddy) {
    auto& spin = Item<CSpinButtonCtrl>(kSpin);
    EXPECT_EQ(spin.GetBuddy(), dialog_.GetDlgItem(kChannel));
    spin.SetRange32(1, 13);
    spin.SetPos32(12);
    mfc::Person person(dialog_);
    // The position goes from 12 to 13, and the second step up stops there instead of wrapping to
    // 1.
    person.SpinUp(kSpin);
    EXPECT_EQ(person.Text(kChannel), "13");
    person.SpinUp(kSpin);
    EXPECT_EQ(person.Text(kChannel), "13");
    // A position set from code is clamped as well: -5 becomes 1, the lower end.
    spin.SetPos32(-5);
    EXPECT_EQ(spin.GetPos32(), 1);
    person.SpinDown(kSpin);
    EXPECT_EQ(person.Text(kChannel), "1");
    // A range of one channel.
    spin.SetRange32(1, 1);
    person.SpinUp(kSpin);
    EXPECT_EQ(person.Text(kChannel), "1");
    // The number style refuses letters.
    person.Retype(kChannel, "1a2");
    EXPECT_EQ(person.Text(kChannel), "12");
}

TEST_F(ControlsTest, ProgressPositionStaysInRange) {
    auto& bar = Item<CProgressCtrl>(kBar);
    bar.SetRange(0, 15);
    bar.SetPos(20);
    EXPECT_EQ(bar.GetPos(), 15);
    bar.SetPos(-1);
    EXPECT_EQ(bar.GetPos(), 0);
    bar.SetPos(9);
    // Narrowing the range pulls the current position along, from 9 down to the new upper end of 5.
    bar.SetRange(0, 5);
    EXPECT_EQ(bar.GetPos(), 5);
}

TEST_F(ControlsTest, MenusLoadFromResourcesAndChangeState) {
    MenuResource resource{129, {}};
    // The top level holds a single popup, and the commands are its children, so the tests reach
    // them through GetSubMenu(0).
    resource.items.push_back({0,
                              "Popup",
                              MF_POPUP,
                              {{0x8000, "&Configure", MF_STRING, {}},
                               {0, "", MF_SEPARATOR, {}},
                               {0x800A, "Radio On", MF_STRING, {}},
                               {0x800B, "Radio Off", MF_STRING, {}}}});
    resources.AddMenu(resource);
    CMenu menu;
    // A menu object without a loaded menu has nothing to append to, and an unknown resource id
    // leaves it that way.
    EXPECT_FALSE(menu.AppendMenu(MF_STRING, 1, "not loaded"));
    EXPECT_FALSE(menu.LoadMenu(130));
    ASSERT_TRUE(menu.LoadMenu(129));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
    // The separator counts as an item, so it also takes a position: "Radio On" is at position 2 in
    // the last check.
    EXPECT_EQ(popup->GetMenuItemCount(), 4);
    EXPECT_EQ(popup->GetMenuItemID(0), 0x8000u);
    // The return value is the state before the change; 0 means the item was enabled and unchecked.
    EXPECT_EQ(popup->EnableMenuItem(0x8000, MF_BYCOMMAND | MF_GRAYED), 0u);
    EXPECT_TRUE(popup->GetMenuState(0x8000, MF_BYCOMMAND) & MF_GRAYED);
    // The first two arguments bound the group and the third is the item to check, so 0x800B gets
    // the mark and 0x800A loses any it had.
    EXPECT_TRUE(popup->CheckMenuRadioItem(0x800A, 0x800B, 0x800B, MF_BYCOMMAND));
    EXPECT_FALSE(popup->GetMenuState(0x800A, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(popup->GetMenuState(0x800B, MF_BYCOMMAND) & MF_CHECKED);
    // Commands are found through the popups of the whole menu.
    EXPECT_TRUE(menu.GetMenuState(0x800B, MF_BYCOMMAND) & MF_CHECKED);
    // MF_BYCOMMAND is 0, so leaving it out still means a lookup by command. An unknown command
    // gives -1.
    EXPECT_EQ(popup->EnableMenuItem(0x9999, MF_GRAYED), static_cast<UINT>(-1));
    EXPECT_EQ(popup->GetMenuString(2, MF_BYPOSITION), "Radio On");
}

}  // namespace
