// airtext.dll on Windows: a resource library whose resources windres compiled from the tables
// (airtext.rc, generated). The applets find its resources through the one export; on Windows
// they are the library's own module, which the dialog framework loads every resource from.
#include <windows.h>

namespace {
HINSTANCE self = nullptr;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// The applets call it through a pointer without arguments: the same call in either convention.
extern "C" HINSTANCE AirTextResources() {
    return self;
}
