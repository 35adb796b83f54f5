// Scenario files are written by people: the lab must turn any text into a scenario or into a
// message that names the file and line, and never crash. Each input is one scenario file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/reached.h"
#include "lab/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lab::ScenarioResult result = lab::LoadScenarioText(text, "input.toml");
    if (result) {
        ++fuzzbench::Reached();
        return 0;
    }
    if (result.error.rfind("input.toml:", 0) != 0) {
        std::fprintf(stderr, "fuzz finding: error without file and line: %s\n",
                     result.error.c_str());
        std::abort();
    }
    return 0;
}
