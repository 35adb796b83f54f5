#include "core/crypto/mic_failure.h"

#include <cstring>

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/background_work.h"
#include "core/connection/media_status.h"
#include "core/crypto/wep.h"
#include "core/datapath/send_queue.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kGroupKeyError = 14;
constexpr ULONG kPairwiseKeyError = 6;
constexpr int kInitialiseAttempts = 3;
constexpr ULONG kInitialiseTimeoutMs = 1000;

// Status type 0 (authentication, the zeroed first word), then the authentication request
// {length 16, BSSID, padding, flags}.
void IndicateMicFailure(AdapterContext* adapter, BOOLEAN group_key, const UCHAR* transmitter) {
    // Bytes 0..3 stay zero as the status type; the request takes the remaining 16: its length at
    // 4, the address at 8, two zero padding bytes at 14 and the flags at 16.
    UCHAR report[kMicReportBytes] = {};
    const std::span<UCHAR> r(report);
    le::Write32(r, 4, 16);
    std::memcpy(report + 8, transmitter, 6);
    le::Write32(r, 16, group_key ? kGroupKeyError : kPairwiseKeyError);
    NdisMIndicateStatus(adapter->adapter_handle, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION, report,
                        kMicReportBytes);
    NdisMIndicateStatusComplete(adapter->adapter_handle);
}

void StartWindow(AdapterContext* adapter, const UCHAR* transmitter) {
    std::memcpy(adapter->crypto.mic_offender, transmitter, 6);
    adapter->crypto.mic_failure_state = kMicOneFailure;
    NdisMSetTimer(&adapter->countermeasure_timer, kMicWindowMs);
}

void StartCountermeasures(AdapterContext* adapter) {
    CryptoFields& c = adapter->crypto;
    c.mic_failure_state = kMicCountermeasures;
    NdisMSetTimer(&adapter->countermeasure_timer, kMicWindowMs);
    adapter->access_gate = static_cast<USHORT>(adapter->access_gate | kGateDataPath);
    adapter->params.EnableRadio = 0;
    adapter->link_state = kLinkCountermeasures;
    CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
    if (adapter->bus_ops->answers_later) {
        // A timer may not wait for the adapter's answer: the command goes out on its own.
        MakeBackgroundWorkDue(adapter, kBackgroundInitialise);
    } else if (adapter->bus_ops != nullptr && Chip(adapter).IssueCommand != nullptr) {
        for (int attempt = 0; attempt < kInitialiseAttempts; ++attempt) {
            if (attempt != 0) NdisStallExecution(50);
            CommandBlock block{{kCmdInitialize, 0, 0, 0}};
            if (Chip(adapter).IssueCommand(adapter, block, kInitialiseTimeoutMs, 1) ==
                NDIS_STATUS_SUCCESS)
                break;
        }
    }
    adapter->media_disconnected = 1;
    if (adapter->params.port_type == kPortInfrastructure) InvalidateKeySlots(adapter);
    IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
}

}  // namespace

void ReportMicFailure(AdapterContext* adapter, BOOLEAN group_key, const UCHAR* transmitter) {
    CryptoFields& c = adapter->crypto;
    // Compared before the switch, since StartWindow overwrites mic_offender.
    const bool same = std::memcmp(c.mic_offender, transmitter, 6) == 0;
    BOOLEAN pending = FALSE;
    switch (c.mic_failure_state) {
        case kMicIdle:
            StartWindow(adapter, transmitter);
            break;
        case kMicOneFailure:
            // The cancel tells whether the window was still open: pending is set only if the timer
            // had not yet fired. If it had, or if another transmitter failed, this failure counts
            // as the first of a new window.
            NdisMCancelTimer(&adapter->countermeasure_timer, &pending);
            if (pending && same) {
                c.mic_failure_state = kMicGrace;
                NdisMSetTimer(&adapter->countermeasure_timer, kMicGraceMs);
            } else {
                StartWindow(adapter, transmitter);
            }
            break;
        default:
            if (!same) StartWindow(adapter, transmitter);  // setting the timer replaces its wait
            break;
    }
    // Reported in every state. For a second failure the grace timer is already running, so the
    // report goes out ahead of the countermeasures unless it takes longer than the 100 ms.
    IndicateMicFailure(adapter, group_key, transmitter);
}

VOID NTAPI CountermeasureTimerCallback(PVOID, PVOID context, PVOID, PVOID) {
    auto* adapter = static_cast<AdapterContext*>(context);
    CryptoFields& c = adapter->crypto;
    switch (c.mic_failure_state) {
        case kMicOneFailure:
        case kMicCountermeasures:
            c.mic_failure_state = kMicIdle;  // the offender matters again only after StartWindow
            break;
        case kMicGrace:
            StartCountermeasures(adapter);
            break;
        default:
            break;
    }
}

// A length of 0 is what marks a slot as having no key; key material and sequence counters stay as
// they were.
void InvalidateKeySlots(AdapterContext* adapter) {
    for (KeySlot& slot : adapter->crypto.key_slots) slot.key.KeyLength = 0;
}

void ResetCryptoState(AdapterContext* adapter) {
    CryptoFields& c = adapter->crypto;
    c.mic_failure_state = kMicIdle;
    // The slots hold pointers into this same structure, so they must be set again whenever it is
    // zeroed or copied elsewhere. The receive states themselves are not cleared.
    for (ULONG n = 0; n < kKeySlotCount; ++n) c.key_slots[n].receive_state = &c.receive_states[n];
    ResetWepIv(adapter);
}

}  // namespace core
