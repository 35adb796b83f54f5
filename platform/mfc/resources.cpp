/*
 * Holds the module that the framework's resource lookups use and turns those lookups into plain
 * results: text copied to a buffer or string, or an icon identifier. Absent modules and entries
 * give 0 or empty text.
 */
#include "platform/mfc/resources.h"

#include <algorithm>
#include <cstring>

namespace {
const ResourceModule* g_resources = nullptr;
}

void AfxSetResourceHandle(const ResourceModule* module) {
    g_resources = module;
}
const ResourceModule* AfxGetResourceHandle() {
    return g_resources;
}

int LoadString(const ResourceModule* module, UINT id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!module) return 0;
    const auto text = module->FindString(id);
    if (!text) return 0;
    // One byte is kept for the terminator, so ten characters read into a buffer of size 4 leave
    // three and return 3.
    const std::size_t length = std::min(text->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text->data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

std::string AfxLoadString(UINT id) {
    const ResourceModule* module = AfxGetResourceHandle();
    if (!module) return {};
    return module->FindString(id).value_or(std::string());
}

std::uint32_t LoadAppletIcon(const ResourceModule* module, int id) {
    if (module == nullptr || module->FindIcon(id) == nullptr) return 0;
    return static_cast<std::uint32_t>(id);
}
