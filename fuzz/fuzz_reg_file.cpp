// `.reg` files come from people and other programs: the lab loads them into the machine's
// registry. Each input is such a file. Whatever it holds, loading stops cleanly (an error names
// the line), and what it did load saves as text that loads again to the same registry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/reached.h"
#include "platform/registry/registry.h"
#include "platform/win32/reg_file.h"

namespace {

constexpr const char* kRoots[] = {"HKLM", "HKCU", "HKU"};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vm::Registry registry;
    std::string error;
    const bool loaded = win32::LoadRegText(registry, text, &error);
    if (!loaded && error.empty()) Finding("a refused file names no line");
    if (loaded) ++fuzzbench::Reached();

    // Each root saves as a file of its own (a root with nothing in it as no text at all).
    vm::Registry again;
    for (const char* root : kRoots) {
        const std::string saved = win32::SaveRegText(registry, root);
        if (saved.empty()) continue;
        std::string again_error;
        if (!win32::LoadRegText(again, saved, &again_error)) {
            std::fprintf(stderr, "%s\n%s\n", again_error.c_str(), saved.c_str());
            Finding("saved text does not load again");
        }
        if (win32::SaveRegText(again, root) != saved)
            Finding("saved text loads as a different registry");
    }
    return 0;
}
