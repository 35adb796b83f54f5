/*
 * Finds an adapter of a scenario by its exact name, and reads a scenario file whole into memory
 * before handing it to the text loader.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lab/scenario/scenario.h"

namespace lab {

const AdapterEntry* Scenario::FindAdapter(std::string_view name) const {
    for (const auto& a : adapters) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

ScenarioResult LoadScenarioFile(const std::string& path) {
    std::error_code ignored;
    // On Linux a stream can open a directory and fail only on reading, so this is asked before
    // opening.
    if (std::filesystem::is_directory(path, ignored)) {
        ScenarioResult result;
        result.error = path + ": is a directory, not a scenario file";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ScenarioResult result;
        result.error = path + ": cannot be read";
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadScenarioText(text.str(), path);
}

}  // namespace lab
