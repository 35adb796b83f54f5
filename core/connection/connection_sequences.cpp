#include "core/core_sequences.h"

namespace core {

void AddConnectionSequences(CoreSequences&) {}

}  // namespace core
