// Drives airgate.dll on Windows (here Wine) through the installed-adapter cases of the tests on
// the stand-ins, binding every export by its plain name as applications do.
//   airgate_wine reg VERSION        writes the case's registry as a .reg file for regedit
//   airgate_wine run VERSION DLL    runs the case against the library
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "tests/airgate/installed_cases.h"

namespace {

const installed::Case* Find(const std::vector<installed::Case>& cases, const char* version) {
    for (const installed::Case& c : cases)
        if (std::strcmp(c.version, version) == 0) return &c;
    return nullptr;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '\\' || ch == '"') out += '\\';
        out += ch;
    }
    return out + "\"";
}

// Every key any case installs is removed first, so each case finds only its own.
int WriteReg(const std::vector<installed::Case>& cases, const installed::Case& wanted) {
    std::printf("REGEDIT4\r\n\r\n");
    // Wine keeps the host's own interfaces in a volatile card list, under which regedit cannot
    // create keys: the list is made anew as an ordinary key, as NT 4 holds it.
    std::printf("[-HKEY_LOCAL_MACHINE\\%s]\r\n\r\n", installed::kCards.c_str());
    std::set<std::string> removed;
    for (const installed::Case& c : cases)
        for (const installed::Key& key : c.keys)
            if (removed.insert(key.path).second)
                std::printf("[-HKEY_LOCAL_MACHINE\\%s]\r\n\r\n", key.path.c_str());
    for (const installed::Key& key : wanted.keys) {
        std::printf("[HKEY_LOCAL_MACHINE\\%s]\r\n", key.path.c_str());
        for (const installed::Value& value : key.values)
            std::printf("%s=%s\r\n", Quoted(value.name).c_str(), Quoted(value.text).c_str());
        std::printf("\r\n");
    }
    return 0;
}

// The family Windows says it is, read apart from the library's own classification.
installed::Family ReportedFamily() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT)
        return info.dwMajorVersion >= 5 ? installed::Family::Win2000 : installed::Family::Nt4;
    return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? installed::Family::Win9x
                                                           : installed::Family::Win32s;
}

template <typename Function>
bool Bind(HMODULE library, const char* name, Function& function) {
    // Through the untyped function pointer to the export's declared type.
    using AnyFunction = void (*)();
    function =
        reinterpret_cast<Function>(reinterpret_cast<AnyFunction>(GetProcAddress(library, name)));
    if (function == nullptr) std::printf("  fault: no export %s\n", name);
    return function != nullptr;
}

int RunCase(const installed::Case& c, const char* dll) {
    int faults = 0;
    const installed::Fail fail = [&](const std::string& fault) {
        std::printf("  fault: %s\n", fault.c_str());
        ++faults;
    };
    if (ReportedFamily() != c.family) fail("Wine does not report the platform of the case");
    HMODULE library = LoadLibraryA(dll);
    if (library == nullptr) {
        std::printf("  fault: %s does not load (error %lu)\n", dll, GetLastError());
        return 1;
    }
    installed::Api api{};
    const bool bound = Bind(library, "MacGetNames", api.GetNames) &
                       Bind(library, "MacGetNamesEx", api.GetNamesEx) &
                       Bind(library, "MacGetNamesUsingKeys", api.GetNamesUsingKeys) &
                       Bind(library, "MacFreeNames", api.FreeNames) &
                       Bind(library, "MacFindFirstMatch", api.FindFirstMatch) &
                       Bind(library, "MacFindFirstMatchEx", api.FindFirstMatchEx) &
                       Bind(library, "MacOpen", api.Open) & Bind(library, "MacClose", api.Close) &
                       Bind(library, "MacIoctl", api.Ioctl) &
                       Bind(library, "MacEventCreate", api.EventCreate) &
                       Bind(library, "MacEventDestroy", api.EventDestroy) &
                       Bind(library, "MacEventWait", api.EventWait) &
                       Bind(library, "MacMemorySize", api.MemorySize) &
                       Bind(library, "MacMemoryAllocate", api.MemoryAllocate) &
                       Bind(library, "MacMemoryFree", api.MemoryFree) &
                       Bind(library, "MacMessageCreateQueue", api.MessageCreateQueue) &
                       Bind(library, "MacMessageDestroyQueue", api.MessageDestroyQueue);
    if (!bound) return 1;
    installed::Run(c, api, fail);
    FreeLibrary(library);
    return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<installed::Case> cases = installed::Cases();
    const installed::Case* c = argc >= 3 ? Find(cases, argv[2]) : nullptr;
    if (c != nullptr && std::strcmp(argv[1], "reg") == 0) return WriteReg(cases, *c);
    if (c != nullptr && std::strcmp(argv[1], "run") == 0 && argc >= 4) return RunCase(*c, argv[3]);
    std::fprintf(stderr, "usage: airgate_wine reg VERSION | run VERSION DLL\n");
    return 2;
}
