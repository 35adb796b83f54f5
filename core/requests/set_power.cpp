// OID_PNP_SET_POWER. The chip loses its firmware and configuration in D3: back in D0 the driver
// restarts its chip state, downloads the primary and station images again when it loaded them at
// start, and brings the adapter up. Each step may pend on a bus whose chip operations complete
// later; the set then goes on from the step that pended.
#include "core/bus_operations.h"
#include "core/connection/connection.h"
#include "core/firmware/firmware_bus.h"
#include "core/firmware/firmware_steps.h"
#include "core/reconfigure/reconfigure.h"
#include "core/requests/oids.h"
#include "core/requests/set_handlers.h"

namespace core {
namespace {

constexpr ULONG kPowerWorking = 1;  // D0
constexpr ULONG kPowerOff = 4;      // D3

enum PowerStage : UCHAR {
    kStageNone,
    kStageReopen,
    kStagePrimary,
    kStageStation,
    kStageBringUp,
    kStageInitialise,
    kStageStopMac,
    kStageStopTimer,
    kStageDone,
};

void StopPeriodicTimer(AdapterContext* adapter) {
    if (!adapter->periodic_timer_running) return;
    adapter->periodic_timer_running = 0;
    BOOLEAN found = FALSE;
    NdisMCancelTimer(&adapter->periodic_timer, &found);
}

// Runs one stage: started with the proceed code, or re-entered with the status of the chip
// operation it pended on.
NDIS_STATUS RunStage(AdapterContext* adapter, UCHAR stage, NDIS_STATUS code) {
    FirmwareFields& fw = adapter->firmware;
    switch (stage) {
        case kStageReopen:
            return Chip(adapter).ReopenBus(adapter, code, WaitFlag(adapter));
        case kStagePrimary:
            if (!adapter->params.LoadFirmware || fw.primary_segments == nullptr ||
                adapter->bus_ops->firmware == nullptr)
                return NDIS_STATUS_SUCCESS;
            if (code == kProceed) SetStep(adapter, step::kPrimaryDownload, 0);
            return adapter->bus_ops->firmware->DownloadImage(adapter, code, fw.memory_variant,
                                                             fw.primary_segments);
        case kStageStation:
            if (!adapter->params.LoadFirmware || fw.station_segments == nullptr) {
                SetStep(adapter, step::kStationDone, 0);
                return NDIS_STATUS_SUCCESS;
            }
            return DownloadStationImage(adapter, code, fw.station_start, fw.station_segments,
                                        WaitFlag(adapter));
        case kStageBringUp:
            return BringUpAdapter(adapter, code, WaitFlag(adapter));
        case kStageInitialise:
            if (code == kProceed) {
                adapter->connection.command = CommandBlock{{kCmdInitialize, 0, 0, 0}};
                return Chip(adapter).IssueCommand(adapter, adapter->connection.command, 1000,
                                                  WaitFlag(adapter));
            }
            return code;
        case kStageStopMac:
            return Chip(adapter).StopMacPort(adapter, code, WaitFlag(adapter));
        case kStageStopTimer:
            StopPeriodicTimer(adapter);
            return NDIS_STATUS_SUCCESS;
        default:
            return NDIS_STATUS_SUCCESS;
    }
}

UCHAR NextStage(UCHAR stage) {
    switch (stage) {
        case kStageBringUp:
            return kStageDone;
        default:
            return static_cast<UCHAR>(stage + 1);
    }
}

}  // namespace

// Runs the stages from the current one; the answer is success whatever they returned.
NDIS_STATUS RunPowerChange(AdapterContext* adapter, NDIS_STATUS code) {
    PendingRequest& r = adapter->request;
    while (r.stage != kStageDone && r.stage != kStageNone) {
        if (RunStage(adapter, r.stage, code) == NDIS_STATUS_PENDING) return NDIS_STATUS_PENDING;
        r.stage = NextStage(r.stage);
        code = kProceed;
    }
    r.stage = kStageNone;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetPower(AdapterContext* adapter, ULONG& size) {
    PendingRequest& r = adapter->request;
    size = 4;
    if (r.length < 4) return NDIS_STATUS_BUFFER_TOO_SHORT;
    if (r.in32 == kPowerWorking) {
        // Only a stopped MAC is woken; a running one is left as it is.
        if (!(adapter->access_gate & kGateAuxReads)) return NDIS_STATUS_SUCCESS;
        if (!adapter->periodic_timer_running) {
            adapter->periodic_timer_running = 1;
            NdisMSetPeriodicTimer(&adapter->periodic_timer, 1000);
        }
        adapter->media_disconnected = 1;
        adapter->initial_report = 1;
        r.stage = kStageReopen;
        return RunPowerChange(adapter, kProceed);
    }
    if (r.in32 == kPowerOff) {
        adapter->link_state = kLinkNotStarted;
        SetStep(adapter, 2, 0);
        r.stage = kStageInitialise;
        return RunPowerChange(adapter, kProceed);
    }
    return NDIS_STATUS_SUCCESS;
}

}  // namespace core
