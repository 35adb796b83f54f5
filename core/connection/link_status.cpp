#include "core/connection/link_status.h"

#include "core/bus_operations.h"
#include "core/connection/background_work.h"
#include "core/connection/connection.h"
#include "core/crypto/mic_failure.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kScanEntryWords = 31;
// 32 words are 64 bytes, exactly kScanSlotBytes; a longer entry would run over into the next slot.
constexpr ULONG kScanEntryAtimWords = 32;
// Supported-rate bytes 4..7 of a stored slot: the BSSID list reports at most four rates.
constexpr ULONG kCutRatesAt = 54;
constexpr ULONG kCutRatesBytes = 4;
constexpr ULONG kRecordHeaderBytes = 4;
constexpr ULONG kBssidBytes = 6;

// Words the record really holds after its length word: the smaller of what it claims and what
// was read.
ULONG RecordWords(std::span<const UCHAR> record) {
    const ULONG claimed = le::Get16(record, 0);
    // Ten bytes read hold (10 - 2) / 2 = 4 words after the length word, so a claim of 6 is cut to
    // 4.
    const ULONG present = record.size() >= 2 ? (static_cast<ULONG>(record.size()) - 2) / 2 : 0;
    return claimed < present ? claimed : present;
}

void CloseDataPath(AdapterContext* a) {
    a->access_gate = static_cast<USHORT>(a->access_gate | kGateDataPath);
}

}  // namespace

void TakeIbssBssid(AdapterContext* adapter) {
    if (!IsAdhocPortType(adapter->params.port_type)) return;
    if (adapter->bus_ops->answers_later) {
        // The link status comes inside a USB completion, where nothing may wait for an answer.
        MakeBackgroundWorkDue(adapter, kBackgroundIbssBssid);
        return;
    }
    UCHAR record[kRecordHeaderBytes + 2 * kBssidBytes];
    USHORT size = 0;
    if (Chip(adapter).ReadConfigRecord(adapter, kRecordCurrentBssid, std::span<UCHAR>(record),
                                       &size, TRUE) != NDIS_STATUS_SUCCESS ||
        size < kRecordHeaderBytes + kBssidBytes) {
        return;  // the BSSID kept is the last one known
    }
    NdisMoveMemory(adapter->connection.current_bssid, record + kRecordHeaderBytes, kBssidBytes);
}

void HandleLinkStatus(AdapterContext* adapter, std::span<const UCHAR> record) {
    // Only a record of exactly one data word carries a status; any other leaves the link state.
    USHORT s = 0;
    if (le::Get16(record, 0) == 2 && RecordWords(record) == 2) {
        s = le::Get16(record, 4);
        switch (s) {
            case kLinkStatusConnected:
            case kLinkStatusApChanged:
            case kLinkStatusApInRange:
                adapter->access_gate = static_cast<USHORT>(adapter->access_gate & ~kGateDataPath);
                adapter->link_state = kLinkAssociated;
                TakeIbssBssid(adapter);
                break;
            case kLinkStatusDisconnected:
            case kLinkStatusAssociationFailed:
                if (adapter->params.port_type != kPortAdhocWithoutBeacons) {
                    CloseDataPath(adapter);
                    adapter->link_state = kLinkStartedNotAssociated;
                    if (adapter->params.port_type == kPortInfrastructure)
                        InvalidateKeySlots(adapter);
                }
                break;
            case kLinkStatusApOutOfRange:
                CloseDataPath(adapter);
                adapter->link_state = kLinkOutOfRange;
                break;
            default:
                break;
        }
    }

    if (adapter->link_state == kLinkAssociated) {
        adapter->link_loss_countdown = -1;
        if (adapter->media_disconnected == 1 && s == kLinkStatusApInRange) {
            adapter->connect_countdown = 1;
            return;
        }
        if (s == kLinkStatusConnected || s == kLinkStatusApChanged) {
            adapter->media_disconnected = 0;
            if (adapter->params.port_type == kPortInfrastructure) InvalidateKeySlots(adapter);
            IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_CONNECT);
        }
        return;
    }
    if (adapter->params.port_type == kPortAdhocWithoutBeacons) return;
    adapter->connect_countdown = -1;
    if (s == kLinkStatusDisconnected || s == kLinkStatusApOutOfRange) {
        if (adapter->media_disconnected == 0 && adapter->link_loss_countdown < 0)
            adapter->link_loss_countdown = 10;
        return;
    }
    if (adapter->media_disconnected != 1 && adapter->monitor_mode == 0) {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    }
}

void HandleScanResults(AdapterContext* adapter, std::span<const UCHAR> record) {
    ConnectionFields& c = adapter->connection;
    const ULONG length = RecordWords(record);
    if (length < 3 || length != le::Get16(record, 0)) {
        // Too short for the two header words, or cut off: nothing usable.
        ++c.malformed_records;
        return;
    }
    // Type word and two header words without entries: the scan ended and found nothing.
    if (length == 3) {
        adapter->scan_pending = 0;
        c.scan_count = 0;
        return;
    }
    const ULONG entry_words =
        le::Get16(record, 2) == kInfoScanResultsAtim ? kScanEntryAtimWords : kScanEntryWords;
    // With 31-word entries a length of 65 leaves 62 words, two entries. A remainder means the
    // entries cannot be told apart; scan_pending stays set on that return.
    if ((length - 3) % entry_words != 0) {
        NdisWriteErrorLogEntry(adapter->adapter_handle, NDIS_ERROR_CODE_HARDWARE_FAILURE, 2, 5u,
                               3u);
        return;
    }
    // Results that no scan is waiting for leave the stored list as it is.
    if (adapter->scan_pending == 0) return;
    adapter->scan_pending = 0;
    ULONG entries = (length - 3) / entry_words;
    if (entries > kScanSlots) entries = kScanSlots;
    // Entries start at data word 2: record byte 4 (length, type) + 4 (two data words).
    for (ULONG n = 0; n < entries; ++n) {
        const std::span<const UCHAR> entry =
            record.subspan(8 + n * entry_words * 2, entry_words * 2);
        UCHAR* slot = c.scan_list[n];
        // A 31-word entry fills 62 of the 64 bytes, so the last two must be cleared of older data.
        NdisZeroMemory(slot, kScanSlotBytes);
        NdisMoveMemory(slot, entry.data(), entry_words * 2);
    }
    for (ULONG n = 0; n < entries; ++n)
        NdisZeroMemory(&c.scan_list[n][kCutRatesAt], kCutRatesBytes);
    c.scan_count = static_cast<USHORT>(entries);
}

void HandleTallies(AdapterContext* adapter, std::span<const UCHAR> record) {
    ConnectionFields& c = adapter->connection;
    const ULONG words = RecordWords(record);
    // Data words follow the type word; a short record adds only the counters it carries.
    const ULONG data = words > 1 ? words - 1 : 0;
    // At most 32 counters are taken from a record, although the tallies array has 44.
    const ULONG counters = data < 32 ? data : 32;
    for (ULONG n = 0; n < counters; ++n) c.tallies[n] += le::Get16(record, 4 + 2 * n);
    // Replaces the chip's count instead of adding to it, because the driver does the decrypting
    // and keeps its own total.
    if (adapter->params.DecryptInDriver) c.tallies[18] = c.undecryptable;
}

void RouteInformationRecord(AdapterContext* adapter, std::span<const UCHAR> record) {
    // The type word ends at byte 4, so a shorter record cannot be routed and is counted as
    // malformed.
    if (record.size() >= 4) {
        switch (le::Get16(record, 2)) {
            case kInfoTallies:
                HandleTallies(adapter, record);
                break;
            case kInfoScanResults:
            case kInfoScanResultsAtim:
                HandleScanResults(adapter, record);
                break;
            case kInfoLinkStatus:
                HandleLinkStatus(adapter, record);
                break;
            default:
                break;
        }
    } else {
        ++adapter->connection.malformed_records;
    }
}

void InitializeLinkStatus(AdapterContext* adapter) {
    ConnectionFields& c = adapter->connection;
    adapter->scan_pending = 0;
    c.scan_count = 0;
    NdisZeroMemory(c.scan_list, sizeof c.scan_list);
}

}  // namespace core
