// The data path's entries in the core sequence table. The transmit pump is the bus layer's: it
// writes frames through the bus's own buffer pools and paths.
#include "core/core_sequences.h"
#include "core/datapath/receive.h"
#include "core/datapath/send_queue.h"

namespace core {

void AddDataPathSequences(CoreSequences& sequences) {
    sequences.CompleteAllSends = CompleteAllSends;
    sequences.ReceiveFrame = ProcessReceivedFrame;
    sequences.SoftwareEncryption = nullptr;  // software frame encryption is not in this build
}

}  // namespace core
