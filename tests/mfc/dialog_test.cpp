// Dialogs from templates: data exchange both ways with its warnings, message maps, modal runs
// by a scripted person, and subclassed controls.
#include <gtest/gtest.h>

#include "platform/mfc/ddx.h"
#include "platform/mfc/person.h"
#include "tests/mfc/test_resources.h"

namespace {

using mfc_test::Control;

// Opens dialogs from templates built in memory, works their controls through a scripted person,
// and checks the dialog's fields, the controls and what the desktop recorded. Creating a dialog
// runs its data exchange from fields to controls; UpdateData(TRUE), called by a test or by the
// Apply handler, runs the same exchange the other way and ends at the first refused value. Control
// notifications travel through the message map into counters and lists in NetworkDialog. A modal
// dialog takes its person from a script queued on the desktop beforehand.
constexpr int kDialog = 100;
constexpr int kName = 1001;
constexpr int kChannel = 1002;
constexpr int kMode = 1003;
constexpr int kFirstRadio = 1004;
constexpr int kSecondRadio = 1005;
constexpr int kCheck = 1006;
constexpr int kApplyButton = 1007;
constexpr int kKey = 1008;
constexpr int kProfile = 1009;

// The order of the controls has meaning: the first editable one gets the focus on opening, and a
// control with kStyleGroup begins a new group. The radio group therefore runs from kFirstRadio to
// kSecondRadio and ends before the check box.
DialogTemplate NetworkTemplate() {
    DialogTemplate dialog{kDialog, "Network", 200, 120, {}};
    dialog.controls = {
        Control(ControlKind::Edit, kName, "", 60, 7, 100, 12),
        Control(ControlKind::Edit, kChannel, "", 60, 23, 30, 12),
        Control(ControlKind::ComboBox, kMode, "", 60, 39, 100, 12),
        Control(ControlKind::RadioButton, kFirstRadio, "First", 7, 55, 60, 10, kStyleGroup),
        Control(ControlKind::RadioButton, kSecondRadio, "Second", 70, 55, 60, 10),
        Control(ControlKind::CheckBox, kCheck, "Check", 7, 69, 60, 10, kStyleGroup),
        Control(ControlKind::Edit, kKey, "", 7, 83, 100, 12),
        Control(ControlKind::ComboBox, kProfile, "", 110, 83, 80, 12),
        Control(ControlKind::PushButton, kApplyButton, "Apply", 7, 100, 50, 14),
        Control(ControlKind::PushButton, IDOK, "OK", 90, 100, 50, 14, kStyleDefault),
        Control(ControlKind::PushButton, IDCANCEL, "Cancel", 145, 100, 50, 14),
    };
    // These positions count from the top of the list above, 2 for kMode and 7 for kProfile; a
    // control inserted before them would shift the items onto the wrong one.
    dialog.controls[2].items = {"Ad hoc", "Access point"};
    dialog.controls[7].items = {"Office", "HOME", "Homework"};
    return dialog;
}

// Accepts hexadecimal digits only, as a key field does.
class HexEdit : public CEdit {
  protected:
    void OnChar(UINT ch, UINT repeat, UINT flags) {
        // Codes below 0x20 are let through so that control characters such as backspace (0x08)
        // still edit the field.
        if (ch >= 0x20 && !std::isxdigit(static_cast<int>(ch))) {
            MessageBeep(0);
            return;
        }
        // The base class is what enters the character, so returning before this call is how one is
        // refused.
        CWnd::OnChar(ch, repeat, flags);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HexEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

class NetworkDialog : public CDialog {
  public:
    // Zero until a test registers the message. It is static because the message map belongs to the
    // class and names it without an object.
    static inline UINT popupMessage = 0;

    NetworkDialog() : CDialog(kDialog) {}

    // The starting values double as expected results in the tests. mode is an index into the combo
    // box's items, so 1 means "Access point", and radio is a position within the group, so 0 means
    // kFirstRadio.
    std::string name = "home";
    UINT channel = 11;
    int mode = 1;
    int radio = 0;
    int check = BST_CHECKED;
    std::string profile = "home";
    int nameChanges = 0;
    std::vector<std::string> modeTextAtSelChange;
    std::vector<UINT> radiosClicked;
    int timerTicks = 0;
    int popups = 0;
    bool applied = false;
    HexEdit key;

  protected:
    // Serves both directions, and the order matters. Each DDV call follows the DDX call of its
    // field because it checks the value just exchanged. A refusal skips everything after it: with
    // a bad channel the name has already been taken, while mode, radio, check and profile are not
    // reached.
    void DoDataExchange(CDataExchange* pDX) override {
        // Ties the HexEdit object to the control, which is what brings typed characters to its
        // OnChar. No DDX_Text follows for it, so the key's text is never copied into a field.
        DDX_Control(pDX, kKey, key);
        DDX_Text(pDX, kName, name);
        DDV_MaxChars(pDX, name, 8);
        DDX_Text(pDX, kChannel, channel);
        DDV_MinMaxUInt(pDX, channel, 1, 14);
        DDX_CBIndex(pDX, kMode, mode);
        DDX_Radio(pDX, kFirstRadio, radio);
        DDX_Check(pDX, kCheck, check);
        DDX_CBString(pDX, kProfile, profile);
    }
    void OnNameChange() { ++nameChanges; }
    void OnModeChange() { modeTextAtSelChange.push_back(GetDlgItemText(kMode)); }
    void OnRadio(UINT id) { radiosClicked.push_back(id); }
    // Holds the outcome of the latest exchange, so a refused field sets it back to false.
    void OnApplyClicked() { applied = UpdateData(TRUE) != FALSE; }
    void OnTimer(UINT_PTR) { ++timerTicks; }
    LRESULT OnPopup(WPARAM, LPARAM) {
        ++popups;
        return 7;
    }
    DECLARE_MESSAGE_MAP()
};

// The range entry sends clicks on both radio buttons to one handler, which tells them apart by
// identifier. It covers every number from kFirstRadio to kSecondRadio, so a button numbered
// between them would be included.
BEGIN_MESSAGE_MAP(NetworkDialog, CDialog)
ON_EN_CHANGE(kName, &NetworkDialog::OnNameChange)
ON_CBN_SELCHANGE(kMode, &NetworkDialog::OnModeChange)
ON_CONTROL_RANGE(BN_CLICKED, kFirstRadio, kSecondRadio, &NetworkDialog::OnRadio)
ON_BN_CLICKED(kApplyButton, &NetworkDialog::OnApplyClicked)
ON_WM_TIMER()
ON_REGISTERED_MESSAGE(NetworkDialog::popupMessage, &NetworkDialog::OnPopup)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test, public mfc_test::DesktopFixture {
  protected:
    DialogTest() { resources.Add(NetworkTemplate()); }
};

TEST_F(DialogTest, OpeningMovesTheFieldsIntoTheControls) {
    NetworkDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    mfc::Person person(dialog);
    EXPECT_EQ(person.Text(kName), "home");
    EXPECT_EQ(person.Text(kChannel), "11");
    EXPECT_EQ(person.Selection(kMode), 1);
    EXPECT_EQ(person.Text(kMode), "Access point");
    EXPECT_EQ(person.Checked(kFirstRadio), BST_CHECKED);
    EXPECT_EQ(person.Checked(kSecondRadio), BST_UNCHECKED);
    EXPECT_EQ(person.Checked(kCheck), BST_CHECKED);
    // The focus starts on the first control that takes it.
    EXPECT_EQ(mfc::Desktop::Current().Focus(), person.Find(kName));
}

TEST_F(DialogTest, WhatThePersonEntersComesBackIntoTheFields) {
    NetworkDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    mfc::Person person(dialog);
    EXPECT_TRUE(person.Retype(kName, "office"));
    EXPECT_TRUE(person.Retype(kChannel, "6"));
    EXPECT_TRUE(person.Select(kMode, 0));
    EXPECT_TRUE(person.Click(kSecondRadio));
    EXPECT_TRUE(person.Click(kCheck));
    // Until this click only the controls have changed; the Apply handler runs the exchange that
    // brings all five entries into the fields.
    EXPECT_TRUE(person.Click(kApplyButton));
    EXPECT_TRUE(dialog.applied);
    EXPECT_EQ(dialog.name, "office");
    EXPECT_EQ(dialog.channel, 6u);
    EXPECT_EQ(dialog.mode, 0);
    // The second button of the group is position 1, whatever its control identifier.
    EXPECT_EQ(dialog.radio, 1);
    EXPECT_EQ(dialog.check, BST_UNCHECKED);
    EXPECT_TRUE(mfc::Desktop::Current().MessageBoxes().empty());
}

TEST_F(DialogTest, ComboTextIsShownExactlyAndSelectsOnlyAnEqualItem) {
    struct Case {
        const char* value;
        int selection;
    };
    // Case is ignored but the whole text has to match: "home" selects "HOME" at index 1 and not
    // "Homework", while "Hom" is only the beginning of an item and selects nothing.
    const Case cases[] = {{"home", 1}, {"Hom", -1}, {"homework", 2}, {"", -1}};
    for (const Case& c : cases) {
        NetworkDialog dialog;
        dialog.profile = c.value;
        ASSERT_TRUE(dialog.Create(kDialog));
        mfc::Person person(dialog);
        EXPECT_EQ(person.Text(kProfile), c.value);
        EXPECT_EQ(person.Selection(kProfile), c.selection) << c.value;
        // "Lab" is not among the items, so what comes back must be the text of the field and not a
        // list entry.
        person.Retype(kProfile, "Lab");
        EXPECT_TRUE(dialog.UpdateData(TRUE));
        EXPECT_EQ(dialog.profile, "Lab");
        dialog.DestroyWindow();
    }
}

TEST_F(DialogTest, NumbersMayHaveBlanksAroundThemAndAPlusSign) {
    // None of the expected numbers is the field's starting value 11, so an exchange that left the
    // channel alone would be noticed.
    for (const auto& [text, value] : {std::pair{" 7 ", 7u}, {"+8", 8u}, {"\t9", 9u}}) {
        NetworkDialog dialog;
        ASSERT_TRUE(dialog.Create(kDialog));
        mfc::Person person(dialog);
        dialog.SetDlgItemText(kChannel, text);
        EXPECT_TRUE(dialog.UpdateData(TRUE)) << text;
        EXPECT_EQ(dialog.channel, value);
        dialog.DestroyWindow();
    }
}

TEST_F(DialogTest, RefusedFieldsWarnSelectTheFieldAndKeepTheOldValue) {
    struct Case {
        const char* channelText;
        std::string warning;
    };
    // The first five fail while being read as a number; "99999999999" does so because it does not
    // fit in 32 bits. "15" and "0" are proper numbers and fail only at the range check of 1 to 14.
    const Case cases[] = {
        {"abc", mfc::UnsignedNumberWarning()}, {"-3", mfc::UnsignedNumberWarning()},
        {"7x", mfc::UnsignedNumberWarning()},  {"99999999999", mfc::UnsignedNumberWarning()},
        {"", mfc::UnsignedNumberWarning()},    {"15", mfc::RangeWarning(1, 14)},
        {"0", mfc::RangeWarning(1, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channelText);
        NetworkDialog dialog;
        ASSERT_TRUE(dialog.Create(kDialog));
        mfc::Person person(dialog);
        person.Retype(kChannel, c.channelText);
        person.Retype(kName, "changed");
        // The desktop lives through the whole loop, so boxes from earlier passes would otherwise
        // be counted below.
        mfc::Desktop::Current().ClearMessageBoxes();
        EXPECT_FALSE(dialog.UpdateData(TRUE));
        ASSERT_EQ(mfc::Desktop::Current().MessageBoxes().size(), 1u);
        EXPECT_EQ(mfc::Desktop::Current().MessageBoxes()[0].text, c.warning);
        EXPECT_EQ(mfc::Desktop::Current().Focus(), person.Find(kChannel));
        const mfc::Window* field = person.Find(kChannel);
        EXPECT_EQ(field->selStart, 0u);
        EXPECT_EQ(field->selEnd, field->text.size());
        // Exchanges after the refused one do nothing.
        EXPECT_EQ(dialog.mode, 1);
        // The name is exchanged before the channel, so it has been accepted by the time the
        // channel is refused.
        EXPECT_EQ(dialog.name, "changed");
        // Only an unreadable number leaves the field untouched. The range check works on the value
        // already stored, so after "15" the channel no longer holds 11.
        if (c.warning == mfc::UnsignedNumberWarning()) {
            EXPECT_EQ(dialog.channel, 11u);
        }
        dialog.DestroyWindow();
    }
}

TEST_F(DialogTest, TextLimitRefusesTypingPastItAndTheWarningCatchesPastedText) {
    NetworkDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    mfc::Person person(dialog);
    // The limit comes from the exchange: eight characters.
    person.Retype(kName, "abcdefghij");
    EXPECT_EQ(person.Text(kName), "abcdefgh");
    // Ten characters were typed and eight fit; each of the two refused ones beeps.
    EXPECT_EQ(mfc::Desktop::Current().Beeps().size(), 2u);
    EXPECT_TRUE(dialog.UpdateData(TRUE));
    // Text set by the program ignores the limit; the warning catches it.
    dialog.SetDlgItemText(kName, "much too long");
    // The text has 13 characters against the limit of 8.
    EXPECT_FALSE(dialog.UpdateData(TRUE));
    EXPECT_EQ(mfc::Desktop::Current().MessageBoxes().back().text, mfc::TooManyCharactersWarning(8));
}

TEST_F(DialogTest, NotificationsReachTheMessageMap) {
    NetworkDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    mfc::Person person(dialog);
    const int afterOpening = dialog.nameChanges;
    EXPECT_EQ(afterOpening, 1);  // setting the text on opening is a change too
    // The first field opens with its text selected, so typing replaces it.
    person.Type(kName, "ab");
    // Each typed character is one change. The first replaces the selected "home" in a single step,
    // so "ab" adds two and not three.
    EXPECT_EQ(dialog.nameChanges, afterOpening + 2);
    person.Backspace(kName);
    EXPECT_EQ(dialog.nameChanges, afterOpening + 3);
    EXPECT_EQ(person.Text(kName), "a");

    // An editable combo box's field takes the new item only after the notification.
    person.Select(kMode, 0);
    ASSERT_EQ(dialog.modeTextAtSelChange.size(), 1u);
    EXPECT_EQ(dialog.modeTextAtSelChange[0], "Access point");
    EXPECT_EQ(person.Text(kMode), "Ad hoc");

    person.Click(kSecondRadio);
    person.Click(kFirstRadio);
    // One entry per click: the button that loses its mark because the other was chosen sends no
    // click of its own.
    EXPECT_EQ(dialog.radiosClicked, (std::vector<UINT>{kSecondRadio, kFirstRadio}));
    EXPECT_EQ(person.Checked(kFirstRadio), BST_CHECKED);
    EXPECT_EQ(person.Checked(kSecondRadio), BST_UNCHECKED);
    // The check box is in a group of its own: the radios leave it alone.
    EXPECT_EQ(person.Checked(kCheck), BST_CHECKED);
}

TEST_F(DialogTest, RegisteredMessagesAndBroadcastsReachTheWindow) {
    // The registration comes before the dialog is used because the map entry goes by the value of
    // this variable. Names are compared without regard to case, so the lower-case spelling below
    // yields the same number.
    NetworkDialog::popupMessage = RegisterWindowMessage("AIRPANEL.CPL POPUP");
    EXPECT_GE(NetworkDialog::popupMessage, kFirstRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessage("airpanel.cpl popup"), NetworkDialog::popupMessage);
    EXPECT_NE(RegisterWindowMessage("another"), NetworkDialog::popupMessage);
    NetworkDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    EXPECT_EQ(dialog.SendMessage(NetworkDialog::popupMessage), 7);
    mfc::Desktop::Current().Broadcast(NetworkDialog::popupMessage, 0, 0);
    // One came from the direct send and one from the broadcast.
    EXPECT_EQ(dialog.popups, 2);
    // The window manager's own SendMessage: to a window its answer, to no window nothing, and to
    // every top-level window for the broadcast handle, whose answer is 0.
    EXPECT_EQ(::SendMessage(dialog.m_hWnd, NetworkDialog::popupMessage, 0, 0), 7);
    EXPECT_EQ(::SendMessage(nullptr, NetworkDialog::popupMessage, 0, 0), 0);
    EXPECT_EQ(dialog.popups, 3);
    EXPECT_EQ(::SendMessage(HWND_BROADCAST, NetworkDialog::popupMessage, 0, 0), 0);
    EXPECT_EQ(dialog.popups, 4);
}

TEST_F(DialogTest, SubclassedControlFiltersTypedCharacters) {
    NetworkDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    mfc::Person person(dialog);
    // The lookup returns the dialog's own member object, not a wrapper made for the call, so its
    // overridden handling is what the person meets.
    EXPECT_EQ(dialog.GetDlgItem(kKey), &dialog.key);
    person.Type(kKey, "12G4fz");
    // "G" and "z" are no hexadecimal digits and are dropped with a beep each; the rest keep their
    // order.
    EXPECT_EQ(person.Text(kKey), "124f");
    EXPECT_EQ(mfc::Desktop::Current().Beeps().size(), 2u);
    // A paste does not pass the character filter.
    person.Paste(kKey, "XY");
    EXPECT_EQ(person.Text(kKey), "124fXY");
}

TEST_F(DialogTest, DisabledAndHiddenControlsIgnoreThePerson) {
    NetworkDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    mfc::Person person(dialog);
    dialog.GetDlgItem(kName)->EnableWindow(FALSE);
    dialog.GetDlgItem(kCheck)->ShowWindow(SW_HIDE);
    // The person's actions report whether the control took them, and a refused one must leave the
    // contents as they were.
    EXPECT_FALSE(person.Type(kName, "x"));
    EXPECT_FALSE(person.Click(kCheck));
    EXPECT_EQ(person.Text(kName), "home");
    EXPECT_EQ(person.Checked(kCheck), BST_CHECKED);
    // The combo box is usable, but its two items have the indexes 0 and 1, so there is no item 5
    // to choose.
    EXPECT_FALSE(person.Select(kMode, 5));
}

TEST_F(DialogTest, ModalDialogRunsTheNextScriptAndReturnsItsResult) {
    NetworkDialog dialog;
    // The script has to be queued before DoModal, which does not return until the dialog has ended
    // and runs the script in the meantime.
    mfc::Desktop::Current().ExpectModal([](CWnd& window) {
        mfc::Person person(window);
        person.Retype(kChannel, "3");
        person.Click(IDOK);
        // After OK the dialog takes nothing more.
        EXPECT_FALSE(person.Retype(kChannel, "4"));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.channel, 3u);
    // The window is gone once DoModal returns, but the object and its exchanged fields remain
    // readable.
    EXPECT_EQ(dialog.m_hWnd, nullptr);

    // OK with a refused field keeps the dialog; the person then cancels.
    NetworkDialog refused;
    mfc::Desktop::Current().ExpectModal([](CWnd& window) {
        mfc::Person person(window);
        person.Retype(kChannel, "x");
        person.Click(IDOK);
        // That this click is accepted shows the dialog is still open after the refused OK.
        EXPECT_TRUE(person.Click(IDCANCEL));
    });
    EXPECT_EQ(refused.DoModal(), IDCANCEL);
    // Neither the refused OK nor Cancel stores anything, so the starting value stays.
    EXPECT_EQ(refused.channel, 11u);

    // Nobody to answer: the dialog is closed unread.
    NetworkDialog unattended;
    // Each queued script served one DoModal, so none is left for this dialog.
    EXPECT_EQ(unattended.DoModal(), IDCANCEL);

    CDialog missing(999);
    // No template has the number 999. The result -1 keeps a dialog that could not be opened apart
    // from one that was cancelled.
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_FALSE(missing.Create(999));
}

TEST_F(DialogTest, DestroyingTheObjectTakesTheWindowAway) {
    std::uint32_t handle = 0;
    {
        NetworkDialog dialog;
        ASSERT_TRUE(dialog.Create(kDialog));
        // The number is copied out because m_hWnd belongs to the dialog and cannot be read after
        // the scope ends.
        handle = dialog.m_hWnd->handle;
        EXPECT_NE(mfc::Desktop::Current().FromHandle(handle), nullptr);
    }
    // A handle whose window is gone is looked up as null, which lets a caller holding an old
    // number find out.
    EXPECT_EQ(mfc::Desktop::Current().FromHandle(handle), nullptr);
    EXPECT_TRUE(mfc::Desktop::Current().TopLevelWindows().empty());
}

}  // namespace
