/*
 * Serves the control panel and the setup program through two entry points that share one
 * application object. Both set the help file, select an adapter and then run the settings sheet
 * for it. Selection first scans the registry for a candidate and then has airgate confirm it, and
 * the sheet works with what that leaves in the application object. Loading swaps the process's
 * resource source for the text library's, and unloading puts the earlier one back, so the two
 * calls belong in pairs.
 */
#include "NetCfg/applet.h"

#include <algorithm>
#include <cstring>

#include "MacIoctl/airgate.h"
#include "NetCfg/config_sheet.h"
#include "NetCfg/registry_helpers.h"
#include "NetCfg/tray_control.h"
#include "platform/airtext/resource_ids.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/resources.h"

using namespace airtext;

namespace netcfg {

namespace {

constexpr const char* kClassGuid = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr const char* kWin2000ClassKey =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr const char* kWin9xClassKey = "System\\CurrentControlSet\\Services\\Class\\Net";
constexpr const char* kNt4CardsKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
// Longest text kept for a key path or description; kNameBuffer adds the terminator, which makes
// 260 bytes.
constexpr std::size_t kMostKeyPath = 259;
constexpr std::size_t kNameBuffer = kMostKeyPath + 1;

enum class SystemKind { Win9x, Nt4, Win2000 };

// GetVersion sets the top bit on the Windows 9x family. Otherwise the low byte is the major
// version: 4 is even and gives Nt4, 5 is odd and gives Win2000.
SystemKind RunningSystem() {
    const DWORD version = GetVersion();
    if (version & 0x80000000u) return SystemKind::Win9x;
    return (version & 0xFF) % 2 == 1 ? SystemKind::Win2000 : SystemKind::Nt4;
}

struct Candidate {
    std::string name;  // the class subkey, or the service on NT 4
    std::string instance;
    std::string description;
    std::string key;
};

// A path that can't be opened gives an empty list, just like a key without subkeys, so callers
// simply find no candidates.
std::vector<std::string> SubkeyNames(const char* path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char name[260];
        // RegEnumKeyExA overwrites this with the length of the name it found, so it must be set
        // back to the full buffer size on each pass.
        DWORD chars = sizeof name;
        const LONG result = RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_SUCCESS) names.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return names;
}

// Only presence counts: the query passes no data buffer, so the value's type and content don't
// matter.
bool HasValue(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    const bool found =
        RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

bool StartsWithDigit(const std::string& name) {
    return !name.empty() && name[0] >= '0' && name[0] <= '9';
}

// Keeps the registry's enumeration order, which matters because SelectAdapter takes the first
// match. The filter is a case-sensitive substring, and an empty one matches every description.
std::vector<Candidate> Candidates(const std::string& filter) {
    std::vector<Candidate> list;
    const SystemKind system = RunningSystem();
    if (system == SystemKind::Nt4) {
        for (const std::string& card : SubkeyNames(kNt4CardsKey)) {
            if (!StartsWithDigit(card)) continue;
            const std::string cardKey = std::string(kNt4CardsKey) + "\\" + card;
            Candidate c;
            ReadText(HKEY_LOCAL_MACHINE, cardKey, "Title", c.description);
            ReadText(HKEY_LOCAL_MACHINE, cardKey, "ServiceName", c.name);
            c.instance = c.name;
            c.key = "System\\CurrentControlSet\\Services\\" + c.name + "\\Parameters";
            // Without a service name the key path built above would have an empty part in the
            // middle, so the card is dropped before HasValue looks there.
            if (c.name.empty() || c.description.empty()) continue;
            if (c.description.find(filter) == std::string::npos) continue;
            if (!HasValue(c.key, "AIRGATE") && !HasValue(c.key, "MacIoctl")) continue;
            list.push_back(std::move(c));
        }
        return list;
    }
    const char* classKey = system == SystemKind::Win2000 ? kWin2000ClassKey : kWin9xClassKey;
    for (const std::string& name : SubkeyNames(classKey)) {
        if (name.size() > 15 || !StartsWithDigit(name)) continue;
        Candidate c;
        c.name = name;
        c.key = std::string(classKey) + "\\" + name;
        std::string driverDesc;
        ReadText(HKEY_LOCAL_MACHINE, c.key, "DriverDesc", driverDesc);
        // The filter is tested against the plain driver description, before the subkey name is put
        // in front of it below.
        if (driverDesc.empty() || driverDesc.find(filter) == std::string::npos) continue;
        if (!HasValue(c.key, "AIRGATE") && !HasValue(c.key, "MacIoctl")) continue;
        // Subkey 0003 with the description "Card" becomes "[0003] Card", which tells two adapters
        // of the same model apart.
        c.description = ("[" + name + "] " + driverDesc).substr(0, kMostKeyPath);
        // Subkey 0001 gives "Net\0001" on Windows 9x and the class GUID followed by "\0001" on
        // Windows 2000.
        c.instance =
            system == SystemKind::Win2000 ? std::string(kClassGuid) + "\\" + name : "Net\\" + name;
        list.push_back(std::move(c));
    }
    return list;
}

// Copies `text` into a fixed buffer for airgate.
template <std::size_t N>
void Fill(char (&buffer)[N], const std::string& text) {
    // Longer text is cut so that the terminator fits: a 260-byte buffer takes 259 characters.
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

// Built on the first call and then shared, so the filter and adapter chosen in one call are still
// there in the next. Building it loads nothing; that is left to Load.
Application& Application::Instance() {
    static Application application;
    return application;
}

// A second call does nothing until Unload has cleared the flag. The flag is set even when the text
// library is missing, and the resource source then stays as it was.
void Application::Load() {
    if (loaded_) return;
    loaded_ = true;
    adapter_.description = "Tessavo Wireless LAN PC Card";
    popupMessage_ = RegisterWindowMessage(kPopupMessageName);
    textLibrary_ = LoadLibraryA("AIRTEXT.DLL");
    if (textLibrary_ != nullptr) {
        // The resource source is the process's: the one the loading program used comes back
        // at unload (the tray's, when the tray loaded the applet).
        previousResources_ = AfxGetResourceHandle();
        using Resources = const ResourceModule* (*)();
        if (auto get = reinterpret_cast<Resources>(
                reinterpret_cast<void (*)()>(GetProcAddress(textLibrary_, "AirTextResources"))))
            AfxSetResourceHandle(get());
    }
}

void Application::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    if (textLibrary_ != nullptr) {
        // The earlier source goes back before the library is freed, so the process isn't left
        // using resources whose library is gone.
        AfxSetResourceHandle(previousResources_);
        previousResources_ = nullptr;
        FreeLibrary(textLibrary_);
        textLibrary_ = nullptr;
    }
    if (hintLibrary_ != nullptr) {
        FreeLibrary(hintLibrary_);
        hintLibrary_ = nullptr;
    }
}

// Each entry point calls this again, but the hint library is loaded and initialised only once. If
// loading fails, the next call tries again.
void Application::SetHelpFile() {
    helpFile_ = kHelpFile;
    if (hintLibrary_ != nullptr) return;
    hintLibrary_ = LoadLibraryA("AIRHINT.DLL");
    if (hintLibrary_ == nullptr) return;
    using Initialise = int (*)(const char*, int);
    if (auto initialise = reinterpret_cast<Initialise>(
            reinterpret_cast<void (*)()>(GetProcAddress(hintLibrary_, "CSHInitialize"))))
        initialise(helpFile_.c_str(), 1);
}

// Works in two steps: the registry scan picks a candidate, then airgate looks the adapter up and
// its answer replaces the candidate's data. The filter is stored even when selection fails, so a
// later double click starts from it.
bool Application::SelectAdapter(const std::string& filter, const std::string& instance) {
    adapter_.filter = filter;
    const std::vector<Candidate> candidates = Candidates(filter);
    const Candidate* chosen = nullptr;
    for (const Candidate& c : candidates) {
        // The caller may pass the bare subkey name or the full instance form, in any letter case;
        // without an instance the first candidate wins.
        if (instance.empty() || EqualNoCase(c.name, instance) ||
            EqualNoCase(c.instance, instance)) {
            chosen = &c;
            break;
        }
    }
    // Only the filter has changed so far; instance, description and key keep their earlier values
    // on this return.
    if (chosen == nullptr) {
        AfxMessageBox(AfxLoadString(IDS_NO_ADAPTER), MB_OK | MB_ICONWARNING);
        return false;
    }
    instance_ = chosen->instance;
    adapter_.description = chosen->description;
    adapter_.adapterKey = chosen->key.substr(0, kMostKeyPath);
    DWORD silent = 0;
    ReadNumber(HKEY_LOCAL_MACHINE, adapter_.adapterKey, "SilentInstall", silent);
    silentInstall_ = silent != 0;

    char name[kNameBuffer] = {};
    char description[kNameBuffer] = {};
    char key[kNameBuffer] = {};
    // Airgate gets either the name or the description, and the other buffer stays empty.
    if (!instance.empty()) {
        Fill(name, instance);
    } else {
        Fill(description, filter);
    }
    if (!MacFindFirstMatchEx(name, sizeof name, description, sizeof description, key, sizeof key,
                             false)) {
        // The registry's candidate is already stored at this point and stays there although the
        // call fails.
        AfxMessageBox(AfxLoadString(IDS_ADAPTER_UNKNOWN), MB_OK | MB_ICONWARNING);
        return false;
    }
    instance_ = name;
    adapter_.description = description;
    // An empty key from airgate leaves the candidate's registry path in place.
    if (key[0] != '\0') adapter_.adapterKey = key;
    return true;
}

std::intptr_t Application::RunSheet(const std::string& keyword) {
    CConfigProperites sheet(adapter_, popupMessage_);
    // Another open sheet counts as OK, so Configure doesn't report it as a cancel.
    if (!sheet.TakeLock()) return IDOK;
    sheet.AddPages(keyword);
    return sheet.Run();
}

}  // namespace netcfg

using netcfg::Application;

// Handles one applet, hence the count of 1. CPL_INQUIRE answers with resource ids, while
// CPL_NEWINQUIRE copies the loaded icon and texts into the caller's record.
extern "C" LONG APIENTRY CPlApplet(HWND, UINT message, LPARAM, LPARAM lParam2) {
    Application& app = Application::Instance();
    switch (message) {
        case CPL_INIT:
            app.SetHelpFile();
            // Zero here would make the control panel give up on the library.
            return 1;
        case CPL_GETCOUNT:
            return 1;
        case CPL_INQUIRE: {
            auto* info = reinterpret_cast<CPLINFO*>(lParam2);
            if (info != nullptr)
                *info = {IDI_APPLICATION_ICON, static_cast<int>(IDS_APPLET_NAME),
                         static_cast<int>(IDS_APPLET_INFO), 0};
            return 0;
        }
        case CPL_SELECT:
            return 1;
        case CPL_DBLCLK:
            app.SetHelpFile();
            // Uses the filter left by the last selection and no instance, so the first match is
            // taken.
            if (app.SelectAdapter(app.Adapter().filter, {})) app.RunSheet({});
            return 0;
        case CPL_NEWINQUIRE: {
            auto* info = reinterpret_cast<NEWCPLINFOA*>(lParam2);
            if (info == nullptr) return 0;
            *info = {};
            info->dwSize = sizeof(NEWCPLINFOA);
            info->lData = IDI_APPLICATION_ICON;
            info->hIcon = LoadAppletIcon(AfxGetResourceHandle(), IDI_APPLICATION_ICON);
            // Cut to the record's fields, with room for the terminator.
            const std::string name =
                MakerCaption(IDS_APPLET_NAME).substr(0, sizeof info->szName - 1);
            const std::string text =
                AfxLoadString(IDS_APPLET_INFO).substr(0, sizeof info->szInfo - 1);
            std::memcpy(info->szName, name.c_str(), name.size() + 1);
            std::memcpy(info->szInfo, text.c_str(), text.size() + 1);
            return 0;
        }
        default:
            return 0;
    }
}

namespace {
constexpr const char* kSuccessful = "STATUS_SUCCESSFUL";
constexpr const char* kUserCancel = "STATUS_USERCANCEL";
constexpr const char* kFailed = "STATUS_FAILED";
}  // namespace

// FALSE comes back only for a bad argument list; a cancelled sheet returns TRUE with
// STATUS_USERCANCEL. The result points to a constant string that the caller must not free.
extern "C" BOOL Configure(int count, const char* const* arguments, const char** result) {
    Application& app = Application::Instance();
    const char* outcome = kSuccessful;
    // Captures the outcome by reference, so it hands out the value held at the moment of return.
    const auto finish = [&](BOOL value) {
        if (result != nullptr) *result = outcome;
        return value;
    };
    if (count <= 0 || count > 3 || arguments == nullptr) {
        outcome = kFailed;
        return finish(FALSE);
    }
    std::vector<std::string> list;
    // A null argument becomes an empty string, because a std::string can't be built from a null
    // pointer.
    for (int i = 0; i < count; ++i) list.emplace_back(arguments[i] != nullptr ? arguments[i] : "");
    const std::string instance = count >= 2 ? list[1] : std::string();
    const std::string keyword = count == 3 ? list[2] : std::string();
    // INSTALL starts the tray program before the sheet is shown, and the end of this function
    // stops it again if the person cancels. REMOVE returns before any adapter is looked for.
    if (count == 3 && netcfg::EqualNoCase(keyword, "INSTALL")) {
        app.installing = true;
        netcfg::StartTrayProgram();
    } else if (count == 3 && netcfg::EqualNoCase(keyword, "REMOVE")) {
        netcfg::StopTrayProgram();
        return finish(TRUE);
    }
    app.SetHelpFile();
    // SelectAdapter must stay first in this condition: it reads the SilentInstall value that the
    // last part tests.
    if (app.SelectAdapter(list[0], instance) && (!app.installing || !app.SilentInstall())) {
        if (app.RunSheet(keyword) == IDCANCEL) outcome = kUserCancel;
    }
    // This compares pointers, which works because the outcome is only ever set from the three
    // constants above.
    if (app.installing && outcome != kSuccessful) netcfg::StopTrayProgram();
    // The object outlives this call, so a flag left set would make the next call behave as an
    // installation.
    app.installing = false;
    return finish(TRUE);
}
