// Replays a fuzz target's committed corpus outside the fuzzer: every input must run clean and
// reach the code its target is for (the target counts it in fuzzbench::Reached()), so a bench
// that no longer reaches its code fails here instead of fuzzing nothing for hours. An empty and
// a one-byte input go first, as those once wedged a bench for the inputs after them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/reached.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    if (error || inputs.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", argv[1]);
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    // Heap copies of exactly the input's size, as the fuzzer hands them over.
    const std::vector<std::uint8_t> one(1, 0);
    LLVMFuzzerTestOneInput(std::vector<std::uint8_t>(one).data(), 0);
    LLVMFuzzerTestOneInput(std::vector<std::uint8_t>(one).data(), 1);
    int missed = 0;
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)),
                                             std::istreambuf_iterator<char>());
        const std::uint64_t before = fuzzbench::Reached();
        LLVMFuzzerTestOneInput(data.data(), data.size());
        if (fuzzbench::Reached() == before) {
            std::fprintf(stderr, "%s: did not reach the code it is for\n", path.c_str());
            ++missed;
        }
    }
    std::printf("%zu inputs, %d missed\n", inputs.size(), missed);
    return missed == 0 ? 0 : 1;
}
