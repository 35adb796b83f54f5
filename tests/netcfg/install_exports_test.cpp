// The installation exports against the network setup library: the component texts they pass,
// the bindings review, and the statuses for a wrong system, a missing text and a missing or
// incomplete library.
#include "NetCfg/install_exports.h"

#include <gtest/gtest.h>

#include "NetCfg/registry_helpers.h"
#include "NetCfg/tray_control.h"
#include "platform/machine/machine.h"
#include "platform/win32/netsetup.h"

namespace {

class InstallExportsTest : public ::testing::Test {
  protected:
    void SetUp() override { netsetup::Install(system); }
    std::vector<std::string> Functions() const {
        std::vector<std::string> names;
        for (const netsetup::Call& call : netsetup::Library().calls) names.push_back(call.function);
        return names;
    }

    vm::Machine machine;
    win32::System system{machine, win32::Platform::Win2000};
    const int window = 0;
    const void* parent = &window;
};

TEST_F(InstallExportsTest, InstallSplitsTheTextAtItsLastSpaceAndReviewsTheBindings) {
    EXPECT_EQ(InstallAndBindAdapter(parent, 0, "PCMCIA\\VELOR-WLAN velor airpci", 0), 0u);
    const auto& calls = netsetup::Library().calls;
    ASSERT_EQ(Functions(),
              (std::vector<std::string>{"NetSetupComponentInstall", "NetSetupReviewBindings"}));
    EXPECT_EQ(calls[0].parent, parent);
    EXPECT_EQ(calls[0].texts,
              (std::vector<std::string>{"airpci", "PCMCIA\\VELOR-WLAN velor", "", ""}));
    EXPECT_EQ(calls[0].flags, 3u);
    EXPECT_EQ(calls[1].parent, parent);
    EXPECT_EQ(calls[1].flags, 0u);

    // Installed already: the library leaves its out value alone, so there is nothing to review.
    netsetup::Library().calls.clear();
    EXPECT_EQ(InstallAndBindAdapter(parent, 0, "airpci", 0), 0u);
    ASSERT_EQ(Functions(), (std::vector<std::string>{"NetSetupComponentInstall"}));
    EXPECT_EQ(netsetup::Library().calls[0].texts, (std::vector<std::string>{"airpci", "", "", ""}));

    // Removing reviews the bindings; the library's own failure comes back unchanged.
    netsetup::Library().calls.clear();
    EXPECT_EQ(RemoveAndUnbindAdapter(parent, 0, "airpci", 0), 0u);
    EXPECT_EQ(Functions(),
              (std::vector<std::string>{"NetSetupComponentRemove", "NetSetupReviewBindings"}));
    EXPECT_EQ(netsetup::Library().calls[0].texts, (std::vector<std::string>{"airpci"}));
    EXPECT_EQ(netsetup::Library().calls[0].flags, 3u);
    netsetup::Library().calls.clear();
    EXPECT_EQ(RemoveAndUnbindAdapter(parent, 0, "airpci", 0), 0x80070002u);
    netsetup::Library().nextFailure = 0x8004A020;
    EXPECT_EQ(InstallAndBindAdapter(parent, 0, "airpci", 0), 0x8004A020u);
    EXPECT_EQ(Functions(),
              (std::vector<std::string>{"NetSetupComponentRemove", "NetSetupComponentInstall"}));
    // A failure is the library's answer to one call only, for removing as for installing.
    EXPECT_EQ(InstallAndBindAdapter(parent, 0, "airpci", 0), 0u);
    netsetup::Library().calls.clear();
    netsetup::Library().nextFailure = 0x8004A021;
    EXPECT_EQ(RemoveAndUnbindAdapter(parent, 0, "airpci", 0), 0x8004A021u);
    EXPECT_EQ(RemoveAndUnbindAdapter(parent, 0, "airpci", 0), 0u);
    EXPECT_EQ(Functions(),
              (std::vector<std::string>{"NetSetupComponentRemove", "NetSetupComponentRemove",
                                        "NetSetupReviewBindings"}));
    EXPECT_EQ(netsetup::NetSetupReviewBindings(parent, 0), 0u);
    // A failing call's out value asks for a review even so; a call without one is answered too.
    DWORD outcome = 7;
    for (DWORD* out : {&outcome, static_cast<DWORD*>(nullptr)}) {
        netsetup::Library().nextFailure = 5;
        EXPECT_EQ(netsetup::NetSetupComponentInstall(parent, u"a", u"", u"", u"", 0, out), 5u);
        EXPECT_EQ(outcome, out != nullptr ? netsetup::kReviewBindings : 7u);
        outcome = 7;
        netsetup::Library().nextFailure = 6;
        EXPECT_EQ(netsetup::NetSetupComponentRemove(parent, u"a", 0, out), 6u);
        EXPECT_EQ(outcome, out != nullptr ? netsetup::kReviewBindings : 7u);
        outcome = 7;
    }
}

TEST_F(InstallExportsTest, StatusesOfTheirOwn) {
    using Export = DWORD (*)(const void*, DWORD, const char*, DWORD);
    for (Export call : {&InstallAndBindAdapter, &RemoveAndUnbindAdapter}) {
        netsetup::Install(system);
        EXPECT_EQ(call(parent, 0, nullptr, 0), netcfg::kMissingText);
        EXPECT_EQ(call(parent, 0, "", 0), netcfg::kMissingText);
        system.SetPlatform(win32::Platform::Win9x);
        EXPECT_EQ(call(parent, 0, "airpci", 0), netcfg::kWrongSystem);
        system.SetPlatform(win32::Platform::Nt4);
        netsetup::Install(system, {"NetSetupComponentInstall", "NetSetupComponentRemove"});
        EXPECT_EQ(call(parent, 0, "airpci", 0), netcfg::kSetupLibraryLacks);
        netsetup::Install(system, {"NetSetupReviewBindings"});
        EXPECT_EQ(call(parent, 0, "airpci", 0), netcfg::kSetupLibraryLacks);
        EXPECT_TRUE(netsetup::Library().calls.empty());
        system.SetPlatform(win32::Platform::Win2000);
    }
    // A library with the install and review functions only: installing works, removing lacks.
    netsetup::Install(system, {"NetSetupComponentInstall", "NetSetupReviewBindings"});
    EXPECT_EQ(InstallAndBindAdapter(parent, 0, "airpci", 0), 0u);
    EXPECT_EQ(RemoveAndUnbindAdapter(parent, 0, "airpci", 0), netcfg::kSetupLibraryLacks);
    win32::System bare{machine, win32::Platform::Win2000};
    EXPECT_EQ(InstallAndBindAdapter(parent, 0, "airpci", 0), netcfg::kNoSetupLibrary);
    EXPECT_EQ(RemoveAndUnbindAdapter(parent, 0, "airpci", 0), netcfg::kNoSetupLibrary);
}

TEST_F(InstallExportsTest, AnOverlongTextIsCutToTheWideBuffer) {
    const std::string word(300, 'c');
    EXPECT_EQ(InstallAndBindAdapter(parent, 0, ("inf " + word).c_str(), 0), 0u);
    EXPECT_EQ(netsetup::Library().calls[0].texts[0], word.substr(0, 259));
    EXPECT_EQ(RemoveAndUnbindAdapter(parent, 0, word.c_str(), 0), 0u);  // the same cut name
    ASSERT_EQ(netsetup::Library().calls.size(), 4u);
    EXPECT_EQ(netsetup::Library().calls[2].texts[0], word.substr(0, 259));
}

TEST_F(InstallExportsTest, TheTrayProgramsStartUpEntryStaysWhenItCannotStart) {
    // "AIRTRAY.EXE" is not installed on this system: the start fails, the entry is written.
    netcfg::StartTrayProgram();
    std::string entry;
    EXPECT_TRUE(netcfg::ReadText(HKEY_LOCAL_MACHINE, netcfg::kRunKey, "AIRTRAY.EXE", entry));
    EXPECT_EQ(entry, "AIRTRAY.EXE START");
    EXPECT_TRUE(system.started().empty());
    netcfg::StopTrayProgram();
    EXPECT_FALSE(netcfg::ReadText(HKEY_LOCAL_MACHINE, netcfg::kRunKey, "AIRTRAY.EXE", entry));
    // Installed, it is started hidden with its keyword.
    system.InstallProgram("AIRTRAY.EXE");
    netcfg::StartTrayProgram();
    netcfg::StopTrayProgram();
    ASSERT_EQ(system.started().size(), 2u);
    EXPECT_EQ(system.started()[0].command_line, "AIRTRAY.EXE START");
    EXPECT_EQ(system.started()[1].command_line, "AIRTRAY.EXE STOP");
    EXPECT_EQ(system.OpenHandles(), 0u);
}

}  // namespace
