/*
 * Runs the control panel applet and the tray program on the lab machine, with a scripted person at
 * a simulated desktop, and moves the registry to and from .reg files. RunWithPerson puts
 * libraries, hooks and the tray program in place before the session starts, lets the person work
 * through the steps, and ends the session before it unloads the applet and the help library. Its
 * hooks turn tray, menu and message box activity into timeline lines, and pictures when asked.
 */
#include "lab/lab_applets.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "NetCfg/applet.h"
#include "NetStat/tray_program.h"
#include "lab/person_script.h"
#include "lab/screenshots.h"
#include "platform/airhint/airhint.h"
#include "platform/airtext/airtext.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/desktop.h"
#include "platform/win32/reg_file.h"

namespace lab {

namespace {

// What each tray icon shows, as the person reads it.
const char* IconLevel(int id) {
    switch (id) {
        case airtext::IDI_APPLICATION_ICON:
            return "application";
        case airtext::IDI_TRAY_UNPROTECTED:
            return "no protected traffic yet";
        case airtext::IDI_TRAY_UNPROTECTED_PRESSED:
            return "no protected traffic yet, pressed";
        case airtext::IDI_TRAY_STRONG:
            return "strong";
        case airtext::IDI_TRAY_MEDIUM:
            return "medium";
        case airtext::IDI_TRAY_WEAK:
            return "weak";
        case airtext::IDI_TRAY_RADIO_OFF:
            return "radio off";
        case airtext::IDI_TRAY_STRONG_PRESSED:
            return "strong, pressed";
        case airtext::IDI_TRAY_MEDIUM_PRESSED:
            return "medium, pressed";
        case airtext::IDI_TRAY_WEAK_PRESSED:
            return "weak, pressed";
        case airtext::IDI_TRAY_RADIO_OFF_PRESSED:
            return "radio off, pressed";
        default:
            return "unknown";
    }
}

// Removal is answered before the picture is looked up. An icon without a known resource is shown
// with id 0, and a message other than add or delete reads as plain "icon".
std::string IconEvent(const mfc::NotificationArea& tray, const mfc::NotificationArea::Icon& icon,
                      DWORD message) {
    if (message == NIM_DELETE) return "icon removed";
    const IconResource* picture = tray.Resource(icon.icon);
    const int id = picture != nullptr ? picture->id : 0;
    return std::string(message == NIM_ADD ? "icon added" : "icon") + " \"" + IconLevel(id) +
           "\" (" + std::to_string(id) + "), tooltip \"" + icon.tip + "\"";
}

// The text of the menu item with command `id` (not 0, which separators and popups have), in the
// menu or its popups; empty when none has it.
std::string MenuText(const std::vector<MenuItemResource>& items, UINT id) {
    // The search is depth first and the first match wins. An empty result from a popup means "not
    // there", so the loop moves on to the next item.
    for (const MenuItemResource& item : items) {
        if (item.id == id) return item.text;
        const std::string inner = MenuText(item.popup, id);
        if (!inner.empty()) return inner;
    }
    return {};
}

std::string MenuEvent(const mfc::ShownMenu& menu) {
    // This has to come before the lookup: separators and popups carry id 0, so MenuText would
    // match one of them for a dismissed menu.
    if (menu.choice == 0) return "menu shown; dismissed";
    return "menu shown; chosen: \"" + ReadableCaption(MenuText(menu.items, menu.choice)) +
           "\" (command " + std::to_string(menu.choice) + ")";
}

}  // namespace

bool LoadRegistryFile(Session& session, const std::string& path, std::string& error) {
    // Binary mode hands the file's bytes to the parser unchanged, with no translation of line
    // ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!win32::LoadRegText(session.machine().registry(), text.str(), &error)) {
        error = path + ": " + error;
        return false;
    }
    session.machine().timeline().Add("lab", "registry loaded from " + path);
    return true;
}

bool SaveRegistryFile(Session& session, const std::string& path, std::string& error) {
    std::ofstream out(path, std::ios::binary);
    out << win32::SaveRegText(session.machine().registry(), "HKLM");
    // One check covers both failures: if the file could not be opened, the output above is dropped
    // and the stream stays in its failed state.
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The exports are stored as untyped FARPROC pointers, as GetProcAddress returns them, so a caller
// must cast each back to its true signature.
void InstallApplets(win32::System& system) {
    system.InstallLibrary(
        airtext::kFileName,
        {{airtext::kResourcesExport, reinterpret_cast<FARPROC>(&airtext::AirTextResources)}});
    system.InstallLibrary(airhint::kFileName,
                          {{"CSHInitialize", reinterpret_cast<FARPROC>(&airhint::CSHInitialize)}});
    system.InstallLibrary("AIRPANEL.CPL", {{"CPlApplet", reinterpret_cast<FARPROC>(&CPlApplet)},
                                           {"Configure", reinterpret_cast<FARPROC>(&Configure)}});
}

bool RunWithPerson(Session& session, const std::string& screenshots, std::string& error) {
    mfc::Desktop desktop(session.machine().scheduler());
    std::unique_ptr<Screenshots> shots;
    // The folder is made first, so a failure returns before anything is installed or started.
    // Without a path, shots stays null, which the hooks test for.
    if (!screenshots.empty()) {
        shots = std::make_unique<Screenshots>(screenshots, desktop);
        if (!shots->ok()) {
            error = shots->error();
            return false;
        }
    }
    InstallApplets(session.system());
    netcfg::Application::Instance().Load();
    vm::Timeline& timeline = session.machine().timeline();
    // This hook and the next two capture locals by reference, so they are valid only while this
    // function runs.
    desktop.Tray().SetChangeHook([&](const mfc::NotificationArea::Icon& icon, DWORD message) {
        timeline.Add("tray", IconEvent(desktop.Tray(), icon, message));
        if (shots) shots->Shoot("icon");
    });
    desktop.SetMenuHook([&](const mfc::ShownMenu& menu) {
        timeline.Add("tray", MenuEvent(menu));
        if (shots) shots->ShootMenu(menu);
    });
    desktop.SetMessageBoxHook([&](const mfc::MessageBoxRecord& box) {
        timeline.Add("desktop", "message box \"" + box.text + "\"");
    });
    PersonScript person(desktop, timeline, session.steps(), session.length(), shots.get());
    desktop.SetDefaultModalScript([&person](CWnd& dialog) { person.InsideDialog(dialog); });
    // A launch only queues the tray program's main function with the person and reports 0 at once.
    // It is registered before the session starts, so a launch during the start already finds it.
    session.system().InstallProgram(netstat::kProgramFile, [&person](const std::string& line) {
        person.StartLater(&netstat::TrayMain, line);
        return DWORD{0};
    });
    session.Start();
    person.Run();
    // The script refers to `person`, whose work is over, so a dialog that opens while the session
    // ends no longer calls into it.
    desktop.SetDefaultModalScript(nullptr);
    session.End();
    netcfg::Application::Instance().Unload();
    airhint::Unload();
    return true;
}

}  // namespace lab
