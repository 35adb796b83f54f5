#include "core/core_sequences.h"

namespace core {

// Filled in as each part of the core joins the build.
const CoreSequences kCoreSequences = {};

}  // namespace core
