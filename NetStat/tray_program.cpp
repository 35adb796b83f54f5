#include "NetStat/tray_program.h"

#include "NetStat/program_resources.h"
#include "NetStat/tray_window.h"
#include "platform/mfc/desktop.h"
#include "platform/mfc/resources.h"

namespace netstat {

namespace {

// Case counts and the word may stand anywhere: "/STOP" matches, "stop" does not.
bool Holds(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// The resource and help libraries for the program's run; the resource module the process used
// before comes back when the program ends.
class ProgramLibraries {
  public:
    ProgramLibraries() : previous_(AfxGetResourceHandle()) {
        const ResourceModule* resources = ProgramResources();
        text_ = LoadLibraryA("AIRTEXT.DLL");
        if (text_ != nullptr) {
            using Resources = const ResourceModule* (*)();
            if (auto get = reinterpret_cast<Resources>(
                    reinterpret_cast<void (*)()>(GetProcAddress(text_, "AirTextResources"))))
                resources = get();
        }
        AfxSetResourceHandle(resources);
        hint_ = LoadLibraryA("AIRHINT.DLL");
        if (hint_ != nullptr) {
            using Initialise = int (*)(const char*, int);
            if (auto initialise = reinterpret_cast<Initialise>(
                    reinterpret_cast<void (*)()>(GetProcAddress(hint_, "CSHInitialize"))))
                initialise(kTrayHelpFile, 1);
        }
    }
    ~ProgramLibraries() {
        AfxSetResourceHandle(previous_);
        if (text_ != nullptr) FreeLibrary(text_);
        if (hint_ != nullptr) FreeLibrary(hint_);
    }
    ProgramLibraries(const ProgramLibraries&) = delete;
    ProgramLibraries& operator=(const ProgramLibraries&) = delete;

  private:
    const ResourceModule* previous_;
    HMODULE text_ = nullptr;
    HMODULE hint_ = nullptr;
};

}  // namespace

DWORD TrayMain(const std::string& commandLine) {
    TrayMessages& messages = RegisteredMessages();
    messages.stop = RegisterWindowMessage(kStopMessageName);
    messages.start = RegisterWindowMessage(kStartMessageName);
    messages.taskbarCreated = RegisterWindowMessage(kTaskbarCreatedName);

    HANDLE lock = CreateMutexA(nullptr, TRUE, kInstanceLockName);
    const bool firstCopy = lock != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    if (!firstCopy) {
        if (Holds(commandLine, "STOP")) {
            ::SendMessage(HWND_BROADCAST, messages.stop, 0, 0);
        } else if (Holds(commandLine, "START")) {
            ::SendMessage(HWND_BROADCAST, messages.start, 0, 0);
        }
        if (lock != nullptr) CloseHandle(lock);
        return 0;
    }
    if (!Holds(commandLine, "STOP")) {
        ProgramLibraries libraries;
        std::string line = commandLine;
        CTrayWindow window(line);
        window.DoModal();
    }
    ReleaseMutex(lock);
    CloseHandle(lock);
    return 0;
}

}  // namespace netstat
