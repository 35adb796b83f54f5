// The applet's entries: the control panel messages, Configure with its keywords, adapter
// selection on each system, the single sheet and the tray program's start-up entry.
#include "NetCfg/applet.h"

#include <cstring>

#include "NetCfg/about_page.h"
#include "NetCfg/config_sheet.h"
#include "NetCfg/tray_control.h"
#include "platform/airhint/airhint.h"
#include "tests/fixtures/panel_bench.h"

namespace {

using namespace airtext;
using netcfg::Application;

// Drives the applet through CPlApplet, Configure and the process-wide Application object, on a
// simulated desktop, registry and driver host. A test first registers an adapter and queues a
// script for the modal sheet it expects, since the applet's call returns only once that sheet has
// closed. Results are then read from the returned status, the registry, the started programs and
// the message boxes. Application outlives each test, so set-up loads it and tear-down unloads it,
// and a test that swaps the resource handle has to put it back.
class AppletTest : public PanelBench {
  protected:
    void SetUp() override {
        PanelBench::SetUp();
        AfxSetResourceHandle(nullptr);  // the applet loads the library itself
        system.InstallProgram("AIRTRAY.EXE");
        // Load alone does not bring in the context help. The library only has to be installed here
        // so that CPL_INIT or SetHelpFile can find it later.
        system.InstallLibrary(
            airhint::kFileName,
            {{"CSHInitialize", reinterpret_cast<FARPROC>(&airhint::CSHInitialize)}});
        Application::Instance().Load();
    }
    // Undoes set-up in reverse: the application goes first, then the help library's state, and the
    // bench they both ran on last. One test has already unloaded the application by this point, so
    // Unload must accept being called again.
    void TearDown() override {
        Application::Instance().Unload();
        airhint::Unload();
        PanelBench::TearDown();
    }
    struct Outcome {
        BOOL value;
        std::string result;
    };
    // The arguments go in without a leading program name: index 0 is the adapter filter, index 1
    // the instance name and index 2 the keyword. An empty list passes a count of 0.
    Outcome Run(std::vector<const char*> arguments) {
        const char* result = nullptr;
        const BOOL value = Configure(static_cast<int>(arguments.size()), arguments.data(), &result);
        return {value, result != nullptr ? result : "<none>"};
    }
    // Scripts the next sheet: records the page shown first, then presses `button`.
    void ExpectSheet(std::string& shownPage, int button = IDOK) {
        // The script runs later, inside the applet's call, and writes through a reference, so the
        // caller's string must still exist then. A button other than IDOK or IDCANCEL presses
        // nothing.
        desktop.ExpectModal([&shownPage, button](CWnd& window) {
            auto& sheet = static_cast<CPropertySheet&>(window);
            // The page is recorded as its template id in text, so a test can start the string at
            // "none" and see afterwards whether a sheet opened at all.
            shownPage = std::to_string(sheet.GetActivePage()->GetTemplateId());
            mfc::Person person(sheet);
            if (button == IDOK) person.PressOk();
            if (button == IDCANCEL) person.PressCancel();
        });
    }
    std::vector<std::string> Started() const {
        std::vector<std::string> lines;
        for (const auto& p : system.started()) lines.push_back(p.command_line);
        return lines;
    }
};

TEST_F(AppletTest, ControlPanelMessages) {
    EXPECT_EQ(CPlApplet(nullptr, CPL_INIT, 0, 0), 1);
    EXPECT_EQ(Application::Instance().HelpFile(), "AIRPANEL.hlp");
    EXPECT_TRUE(Application::Instance().HasContextHelp());
    EXPECT_EQ(airhint::InitialisedHelpFile(), "AIRPANEL.hlp");
    EXPECT_EQ(CPlApplet(nullptr, CPL_GETCOUNT, 0, 0), 1);
    CPLINFO info{};
    EXPECT_EQ(CPlApplet(nullptr, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.idIcon, 128);
    EXPECT_EQ(info.idName, 16389);
    EXPECT_EQ(info.idInfo, 16390);
    EXPECT_EQ(info.lData, 0);
    NEWCPLINFOA extended;
    // Filling the structure with 0x55 first means a field that reads 0 or empty below was really
    // written by the applet, not left over from initialisation.
    std::memset(&extended, 0x55, sizeof extended);
    EXPECT_EQ(CPlApplet(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&extended)), 0);
    // 244 is five 4-byte fields, 20 bytes, plus the three texts of 32, 64 and 128 bytes.
    EXPECT_EQ(extended.dwSize, 244u);
    EXPECT_EQ(extended.dwFlags, 0u);
    EXPECT_EQ(extended.dwHelpContext, 0u);
    EXPECT_EQ(extended.lData, 128);
    EXPECT_EQ(extended.hIcon, 128u);
    // The name field holds 32 characters and the info field 64, so the longest texts that fit with
    // their terminator are 31 and 63.
    EXPECT_EQ(std::string(extended.szName), MakerCaption(IDS_APPLET_NAME).substr(0, 31));
    EXPECT_EQ(std::string(extended.szInfo), AfxLoadString(IDS_APPLET_INFO).substr(0, 63));
    EXPECT_EQ(std::string(extended.szHelpFile), "");
    EXPECT_EQ(CPlApplet(nullptr, CPL_SELECT, 0, 0), 1);
    // These named messages, and a number that belongs to none of them, all answer 0, unlike
    // CPL_SELECT above, which answers 1.
    for (UINT message : {CPL_STOP, CPL_EXIT, CPL_STARTWPARMS, CPL_SETUP, 77u})
        EXPECT_EQ(CPlApplet(nullptr, message, 0, 0), 0) << message;
    EXPECT_EQ(desktop.PendingModalScripts(), 0u);
}

TEST_F(AppletTest, DoubleClickRunsTheSheetOnTheAdapterItFinds) {
    InstallAdapter();
    std::string shown;
    ExpectSheet(shown);
    EXPECT_EQ(CPlApplet(nullptr, CPL_DBLCLK, 0, 0), 0);
    EXPECT_EQ(shown, "267");
    EXPECT_EQ(Application::Instance().Adapter().adapterKey, kAdapterKey);
    EXPECT_EQ(Application::Instance().Adapter().description, std::string("[0001] ") + kDescription);
    // OK saved the profile once more.
    EXPECT_EQ(Text(kAdapterKey, "SSID"), "ANY");
}

TEST_F(AppletTest, ConfigureArgumentsAndKeywords) {
    InstallAdapter();
    // Three arguments are the limit. No sheet is scripted here, so the call has to fail before it
    // opens one.
    EXPECT_EQ(Run({"a", "b", "c", "d"}).result, "STATUS_FAILED");
    EXPECT_FALSE(Run({"a", "b", "c", "d"}).value);
    EXPECT_FALSE(Run({}).value);

    std::string shown;
    ExpectSheet(shown);
    const Outcome first = Run({"Wireless"});
    EXPECT_TRUE(first.value);
    EXPECT_EQ(first.result, "STATUS_SUCCESSFUL");
    EXPECT_EQ(shown, "267");
    // The keyword chooses the page shown first; any other leaves the link page.
    const struct {
        const char* keyword;
        const char* page;
    } starts[] = {
        {"wep", "265"}, {"About", "266"}, {"STATUS", "267"}, {"test", "280"}, {"other", "267"}};
    for (const auto& start : starts) {
        ExpectSheet(shown);
        // Empty filter and instance name put no condition on the adapter, so only the keyword in
        // the third place differs between these runs. The mixed case in the table shows that case
        // does not matter.
        EXPECT_EQ(Run({"", "", start.keyword}).result, "STATUS_SUCCESSFUL");
        EXPECT_EQ(shown, start.page) << start.keyword;
    }
    // Cancelling changes only the status text; the page is still chosen by the keyword, here 264.
    ExpectSheet(shown, IDCANCEL);
    EXPECT_EQ(Run({"", "", "CONFIGURE"}).result, "STATUS_USERCANCEL");
    EXPECT_EQ(shown, "264");
}

TEST_F(AppletTest, InstallStartsTheTrayProgramAndUndoesItWhenCancelled) {
    InstallAdapter();
    // With this value set, install runs without a sheet, which is why no script is queued before
    // the call.
    WriteNumber(kAdapterKey, "SilentInstall", 1);
    EXPECT_EQ(Run({"", "", "install"}).result, "STATUS_SUCCESSFUL");
    EXPECT_EQ(Started(), (std::vector<std::string>{"AIRTRAY.EXE START"}));
    // The start-up entry is named after the program and holds the whole command line, so the tray
    // program starts with the system just as it was started here.
    EXPECT_EQ(Text(netcfg::kRunKey, "AIRTRAY.EXE"), "AIRTRAY.EXE START");
    EXPECT_EQ(desktop.PendingModalScripts(), 0u);

    // Without "SilentInstall" the sheet shows.
    HKEY key = netcfg::CreateKeyPath(HKEY_LOCAL_MACHINE, kAdapterKey);
    RegDeleteValueA(key, "SilentInstall");
    RegCloseKey(key);
    std::string shown;
    // Install starts the tray program before the sheet is answered, so cancelling has to stop it
    // and take the start-up entry out again.
    ExpectSheet(shown, IDCANCEL);
    EXPECT_EQ(Run({"", "", "INSTALL"}).result, "STATUS_USERCANCEL");
    EXPECT_EQ(Started().back(), "AIRTRAY.EXE STOP");
    EXPECT_EQ(Text(netcfg::kRunKey, "AIRTRAY.EXE"), "<missing>");

    const Outcome removed = Run({"", "", "Remove"});
    EXPECT_TRUE(removed.value);
    EXPECT_EQ(Started().back(), "AIRTRAY.EXE STOP");
    // The four are START from the silent install, START and STOP from the cancelled one, and STOP
    // from the removal.
    EXPECT_EQ(Started().size(), 4u);
}

TEST_F(AppletTest, AdapterSelectionOnEverySystem) {
    for (win32::Platform platform :
         {win32::Platform::Win2000, win32::Platform::Nt4, win32::Platform::Win9x}) {
        system.SetPlatform(platform);
        // Emptying the registry keeps the adapter registered for the previous system from being
        // found in this round.
        machine.registry().Root() = {};
        desktop.ClearMessageBoxes();
        InstallAdapter(false);
        EXPECT_FALSE(Application::Instance().SelectAdapter("", ""));
        // Registered but not running: airgate does not know it.
        ASSERT_EQ(MessageTexts(), (std::vector<std::string>{AfxLoadString(IDS_ADAPTER_UNKNOWN)}))
            << win32::PlatformName(platform);
        desktop.ClearMessageBoxes();
        // A filter that fits no registered adapter gives a different message from an adapter that
        // is registered but not running.
        EXPECT_FALSE(Application::Instance().SelectAdapter("USB", ""));
        EXPECT_EQ(MessageTexts(), (std::vector<std::string>{AfxLoadString(IDS_NO_ADAPTER)}));
    }
}

TEST_F(AppletTest, AFilterOrAnInstanceNameChoosesTheAdapterAirgateIsAskedFor) {
    // NT 4 names an adapter by its service; the first two cards run, the third does not.
    system.SetPlatform(win32::Platform::Nt4);
    // The second card needs a device of its own at port 0x340 and interrupt 11. The resource list
    // given to its driver below must name the same numbers.
    testdev::Device secondDevice{machine.bus(), 0x340, 11};
    const char* titles[] = {"Alpha Wireless PC Card", "Beta Wireless PC Card", "Gamma PC Card"};
    for (int i = 0; i < 3; ++i) {
        win32::InstalledAdapter card;
        card.instance = std::to_string(i);
        card.description = titles[i];
        card.service = "airpci" + std::to_string(i + 1);
        const win32::InstalledKeys keys =
            win32::InstallAdapter(machine.registry(), system.platform(), card);
        // The third card stops here: it is in the registry, but no driver is initialised for it.
        if (i == 2) break;
        ndis::AdapterConfig config = Config();
        if (i == 1) {
            config.name = "test#2";
            config.resources.list = {{vm::ResourceDescriptor::kPort, 0x340, 64, 0, 0, false},
                                     {vm::ResourceDescriptor::kInterrupt, 0, 0, 11, 11, false}};
        }
        // The running driver takes its key and names from the registration just made, which ties
        // the two together when airgate is asked for the adapter.
        config.registry_key = keys.parameters_key;
        config.device_name = keys.device_name;
        config.adapter_name = keys.adapter_name;
        ASSERT_EQ(host.Initialize(host.CreateAdapter(config)), NDIS_STATUS_SUCCESS);
    }
    const struct {
        std::vector<const char*> arguments;
        // "Wireless" fits the first two titles and the first registered one wins, airpci1. "Beta"
        // fits only the second, and an instance name picks its card directly.
        const char* instance;  // chosen, or null when airgate does not know the adapter
    } cases[] = {
        {{"Beta"}, "airpci2"},
        {{"Wireless"}, "airpci1"},
        {{"", "airpci2"}, "airpci2"},
        {{"", "airpci3"}, nullptr},
    };
    for (const auto& c : cases) {
        desktop.ClearMessageBoxes();
        std::string shown = "none";
        ExpectSheet(shown);
        // The status is successful even for the adapter airgate does not know; only the message
        // box and the sheet that never opens tell the cases apart.
        EXPECT_EQ(Run(c.arguments).result, "STATUS_SUCCESSFUL");
        if (c.instance == nullptr) {
            EXPECT_EQ(shown, "none");
            EXPECT_EQ(MessageTexts(),
                      (std::vector<std::string>{AfxLoadString(IDS_ADAPTER_UNKNOWN)}));
            // The queued script was not used and still refers to the local `shown`, so it must not
            // run after this pass.
            desktop.ExpectModal(nullptr);
            continue;
        }
        EXPECT_EQ(shown, "267") << c.instance;
        EXPECT_EQ(Application::Instance().InstanceName(), c.instance);
        EXPECT_EQ(
            Application::Instance().Adapter().adapterKey,
            std::string("System\\CurrentControlSet\\Services\\") + c.instance + "\\Parameters");
    }
}

TEST_F(AppletTest, AdapterTextsAreKeptToTheirBuffers) {
    // Registered only: the description is the applet's own, cut to its buffer.
    win32::InstalledAdapter card;
    card.instance = "0001";
    card.description = std::string(300, 'w');
    win32::InstallAdapter(machine.registry(), system.platform(), card);
    EXPECT_FALSE(Application::Instance().SelectAdapter("", ""));
    // The prefix "[0001] " takes 7 characters, so of the 300 letters 252 remain in the 259 kept.
    EXPECT_EQ(Application::Instance().Adapter().description,
              ("[0001] " + card.description).substr(0, 259));
    // Running, with a description one character beyond what the applet's buffer takes:
    // airgate cannot hand it over.
    machine.registry().Root() = {};
    // 253 letters and the 7-character prefix make 260, one more than the 259 that fit.
    card.description = std::string(253, 'w');
    const win32::InstalledKeys keys =
        win32::InstallAdapter(machine.registry(), system.platform(), card);
    ndis::AdapterConfig config = Config();
    config.registry_key = keys.parameters_key;
    config.device_name = keys.device_name;
    config.adapter_name = keys.adapter_name;
    ASSERT_EQ(host.Initialize(host.CreateAdapter(config)), NDIS_STATUS_SUCCESS);
    desktop.ClearMessageBoxes();
    EXPECT_FALSE(Application::Instance().SelectAdapter("", ""));
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{AfxLoadString(IDS_ADAPTER_UNKNOWN)}));
    // One letter less gives 252 + 7 = 259, which just fits. The driver started above keeps
    // running; only the registration is written anew.
    card.description.pop_back();
    machine.registry().Root() = {};
    win32::InstallAdapter(machine.registry(), system.platform(), card);
    EXPECT_TRUE(Application::Instance().SelectAdapter("", ""));
}

TEST_F(AppletTest, ASecondSheetBringsTheFirstToTheFront) {
    InstallAdapter();
    ASSERT_TRUE(Application::Instance().SelectAdapter("", ""));
    CConfigProperites first(Application::Instance().Adapter(),
                            Application::Instance().PopupMessage());
    // The lock marks this sheet as the one already open. Configure runs into it below and raises
    // this window instead of showing a second sheet.
    ASSERT_TRUE(first.TakeLock());
    first.AddPages("");
    ASSERT_TRUE(first.Create());
    // Clearing the foreground first means that finding this sheet there afterwards can only be the
    // work of the Configure call.
    desktop.SetForeground(nullptr);
    std::string shown = "none";
    ExpectSheet(shown);
    EXPECT_EQ(Run({""}).result, "STATUS_SUCCESSFUL");
    EXPECT_EQ(shown, "none");
    EXPECT_EQ(desktop.Foreground(), first.m_hWnd);
    desktop.ExpectModal(nullptr);
}

TEST_F(AppletTest, TheSystemMenuShowsTheAboutBox) {
    InstallAdapter();
    ASSERT_TRUE(Application::Instance().SelectAdapter("", ""));
    CConfigProperites sheet(Application::Instance().Adapter(), 0);
    sheet.AddPages("");
    ASSERT_TRUE(sheet.Create());
    std::string title;
    std::string product;
    std::string version;
    std::string notice;
    std::string maker;
    // The box is modal and exists only while the command below runs, so its texts are copied out
    // here and compared after it has closed.
    desktop.ExpectModal([&](CWnd& box) {
        title = box.GetWindowText();
        product = box.GetDlgItemText(IDC_ABOUT_BOX_TITLE);
        version = box.GetDlgItemText(IDC_ABOUT_BOX_VERSION);
        notice = box.GetDlgItemText(IDC_ABOUT_BOX_NOTICE);
        maker = box.GetDlgItemText(IDC_ABOUT_BOX_MAKER);
    });
    mfc::Person person(sheet);
    ASSERT_TRUE(person.ChooseSystemCommand(IDM_ABOUT_PANEL));
    EXPECT_EQ(title, "About Tessavo Wireless Settings");
    EXPECT_EQ(product, "Tessavo Control Panel Applet");
    EXPECT_EQ(version, "8.00.02.0");
    // The notice and maker lines, as the about page shows them.
    EXPECT_EQ(notice, kNoticeLine);
    EXPECT_EQ(maker, kMakerLine);
}

// The resource library with the about page's fixed texts left empty, as a library of other texts
// may have them: the page sets them itself.
class BlankAboutTexts : public ResourceModule {
  public:
    // Works on a copy of the template, so the library's own dialog keeps its texts for other
    // tests. The library must contain IDD_ABOUT, as the result is dereferenced unchecked.
    BlankAboutTexts() : page_(*airtext::Module().FindDialog(IDD_ABOUT)) {
        for (ControlTemplate& control : page_.controls) {
            // Controls with IDC_STATIC share that one id, so a page cannot address them singly to
            // set their text; they keep what the template gives them.
            if (control.id != IDC_STATIC) control.text.clear();
        }
    }
    const DialogTemplate* FindDialog(int id) const override {
        // Only the about page is replaced; other dialogs come from the real library. The pointer
        // leads into this object, which must outlive its use.
        return id == IDD_ABOUT ? &page_ : airtext::Module().FindDialog(id);
    }
    std::optional<std::string> FindString(UINT id) const override {
        return airtext::Module().FindString(id);
    }
    const IconResource* FindIcon(int id) const override { return airtext::Module().FindIcon(id); }
    const MenuResource* FindMenu(int id) const override { return airtext::Module().FindMenu(id); }

  private:
    DialogTemplate page_;
};

TEST_F(AppletTest, TheAboutPageSetsItsFixedTexts) {
    InstallAdapter();
    BlankAboutTexts resources;
    AfxSetResourceHandle(&resources);
    CConfigProperites sheet(adapter, 0);
    sheet.AddPages("ABOUT");
    ASSERT_TRUE(sheet.Create());
    mfc::Person person(sheet);
    const std::pair<int, std::string> texts[] = {
        {IDC_APPLET_DATE, kAppletDate}, {IDC_APPLET_VERSION, kAppletVersion},
        {IDC_PRODUCT, "Tessavo"},       {IDC_NOTICE, kNoticeLine},
        {IDC_MAKER, kMakerLine},
    };
    // The template's texts for these ids are blank, so what is read here must have been set by the
    // page's own code.
    for (const auto& [id, text] : texts) EXPECT_EQ(person.Text(id), text) << id;
    // The window goes while the resources it was built from are still installed; only then is the
    // handle to the local object withdrawn.
    sheet.DestroyWindow();
    AfxSetResourceHandle(nullptr);
}

// A help request on a page reaches the help viewer with the page's topic, and only while the
// context-help library is loaded.
TEST_F(AppletTest, HelpGoesToTheViewerOnlyWithTheContextHelpLibrary) {
    InstallAdapter();
    ASSERT_TRUE(Application::Instance().SelectAdapter("", ""));
    // The run without the library has to come first, since nothing in the loop unloads it once
    // SetHelpFile has loaded it.
    for (const bool withLibrary : {false, true}) {
        SCOPED_TRACE(withLibrary);
        if (withLibrary) Application::Instance().SetHelpFile();
        ASSERT_EQ(Application::Instance().HasContextHelp(), withLibrary);
        CConfigProperites sheet(Application::Instance().Adapter(), 0);
        sheet.AddPages("CONFIGURE");
        ASSERT_TRUE(sheet.Create());
        const std::size_t before = desktop.HelpRequests().size();
        // The page answers TRUE in both runs, so the return value does not tell whether the viewer
        // was reached; the count of requests does.
        EXPECT_EQ(sheet.GetActivePage()->SendMessage(WM_HELP), TRUE);
        if (!withLibrary) {
            EXPECT_EQ(desktop.HelpRequests().size(), before);
            continue;
        }
        ASSERT_EQ(desktop.HelpRequests().size(), before + 1);
        const mfc::HelpRecord& help = desktop.HelpRequests().back();
        EXPECT_EQ(help.file, "AIRPANEL.hlp");
        EXPECT_EQ(help.command, HELP_CONTEXT);
        // The topic number is the page's dialog id, so changing the id of a page also changes the
        // help topic it asks for.
        EXPECT_EQ(help.data, static_cast<DWORD_PTR>(IDD_CONFIG));
    }
}

// The panel as a program loads it: a library whose entry point loads and unloads the
// application, whose exports' code is charged with what it opens.
TEST_F(AppletTest, APanelLoadedAndFreedByAProgramLeavesItNothingButItsOwnResources) {
    InstallAdapter();
    // Takes back the load from set-up, so that from here the library's entry point alone loads and
    // unloads the application.
    Application::Instance().Unload();
    system.InstallLibrary(
        "AIRPANEL.CPL", {win32::Exported<&Configure>("Configure")}, [](bool attach) {
            attach ? Application::Instance().Load() : Application::Instance().Unload();
        });
    // The program's resources hold nothing, so the sheet can only be built if the panel installs
    // its own library in their place.
    struct ProgramResources : ResourceModule {
        const DialogTemplate* FindDialog(int) const override { return nullptr; }
        std::optional<std::string> FindString(UINT) const override { return std::nullopt; }
        const IconResource* FindIcon(int) const override { return nullptr; }
        const MenuResource* FindMenu(int) const override { return nullptr; }
    } own;
    AfxSetResourceHandle(&own);
    // The second run shows that freeing the panel leaves a state from which it can be loaded
    // again.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        HMODULE panel = LoadLibraryA("AIRPANEL.CPL");
        ASSERT_NE(panel, nullptr);
        EXPECT_NE(AfxGetResourceHandle(), &own);
        using Entry = BOOL (*)(int, const char* const*, const char**);
        auto configure = reinterpret_cast<Entry>(GetProcAddress(panel, "Configure"));
        ASSERT_NE(configure, nullptr);
        std::string shown;
        ExpectSheet(shown, IDCANCEL);
        const char* arguments[1] = {""};
        const char* result = nullptr;
        // Configure returns TRUE although the sheet was cancelled; the cancellation shows only in
        // the result text.
        EXPECT_TRUE(configure(1, arguments, &result));
        EXPECT_STREQ(result, "STATUS_USERCANCEL");
        // Freed, the panel's help and resource libraries go with it (a leak would fail here),
        // and the program's resources come back.
        EXPECT_TRUE(FreeLibrary(panel));
        EXPECT_FALSE(Application::Instance().HasContextHelp());
        EXPECT_EQ(AfxGetResourceHandle(), &own);
    }
    // `own` is a local object, so the handle must not point to it once the test ends.
    AfxSetResourceHandle(nullptr);
}

}  // namespace
