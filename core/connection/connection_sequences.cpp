#include "core/connection/connection.h"
#include "core/connection/link_status.h"
#include "core/core_sequences.h"

namespace core {

// Event dispatch reads the chip's registers, so each bus layer brings its own (airpci:
// airpci::AirpciSequences()); the core's table leaves DispatchEvents to it.
void AddConnectionSequences(CoreSequences& sequences) {
    sequences.BringUpAdapter = BringUpAdapter;
    sequences.DisablePort = DisablePort;
    sequences.InitializeLinkStatus = InitializeLinkStatus;
}

}  // namespace core
