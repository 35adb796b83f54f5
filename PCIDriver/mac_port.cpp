// Starting and stopping the MAC with its pool of chip transmit buffers.
#include "PCIDriver/chip_access.h"
#include "PCIDriver/registers.h"
#include "core/connection/connection.h"

namespace airpci {

using namespace core;

namespace {

constexpr ULONG kAllocationPolls = 10000;

// Every node on the free transmit list goes to the spare list: their FIDs died with an initialise.
void RetireTransmitBuffers(BusContext* bus) {
    // Only nodes on the free list are moved; a node that is out with a packet is not touched. The
    // FID is cleared so that no stale number travels with a spare node.
    while (TxNode* node = TakeTxBuffer(bus)) {
        node->fid = 0;
        ReturnSpareNode(bus, node);
    }
}

}  // namespace

// Past the first check this returns success even if the initialise command fails, so teardown
// paths can call it on a card that no longer answers.
NDIS_STATUS StopMacPort(AdapterContext* adapter, NDIS_STATUS proceed) {
    if (proceed != kProceed) return proceed;
    BusContext* bus = BusOf(adapter);
    WriteRegister(bus, kRegInterruptEnable, 0);
    NdisAcquireSpinLock(&adapter->adapter_lock);
    // Cleared so that SleepCapable answers false while the MAC is being stopped.
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state & ~kChipSleepCapable);
    NdisReleaseSpinLock(&adapter->adapter_lock);
    adapter->StepMarker = kMarkStopMacDone;
    adapter->SubStep = 0;
    IssueCommandSimple(adapter, kCmdInitialize, 1000, nullptr);
    RefreshPowerState(adapter);
    NdisAcquireSpinLock(&adapter->adapter_lock);
    adapter->chip_state = static_cast<UCHAR>(adapter->chip_state & ~kChipPortDisabling);
    // Read again because the bit was cleared above: it is set here only if it was raised since, as
    // by RefreshPowerState. Callers about to free the context must cancel the timer armed below.
    const bool sleepy = (adapter->chip_state & kChipSleepCapable) != 0;
    NdisReleaseSpinLock(&adapter->adapter_lock);
    if (sleepy) ArmSleepTimer(adapter, 5);
    adapter->access_gate = kGateAll;
    RetireTransmitBuffers(bus);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS StartMacPort(AdapterContext* adapter, NDIS_STATUS proceed) {
    if (proceed != kProceed) return proceed;
    BusContext* bus = BusOf(adapter);
    WriteRegister(bus, kRegInterruptEnable, 0);
    // Commands stay open while the MAC initialises: only the data path and records are closed.
    adapter->access_gate = kGateDataPath | kGateRecordReads | kGateRecordWrites;
    adapter->StepMarker = kMarkStartMacDone;
    adapter->SubStep = 0;
    if (IssueCommandSimple(adapter, kCmdInitialize, 1000, nullptr) != NDIS_STATUS_SUCCESS) {
        return NDIS_STATUS_DEVICE_FAILED;
    }
    WriteRegister(bus, kRegEventAck, kEventAll);
    adapter->access_gate = kGateDataPath;
    RefreshPowerState(adapter);
    RetireTransmitBuffers(bus);
    for (USHORT i = 0; i < bus->transmit_buffer_count; ++i) {
        TxNode* node = TakeSpareNode(bus);
        if (node == nullptr) break;
        USHORT answer = 0;
        IssueCommandParam(adapter, kCmdAllocate, bus->frame_buffer_size, 100, &answer);
        if (!PollRegister(bus, kRegEventStatus, kAllocationPolls,
                          [](USHORT v) { return (v & kEventAllocation) != 0; })) {
            adapter->access_gate |= kGateCommands | kGateAuxReads | kGateAuxWrites;
            ReturnSpareNode(bus, node);
            // A primary image refuses the command, and the start goes on with it, without
            // transmit buffers. Any other buffer that never comes is a MAC that cannot transmit:
            // the start fails.
            return (answer & kStatusResultMask) != 0 ? NDIS_STATUS_FAILURE
                                                     : NDIS_STATUS_DEVICE_FAILED;
        }
        node->fid = ReadRegister(bus, kRegAllocFid);
        WriteRegister(bus, kRegEventAck, kEventAllocation);
        ReturnTxBuffer(bus, node);
    }
    if (!bus->chip_lost) WriteRegister(bus, kRegInterruptEnable, bus->interrupt_mask);
    return NDIS_STATUS_SUCCESS;
}

// The incoming status is ignored, so the gate left fully closed by StopMacPort opens again even
// after a failed step.
NDIS_STATUS ReopenBus(AdapterContext* adapter, NDIS_STATUS) {
    adapter->SubStep = 0;
    adapter->StepMarker = kMarkBusReopened;
    adapter->link_state = kLinkStartedNotAssociated;
    adapter->access_gate = kGateDataPath;
    return NDIS_STATUS_SUCCESS;
}

BOOLEAN IsChipUnavailable(AdapterContext* adapter) {
    const BusContext* bus = BusOf(adapter);
    // A missing bus context counts as unavailable, so this can be asked before the bus is
    // discovered.
    return bus == nullptr || bus->chip_lost ? TRUE : FALSE;
}

}  // namespace airpci
