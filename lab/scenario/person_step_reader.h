// The [[step]] reader of the scenario parser.
#pragma once

#include <toml++/toml.h>

#include <string>

#include "lab/scenario/person_steps.h"

namespace lab {

// Reads one [[step]] table; on bad input returns false with the reason and its line.
bool ReadPersonStep(const toml::table& t, PersonStep& step, std::string& problem, int& line);

}  // namespace lab
