#include "PCIDriver/chip_access.h"
#include "PCIDriver/transmit.h"
#include "core/datapath/send_queue.h"
#include "core/datapath/transmit_build.h"

namespace airpci {

using namespace core;

namespace {

constexpr UINT kSleepAfterTransmitMs = 95;

}  // namespace

// TRUE when the chip is awake and may be written; otherwise asks it to wake (once).
bool ReadyToTransmit(AdapterContext* adapter) {
    NdisAcquireSpinLock(&adapter->adapter_lock);
    if ((adapter->chip_state & kChipAwake) == 0) {
        // Only the first check during a sleep finds kChipPumpWake clear and calls WakeChip, after
        // the lock is released. Later checks just fail.
        const bool ask = (adapter->chip_state & kChipPumpWake) == 0;
        adapter->chip_state = static_cast<UCHAR>(adapter->chip_state | kChipPumpWake);
        NdisReleaseSpinLock(&adapter->adapter_lock);
        if (ask) WakeChip(adapter, FALSE);
        return false;
    }
    // Clearing the bit lets the next sleep trigger a new wake request.
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state & ~kChipPumpWake);
    const bool sleep_capable = (adapter->chip_state & kChipSleepCapable) != 0;
    NdisReleaseSpinLock(&adapter->adapter_lock);
    if (sleep_capable) ArmSleepTimer(adapter, kSleepAfterTransmitMs);
    return true;
}

PNDIS_PACKET RunTransmitPump(AdapterContext* adapter, BOOLEAN complete, BOOLEAN* refused) {
    return core::RunTransmitPump(adapter, complete, refused);
}

}  // namespace airpci
