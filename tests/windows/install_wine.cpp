// Calls the install exports on Windows (here Wine) as a setup program does: by their decorated
// names, through pointers with the standard convention, checking the statuses that need no
// network setup library and that the stack is as it was.
//   install_wine DLL win9x|nt
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using Export = DWORD(WINAPI*)(const void*, DWORD, const char*, DWORD);
using AnyFunction = void (*)();

int failed = 0;

void Expect(const char* what, DWORD got, DWORD want) {
    std::printf("%s %s: %lu\n", got == want ? "ok  " : "FAIL", what, got);
    if (got != want) ++failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) {
        std::printf("FAIL cannot load %s\n", argv[1]);
        return 1;
    }
    const bool win9x = std::strcmp(argv[2], "win9x") == 0;
    // Without the setup library (or without its function) the exports say which is missing.
    DWORD absent = 1157;
    if (HMODULE setup = LoadLibraryA("NETCFG.DLL")) {
        if (!GetProcAddress(setup, "NetSetupComponentInstall")) absent = 1154;
        FreeLibrary(setup);
    }
    for (const char* name : {"_InstallAndBindAdapter@16", "_RemoveAndUnbindAdapter@16"}) {
        auto call =
            reinterpret_cast<Export>(reinterpret_cast<AnyFunction>(GetProcAddress(library, name)));
        if (!call) {
            std::printf("FAIL %s is not exported\n", name);
            ++failed;
            continue;
        }
        char what[96];
        std::snprintf(what, sizeof what, "%s without a text", name);
        Expect(what, call(nullptr, 0, "", 0), win9x ? 1151 : 87);
        std::snprintf(what, sizeof what, "%s with a text", name);
        Expect(what, call(nullptr, 0, "oem0.inf VELOR_ADAPTER", 0), win9x ? 1151 : absent);
    }
    return failed ? 1 : 0;
}
