// The data path's entries in the core sequence table. The transmit pump is the bus layer's: it
// writes frames through the bus's own buffer pools and paths.
#include "core/core_sequences.h"
#include "core/crypto/key_schedule_cache.h"
#include "core/crypto/mic_failure.h"
#include "core/datapath/receive.h"
#include "core/datapath/send_queue.h"

namespace core {

namespace {

void InitializeCryptoWorkspace(AdapterContext* adapter) {
    if (adapter->crypto_workspace != nullptr)
        InitCryptoWorkspace(adapter->crypto_workspace, kCryptoWorkspaceSize);
}

}  // namespace

void AddDataPathSequences(CoreSequences& sequences) {
    sequences.CompleteAllSends = CompleteAllSends;
    sequences.ReceiveFrame = ProcessReceivedFrame;
    sequences.InitializeCrypto = InitializeCryptoWorkspace;
    sequences.InvalidateKeySlots = InvalidateKeySlots;
    sequences.CountermeasureTimer = CountermeasureTimerCallback;
    sequences.SoftwareEncryption = nullptr;  // the data path calls the ciphers itself
}

}  // namespace core
