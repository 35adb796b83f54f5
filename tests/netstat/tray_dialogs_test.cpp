// The tray's small dialogs, opened from the menu: focus on the first field, the name limits, the
// 26-digit hexadecimal key with its refusals, and nothing stored or sent.
#include <gtest/gtest.h>

#include "tests/netstat/tray_bench.h"

namespace {

using namespace airtext;

class TrayDialogsTest : public TrayBench {
  protected:
    // Opens `command`'s dialog from the menu with `person` working it.
    void OpenFromMenu(UINT command, std::function<void(CWnd&)> person) {
        RunTray("AIRTRAY.EXE", [&](CTrayWindow& tray) {
            desktop.ExpectModal(person);
            tray.SendMessage(WM_COMMAND, command);
        });
    }
};

TEST_F(TrayDialogsTest, NetworkDialogsCheckTheKeyAndKeepNothing) {
    InstallAdapter();
    for (UINT command : {ID_TRAY_ADHOC_NETWORK, ID_TRAY_OTHER_NETWORK}) {
        desktop.ClearMessageBoxes();
        bool ended = false;
        OpenFromMenu(command, [&](CWnd& dialog) {
            mfc::Person person(dialog);
            EXPECT_EQ(desktop.Focus(), person.Find(IDC_NETWORK_NAME));
            EXPECT_EQ(person.Text(IDC_NETWORK_NAME), "");
            EXPECT_EQ(person.Text(IDC_KEY1), "");
            person.Type(IDC_NETWORK_NAME, std::string(40, 'n'));
            EXPECT_EQ(person.Text(IDC_NETWORK_NAME), std::string(32, 'n'));

            // 20 digits are too few.
            person.Type(IDC_KEY1, "0123456789abcdef0123");
            person.Click(IDOK);
            ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
            EXPECT_EQ(desktop.MessageBoxes()[0].text,
                      "The key has 20 characters.\nEnter exactly 26 characters.");
            EXPECT_FALSE(dialog.m_hWnd->ended);
            EXPECT_EQ(desktop.Focus(), person.Find(IDC_KEY1));

            // A "G" cannot be typed; 26 characters at most.
            const std::size_t beeps = desktop.Beeps().size();
            person.Retype(IDC_KEY1, "0123456789ABCDEF0123456G789");
            EXPECT_EQ(person.Text(IDC_KEY1), "0123456789ABCDEF0123456789");
            EXPECT_GT(desktop.Beeps().size(), beeps);

            // Pasted text passes no filter: the check at OK refuses it.
            person.Retype(IDC_KEY1, "");
            person.Paste(IDC_KEY1, "0123456789ABCDEF012345678Z");
            person.Click(IDOK);
            ASSERT_EQ(desktop.MessageBoxes().size(), 2u);
            EXPECT_EQ(desktop.MessageBoxes()[1].text,
                      "The key holds characters that are not hexadecimal digits.\nUse only 0 to "
                      "9 and A to F.");
            EXPECT_FALSE(dialog.m_hWnd->ended);

            person.Retype(IDC_KEY1, "0123456789abcdef0123456789");
            person.Click(IDOK);
            ended = dialog.m_hWnd->ended;
        });
        EXPECT_TRUE(ended);
        // An empty key is accepted as it is.
        OpenFromMenu(command, [&](CWnd& dialog) {
            mfc::Person person(dialog);
            person.Click(IDOK);
            EXPECT_TRUE(dialog.m_hWnd->ended);
        });
    }
    // Nothing typed reached the driver or the registry.
    EXPECT_EQ(Sent(0xFF03000E), 0);
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "<missing>");
}

TEST_F(TrayDialogsTest, ProfileDialogsTakeANameOfAtMost32Characters) {
    InstallAdapter();
    for (UINT command : {ID_TRAY_ADD_PROFILE, ID_TRAY_RENAME_PROFILE, ID_TRAY_DELETE_PROFILE}) {
        bool ended = false;
        OpenFromMenu(command, [&](CWnd& dialog) {
            mfc::Person person(dialog);
            EXPECT_EQ(desktop.Focus(), person.Find(IDC_PROFILE_NAME));
            person.Type(IDC_PROFILE_NAME, std::string(33, 'p'));
            EXPECT_EQ(person.Text(IDC_PROFILE_NAME), std::string(32, 'p'));
            person.Click(IDOK);
            ended = dialog.m_hWnd->ended;
        });
        EXPECT_TRUE(ended) << command;
    }
    std::string first = "<missing>";
    netcfg::ReadText(HKEY_LOCAL_MACHINE, "Software\\Tessavo\\Profiles", "0", first);
    EXPECT_EQ(first, "<missing>");
}

}  // namespace
