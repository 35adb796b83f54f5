// Transmit rates, and monitor mode with the promiscuous record from the packet filter.
#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "core/reconfigure/reconfigure.h"

namespace core {

namespace {

using steps::kCommand;
using steps::kWrite;
using steps::Step;
using steps::SubStep;

// The rate records only take effect while the port is disabled.
USHORT RateMask(const AdapterContext* a) {
    return static_cast<USHORT>(a->params.TxRate);
}
constexpr Step kSetTxRate[] = {
    {SubStep(kCommand, kCmdDisablePort), nullptr, nullptr, nullptr, 1000, nullptr},
    {SubStep(kWrite, kRecordTxRate), nullptr, nullptr, RateMask, 0, nullptr},
    {SubStep(kWrite, kRecordSupportedRates), nullptr, nullptr, RateMask, 0, nullptr},
    {SubStep(kCommand, kCmdEnablePort), nullptr, nullptr, nullptr, 100, nullptr},
};

bool Promiscuous(const AdapterContext* a) {
    return (a->datapath.packet_filter & kFilterPromiscuous) != 0;
}
// Monitor mode follows the promiscuous bit only where it is enabled and the port is not the
// pseudo ad hoc one.
bool MonitorAllowed(const AdapterContext* a) {
    return a->params.MonitorModeFlags != 0 && a->params.port_type != kPortAdhocWithoutBeacons;
}
bool MonitorToStart(const AdapterContext* a) {
    return MonitorAllowed(a) && Promiscuous(a) && a->monitor_mode == 0;
}
bool MonitorToStop(const AdapterContext* a) {
    return MonitorAllowed(a) && !Promiscuous(a) && a->monitor_mode != 0;
}

// Monitor mode entered with the link down reports connect itself, so that protocols take the
// frames it passes up; leaving it reports disconnect again.
bool MonitorSwitched(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) {
        a->monitor_mode = 0;
    } else if ((a->connection.command.word[0] & 0xFF) == kMonitorAnswer) {
        if (a->monitor_mode == 0) {
            a->monitor_mode = 1;
            if (a->media_disconnected) {
                a->media_disconnected = 0;
                IndicateMediaStatus(a, NDIS_STATUS_MEDIA_CONNECT);
                a->monitor_mode = 2;
            }
        } else {
            if (a->monitor_mode == 2 && a->media_disconnected != 1) {
                a->media_disconnected = 1;
                IndicateMediaStatus(a, NDIS_STATUS_MEDIA_DISCONNECT);
            }
            a->monitor_mode = 0;
        }
    }
    status = NDIS_STATUS_SUCCESS;  // only the promiscuous record's status is reported
    return true;
}
USHORT PromiscuousRecord(const AdapterContext* a) {
    return Promiscuous(a) ? 1 : 0;
}
constexpr Step kApplyPacketFilter[] = {
    {SubStep(kCommand, kCmdMonitorOn), MonitorToStart, nullptr, nullptr, 1000, MonitorSwitched},
    {SubStep(kCommand, kCmdMonitorOff), MonitorToStop, nullptr, nullptr, 1000, MonitorSwitched},
    {SubStep(kWrite, kRecordPromiscuous), nullptr, nullptr, PromiscuousRecord, 0, nullptr},
};

}  // namespace

NDIS_STATUS SetTxRate(AdapterContext* adapter, NDIS_STATUS status, USHORT rate_mask) {
    if (status == NDIS_STATUS_PENDING) return status;
    if (status == kProceed) {
        adapter->params.TxRate = rate_mask;
        adapter->StepMarker = kMarkSetTxRate;
    }
    status = steps::Run(adapter, kSetTxRate, status);
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkSetTxRateDone;
    return status;
}

NDIS_STATUS ApplyPacketFilter(AdapterContext* adapter, NDIS_STATUS status, UCHAR wait) {
    if (status == NDIS_STATUS_PENDING) return status;
    if (status == kProceed) {
        adapter->connection.wait = wait;
        adapter->StepMarker = kMarkPacketFilter;
    }
    status = steps::Run(adapter, kApplyPacketFilter, status);
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkPacketFilterDone;
    return status;
}

}  // namespace core
