#include "platform/mfc/win32/resources.h"

#include <algorithm>

#include "platform/mfc/win32/desktop.h"

namespace {
const ResourceModule* g_resources = nullptr;
}  // namespace

HMODULE mfc::ResourceInstance() {
    return g_resources != nullptr ? ModuleOf(g_resources) : GetModuleHandleA(nullptr);
}

void AfxSetResourceHandle(const ResourceModule* module) {
    g_resources = module;
}
const ResourceModule* AfxGetResourceHandle() {
    return g_resources;
}

int LoadStringA(const ResourceModule* module, UINT id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (module == nullptr) return 0;
    return ::LoadStringA(mfc::ModuleOf(module), id, buffer, size);
}

HICON LoadIconA(const ResourceModule* module, int id) {
    if (module == nullptr) return nullptr;
    return ::LoadIconA(mfc::ModuleOf(module), MAKEINTRESOURCEA(id));
}

HICON LoadAppletIcon(const ResourceModule* module, int id) {
    return LoadIconA(module, id);
}

std::string AfxLoadString(UINT id) {
    // A string table entry holds at most 4097 characters with its terminator.
    char buffer[4097];
    const int length = ::LoadStringA(mfc::ResourceInstance(), id, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

int AfxMessageBox(std::string_view text, UINT type) {
    HWND owner = GetActiveWindow();
    return ::MessageBoxA(owner, std::string(text).c_str(), "", type);
}

CWaitCursor::CWaitCursor() : previous_(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
CWaitCursor::~CWaitCursor() {
    ::SetCursor(previous_);
}
