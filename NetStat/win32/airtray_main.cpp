// airtray.exe's entry on Windows: the common controls are registered (the tray's dialogs and the
// panel it opens use them) and the program runs on its command line.
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include "NetStat/tray_program.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    return static_cast<int>(netstat::TrayMain(GetCommandLineA()));
}
