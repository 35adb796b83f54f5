// A setup program's call of the panel: loads AIRPANEL.CPL and calls its setup entry with the
// keyword given (empty filter, empty instance name), as an installer script does. Prints the
// result text and ends with status 0 when the entry returned true.
//   call_configure KEYWORD
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: call_configure KEYWORD\n");
        return 2;
    }
    HMODULE panel = LoadLibraryA("AIRPANEL.CPL");
    if (panel == nullptr) {
        std::printf("AIRPANEL.CPL does not load (error %lu)\n", GetLastError());
        return 1;
    }
    // The entry's own type, reached through the untyped function pointer.
    using Entry = BOOL (*)(int, const char* const*, const char**);
    using AnyFunction = void (*)();
    auto configure =
        reinterpret_cast<Entry>(reinterpret_cast<AnyFunction>(GetProcAddress(panel, "Configure")));
    if (configure == nullptr) {
        std::printf("AIRPANEL.CPL has no Configure\n");
        FreeLibrary(panel);
        return 1;
    }
    const char* arguments[3] = {"", "", argv[1]};
    const char* result = nullptr;
    const BOOL ok = configure(3, arguments, &result);
    std::printf("%s\n", result != nullptr ? result : "(no result text)");
    FreeLibrary(panel);
    return ok ? 0 : 1;
}
