// The driver's code allocates only through the framework (NdisAllocateMemory, counted on the air
// by NeitherPathAllocatesAfterStart): its object code refers to no allocator of the C or C++
// library at all, so neither data path can reach one. The linker's view, read with nm, is what
// the driver would carry into the kernel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Undefined symbols of a static library, demangled.
std::vector<std::string> UndefinedSymbols(const std::string& library) {
    std::vector<std::string> out;
    const std::string command = "'" VELOR_NM "' -C -u '" + library + "' 2>/dev/null";
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out.emplace_back(line);
        pclose(pipe);
    }
    return out;
}

TEST(DriverCode, RefersToNoLibraryAllocator) {
    const char* allocators[] = {"operator new",  "malloc",         "calloc", "realloc",
                                "aligned_alloc", "posix_memalign", "strdup"};
    for (const char* library : {VELOR_CORE_LIBRARY, VELOR_KEYTEXT_LIBRARY, VELOR_AIRPCI_LIBRARY}) {
        SCOPED_TRACE(library);
        const std::vector<std::string> symbols = UndefinedSymbols(library);
        ASSERT_FALSE(symbols.empty()) << "nm read nothing";
        std::size_t found = 0;
        for (const std::string& symbol : symbols) {
            for (const char* allocator : allocators) {
                if (symbol.find(" " + std::string(allocator)) != std::string::npos) {
                    ADD_FAILURE() << symbol;
                    ++found;
                }
            }
        }
        EXPECT_EQ(found, 0u);
    }
}

}  // namespace
