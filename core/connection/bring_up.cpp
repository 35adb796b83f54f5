// BringUpAdapter: MAC start, static configuration, keys, port enable (or MAC stop with the radio
// off), resumable at every stage.
#include "core/bus_operations.h"
#include "core/connection/connection.h"
#include "core/crypto/mic_failure.h"

namespace core {

namespace {

void LogHardwareFailure(AdapterContext* a, ULONG first, ULONG second) {
    NdisWriteErrorLogEntry(a->adapter_handle, NDIS_ERROR_CODE_HARDWARE_FAILURE, 2, first, second);
}
void LogHardwareFailure(AdapterContext* a, ULONG first, ULONG second, ULONG third) {
    NdisWriteErrorLogEntry(a->adapter_handle, NDIS_ERROR_CODE_HARDWARE_FAILURE, 3, first, second,
                           third);
}

// Puts the link back to its state before a start. It runs only for kProceed, never on a resume,
// which would lose the progress made.
void ResetForStart(AdapterContext* a) {
    ConnectionFields& c = a->connection;
    a->link_loss_countdown = a->connect_countdown = a->reset_complete_countdown = -1;
    a->link_state = kLinkNotStarted;
    a->access_gate = kGateAll;
    c.encryption_seen = 0;
    InvalidateKeySlots(a);
    a->pending_status = NDIS_STATUS_SUCCESS;
    NdisZeroMemory(c.tallies, sizeof c.tallies);
    NdisZeroMemory(c.current_bssid, sizeof c.current_bssid);
    // The disconnect is indicated only if the media counted as connected, so repeated starts do
    // not report it twice.
    if (a->media_disconnected == 0) {
        a->media_disconnected = 1;
        IndicateMediaStatus(a, NDIS_STATUS_MEDIA_DISCONNECT);
    }
}

// Callers set StepMarker to kMarkBringUpDone first, or a failure would pass unrecorded. Its log
// entry follows the stage's own: a key load failure logs 0, 1, 2 and then 0, 1, 3.
NDIS_STATUS Finish(AdapterContext* a, NDIS_STATUS status) {
    if (a->StepMarker == kMarkBringUpDone && status != NDIS_STATUS_SUCCESS) {
        LogHardwareFailure(a, 0, 1, 3);
        a->link_state = kLinkBringUpFailed;
    }
    return status;
}

// Leaves the link at kLinkNotStarted, whereas failures that go through Finish end at
// kLinkBringUpFailed.
NDIS_STATUS DeviceFailed(AdapterContext* a, ULONG second, ULONG third) {
    a->link_state = kLinkNotStarted;
    a->StepMarker = kMarkBringUpDone;
    // Finished: a stray re-entry must neither resume nor restart the configuration.
    a->connection.bring_up_stage = kMarkBringUpDone;
    LogHardwareFailure(a, 0, second, third);
    return NDIS_STATUS_DEVICE_FAILED;
}

}  // namespace

NDIS_STATUS BringUpAdapter(AdapterContext* adapter, NDIS_STATUS status, UCHAR wait) {
    if (status == NDIS_STATUS_PENDING) return status;
    ConnectionFields& c = adapter->connection;
    // A re-entry when none of the bring-up is outstanding changes nothing.
    if (status != kProceed && (c.bring_up_stage == 0 || c.bring_up_stage == kMarkBringUpDone))
        return status;
    if (adapter->bus_ops->host_sleep) {
        NdisAcquireSpinLock(&adapter->adapter_lock);
        adapter->chip_state = static_cast<UCHAR>(adapter->chip_state | kChipPortDisabling);
        NdisReleaseSpinLock(&adapter->adapter_lock);
    }
    NdisZeroMemory(c.mode_m_block, sizeof c.mode_m_block);
    c.wait = wait;
    if (status == kProceed) {
        ResetForStart(adapter);
        adapter->StepMarker = kMarkStartMac;
        c.bring_up_stage = kMarkStartMac;
    }

    // Each stage runs its sequence with the proceed code when entered and with the operation's
    // status when resumed; `status` carries the one to hand on.
    for (;;) {
        switch (c.bring_up_stage) {
            case kMarkStartMac:
                status = Chip(adapter).StartMacPort(adapter, status, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                if (status == NDIS_STATUS_DEVICE_FAILED) return DeviceFailed(adapter, 0x10, 1);
                adapter->link_state = kLinkStartedNotAssociated;
                adapter->access_gate = kGateDataPath;
                adapter->StepMarker = kMarkConfigureStatic;
                c.bring_up_stage = kMarkConfigureStatic;
                status = kProceed;
                break;
            case kMarkConfigureStatic:
                status = ConfigureStatic(adapter, status);
                if (status == NDIS_STATUS_PENDING) return status;
                if (status == NDIS_STATUS_DEVICE_FAILED) return DeviceFailed(adapter, 1, 2);
                if (status != NDIS_STATUS_SUCCESS) {
                    adapter->StepMarker = kMarkBringUpDone;
                    LogHardwareFailure(adapter, 0, 1, 1);
                    c.bring_up_stage = kMarkBringUpDone;
                    return Finish(adapter, status);
                }
                adapter->StepMarker = kMarkLoadKeys;
                if (adapter->params.EnableRadio == 0) {
                    adapter->link_state = kLinkRadioOff;
                    adapter->StepMarker = kMarkStopMac;
                    c.bring_up_stage = kMarkStopMac;
                } else {
                    c.bring_up_stage = kMarkLoadKeys;
                }
                status = kProceed;
                break;
            case kMarkLoadKeys:
                status = LoadWepKeys(adapter, status);
                if (status == NDIS_STATUS_PENDING) return status;
                if (status != NDIS_STATUS_SUCCESS) {
                    adapter->StepMarker = kMarkBringUpDone;
                    LogHardwareFailure(adapter, 0, 1, 2);
                    c.bring_up_stage = kMarkBringUpDone;
                    return Finish(adapter, status);
                }
                adapter->StepMarker = kMarkEnablePort;
                c.bring_up_stage = kMarkEnablePort;
                status = kProceed;
                break;
            case kMarkEnablePort:
                status = EnablePort(adapter, status);
                if (status == NDIS_STATUS_PENDING) return status;
                adapter->StepMarker = kMarkBringUpDone;
                c.bring_up_stage = kMarkBringUpDone;
                if (status != NDIS_STATUS_SUCCESS) LogHardwareFailure(adapter, 0, 8);
                return Finish(adapter, status);
            case kMarkStopMac:
                status = Chip(adapter).StopMacPort(adapter, status, wait);
                if (status == NDIS_STATUS_PENDING) return status;
                adapter->StepMarker = kMarkBringUpDone;
                c.bring_up_stage = kMarkBringUpDone;
                return Finish(adapter, status);
            default:
                return status;
        }
    }
}

}  // namespace core
