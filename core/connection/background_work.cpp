#include "core/connection/background_work.h"

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/crypto/crypto_fields.h"
#include "core/reconfigure/reconfigure.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr ULONG kInitialiseTimeoutMs = 1000;
constexpr ULONG kRecordHeaderBytes = 4;
constexpr ULONG kBssidBytes = 6;
constexpr USHORT kBssidRecordWords = 4;  // the id and three data words

struct Kind {
    UCHAR bit;
    USHORT gate;  // the access gate bit that closes its path
};
constexpr Kind kKinds[] = {
    {kBackgroundPowerRecord, kGateRecordWrites},
    {kBackgroundInitialise, kGateCommands},
    {kBackgroundIbssBssid, kGateRecordReads},
};

NDIS_STATUS Send(AdapterContext* adapter, UCHAR kind) {
    switch (kind) {
        case kBackgroundPowerRecord: {
            UCHAR record[6];
            BuildPowerRecord(adapter, record);
            return Chip(adapter).WriteConfigRecord(adapter, std::span<const UCHAR>(record), 0);
        }
        case kBackgroundInitialise: {
            CommandBlock block{{kCmdInitialize, 0, 0, 0}};
            return Chip(adapter).IssueCommand(adapter, block, kInitialiseTimeoutMs, 0);
        }
        default: {
            UCHAR record[kRecordHeaderBytes + 2 * kBssidBytes];
            USHORT size = 0;
            return Chip(adapter).ReadConfigRecord(adapter, kRecordCurrentBssid,
                                                  std::span<UCHAR>(record), &size, 0);
        }
    }
}

}  // namespace

bool BackgroundIdle(const AdapterContext* adapter) {
    return adapter->query_pending == 0 && adapter->set_pending == 0 &&
           adapter->association_pending == 0 && adapter->connection.background_pending == 0;
}

void BuildPowerRecord(const AdapterContext* adapter, UCHAR (&record)[6]) {
    const std::span<UCHAR> r(record);
    le::Write16(r, 0, 2);
    le::Write16(r, 2, kRecordPowerManagement);
    le::Write16(r, 4, PowerSavingWord(adapter));
}

void MakeBackgroundWorkDue(AdapterContext* adapter, UCHAR kind) {
    adapter->connection.background_due =
        static_cast<UCHAR>(adapter->connection.background_due | kind);
    RunBackgroundWork(adapter);
}

void RunBackgroundWork(AdapterContext* adapter) {
    ConnectionFields& c = adapter->connection;
    // Countermeasures that have ended no longer want the MAC reset.
    if (adapter->crypto.mic_failure_state != kMicCountermeasures)
        c.background_due = static_cast<UCHAR>(c.background_due & ~kBackgroundInitialise);
    if (!BackgroundIdle(adapter)) return;
    for (const Kind& k : kKinds) {
        if ((c.background_due & k.bit) == 0 || (adapter->access_gate & k.gate) != 0) continue;
        // Refused (the slot is taken by a request nobody marked, or the bus is closed): it stays
        // due, and so does everything after it.
        if (Send(adapter, k.bit) != NDIS_STATUS_PENDING) return;
        c.background_due = static_cast<UCHAR>(c.background_due & ~k.bit);
        c.background_pending = k.bit;
        return;
    }
}

void FinishBackgroundWork(AdapterContext* adapter, NDIS_STATUS status,
                          std::span<const UCHAR> data) {
    ConnectionFields& c = adapter->connection;
    const UCHAR kind = c.background_pending;
    c.background_pending = 0;
    if (kind != kBackgroundIbssBssid || status != NDIS_STATUS_SUCCESS) return;
    // {length word, record id, BSSID}: the BSSID kept is the last one known unless this is it.
    std::uint16_t words = 0, id = 0;
    if (!le::Read16(data, 0, words) || !le::Read16(data, 2, id) || words < kBssidRecordWords ||
        id != kRecordCurrentBssid || data.size() < kRecordHeaderBytes + kBssidBytes)
        return;
    NdisMoveMemory(c.current_bssid, data.data() + kRecordHeaderBytes, kBssidBytes);
}

}  // namespace core
