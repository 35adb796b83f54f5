// airpanel.cpl's entry on Windows: the application object loads with the library (the popup
// message and the resource library) and unloads with it.
#include <windows.h>

#include "NetCfg/applet.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        netcfg::Application::Instance().Load();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Only when the library is freed: at process end the other libraries may be gone.
        netcfg::Application::Instance().Unload();
    }
    return TRUE;
}
