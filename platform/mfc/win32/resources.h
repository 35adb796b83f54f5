// Resources on Windows: a resource module is a loaded library's module handle, opaque to the
// applets; every dialog, string, icon and menu comes from the module set with
// AfxSetResourceHandle (the program's own when none is set).
#pragma once

#include <string>

#include "platform/mfc/win32/winuser.h"

// Never defined: a pointer to it is the module's handle.
struct ResourceModule;

namespace mfc {
inline HMODULE ModuleOf(const ResourceModule* module) {
    return reinterpret_cast<HMODULE>(const_cast<ResourceModule*>(module));
}
inline const ResourceModule* ResourcesOf(HMODULE module) {
    return reinterpret_cast<const ResourceModule*>(module);
}
// The module resources come from: the one set, else the program's own.
HMODULE ResourceInstance();
}  // namespace mfc

void AfxSetResourceHandle(const ResourceModule* module);
const ResourceModule* AfxGetResourceHandle();

// LoadString and LoadIcon on a resource module (the SDK's names, which its macros give).
int LoadStringA(const ResourceModule* module, UINT id, char* buffer, int size);
HICON LoadIconA(const ResourceModule* module, int id);
std::string AfxLoadString(UINT id);
// The icon a control panel shows for an applet: icon `id` of `module`, or null.
HICON LoadAppletIcon(const ResourceModule* module, int id);
