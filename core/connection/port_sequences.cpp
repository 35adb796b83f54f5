// Port enable and disable, disassociation and (re)association.
#include <span>

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/connection/link_status.h"
#include "core/connection/step_sequence.h"
#include "core/crypto/mic_failure.h"
#include "platform/kernel/le_bytes.h"

namespace core {

// Slots 0 and 2 in use give 0x05. The valid byte alone decides, so clearing it, as Disassociate
// does, takes a key out of the mask without wiping its bytes.
USHORT KeyPresence(const AdapterContext* adapter) {
    USHORT bits = 0;
    for (USHORT n = 0; n < 4; ++n) {
        if (adapter->connection.key_slots[n][kKeySlotValidByte] != 0)
            bits = static_cast<USHORT>(bits | (1u << n));
    }
    return bits;
}

namespace {

using steps::kCommand;
using steps::kRead;
using steps::kWrite;
using steps::Step;
using steps::SubStep;

// The gate bit works in reverse: set means closed, clear means open.
void OpenDataPath(AdapterContext* a) {
    a->access_gate = static_cast<USHORT>(a->access_gate & ~kGateDataPath);
}
void CloseDataPath(AdapterContext* a) {
    a->access_gate = static_cast<USHORT>(a->access_gate | kGateDataPath);
}

// The change is a read, a modification and a write of a byte shared by several flags, so it needs
// adapter_lock or a concurrent change could be lost. The caller must not already hold the lock, as
// NDIS spin locks are not recursive.
void SetChipStateBit(AdapterContext* a, UCHAR bit, bool set) {
    NdisAcquireSpinLock(&a->adapter_lock);
    a->chip_state = static_cast<UCHAR>(set ? a->chip_state | bit : a->chip_state & ~bit);
    NdisReleaseSpinLock(&a->adapter_lock);
}

// ---- EnablePort ----
USHORT PortTypeRecord(const AdapterContext* a) {
    return static_cast<USHORT>(a->params.port_type);
}
USHORT Channel(const AdapterContext* a) {
    return static_cast<USHORT>(a->params.DSChannel);
}
USHORT Beacon(const AdapterContext* a) {
    return a->params.BeaconPeriod;
}
USHORT Atim(const AdapterContext* a) {
    return a->params.ATIMWindow;
}
bool BasicRatesSet(const AdapterContext* a) {
    return a->params.BasicRates != 0;
}
USHORT Basic(const AdapterContext* a) {
    return a->params.BasicRates;
}
void OwnSsid(AdapterContext* a) {
    steps::BuildSsid(a, kRecordOwnSsid, false);
}
void DesiredSsid(AdapterContext* a) {
    steps::BuildSsid(a, kRecordDesiredSsid, true);
}

// Completes the enable command for port type 3. The data path opens and the connect is reported
// right here, without waiting for a link status; a failed enable changes none of this.
bool AdhocStarted(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) return false;
    OpenDataPath(a);
    a->link_state = kLinkAdhocRunning;
    if (a->media_disconnected) {
        a->media_disconnected = 0;
        IndicateMediaStatus(a, NDIS_STATUS_MEDIA_CONNECT);
    }
    return true;
}

// Infrastructure: whatever the enable returned, the chip may sleep again.
bool InfrastructureEnabled(AdapterContext* a, NDIS_STATUS& status) {
    if (a->bus_ops->host_sleep) {
        NdisAcquireSpinLock(&a->adapter_lock);
        a->chip_state = static_cast<UCHAR>(a->chip_state & ~kChipPortDisabling);
        if (a->chip_state & kChipSleepCapable) NdisMSetTimer(&a->sleep_timer, 5);
        NdisReleaseSpinLock(&a->adapter_lock);
    }
    return status == NDIS_STATUS_SUCCESS;
}

// Ad hoc data frames carry the BSSID the chip chose in address 3. A chip that does not tell it
// leaves the last one known; the port runs either way.
bool IbssBssidRead(AdapterContext* a, NDIS_STATUS& status) {
    // Three words make up the six address bytes, low byte first: 0x2211 is stored as 0x11, 0x22.
    if (status == NDIS_STATUS_SUCCESS && steps::ReadWordCount(a) >= 3) {
        for (ULONG n = 0; n < 3; ++n) {
            const USHORT word = steps::ReadWord(a, n);
            a->connection.current_bssid[2 * n] = static_cast<UCHAR>(word);
            a->connection.current_bssid[2 * n + 1] = static_cast<UCHAR>(word >> 8);
        }
    }
    // The port is already running at this point, so a failed BSSID read must not turn the whole
    // enable into a failure.
    status = NDIS_STATUS_SUCCESS;
    return true;
}

constexpr Step kEnableAdhocWithoutBeacons[] = {
    {SubStep(kWrite, kRecordPortType), nullptr, nullptr, PortTypeRecord, 0, nullptr},
    {SubStep(kWrite, kRecordOwnChannel), nullptr, nullptr, Channel, 0, nullptr},
    {SubStep(kCommand, kCmdEnablePort), nullptr, nullptr, nullptr, 500, AdhocStarted},
    {SubStep(kRead, kRecordCurrentBssid), nullptr, nullptr, nullptr, 0, IbssBssidRead},
};
constexpr Step kEnableAdhoc[] = {
    {SubStep(kWrite, kRecordPortType), nullptr, nullptr, PortTypeRecord, 0, nullptr},
    {SubStep(kWrite, kRecordOwnChannel), nullptr, nullptr, Channel, 0, nullptr},
    {SubStep(kWrite, kRecordBeaconPeriod), nullptr, nullptr, Beacon, 0, nullptr},
    {SubStep(kWrite, kRecordAtimWindow), nullptr, nullptr, Atim, 0, nullptr},
    {SubStep(kWrite, kRecordBasicRates), BasicRatesSet, nullptr, Basic, 0, nullptr},
    {SubStep(kWrite, kRecordOwnSsid), nullptr, OwnSsid, nullptr, 0, nullptr},
    {SubStep(kCommand, kCmdEnablePort), nullptr, nullptr, nullptr, 500, nullptr},
};
constexpr Step kEnableInfrastructure[] = {
    {SubStep(kWrite, kRecordPortType), nullptr, nullptr, PortTypeRecord, 0, nullptr},
    {SubStep(kCommand, kCmdEnablePort), nullptr, nullptr, nullptr, 500, InfrastructureEnabled},
};

// ---- Disassociate ----
void WepFlagsRecord(AdapterContext* a);
bool FlagsWritten(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) return false;
    if (a->params.port_type == kPortInfrastructure) InvalidateKeySlots(a);
    return true;
}
constexpr Step kDisassociate[] = {
    {SubStep(kWrite, kRecordKeyPresence), nullptr, nullptr, KeyPresence, 0, nullptr},
    {SubStep(kWrite, kRecordWepFlags), nullptr, WepFlagsRecord, nullptr, 0, FlagsWritten},
    {SubStep(kCommand, kCmdDisablePort), nullptr, nullptr, nullptr, 1000, nullptr},
};

// ---- Associate / ReassociateWpa ----
bool WpaMode(const AdapterContext* a) {
    return a->authentication_mode >= 3;
}

// Association information: fixed part (length 40), then the SSID element and the WPA element.
void BuildAssociationInfo(AdapterContext* a, bool with_wpa) {
    // The block is rebuilt from zero, so a shorter SSID or an association without WPA leaves no
    // bytes of the previous one.
    ConnectionFields& c = a->connection;
    const std::span<UCHAR> info(c.association_info);
    NdisZeroMemory(c.association_info, sizeof c.association_info);
    // 32 bytes is the longest SSID that 802.11 allows.
    const ULONG ssid_length =
        steps::TextLength(a->params.SSID) > 32 ? 32 : steps::TextLength(a->params.SSID);
    // Two bytes of element header, the SSID and, with WPA, 24 more: a four-byte SSID gives 2 + 4 +
    // 24 = 30. The largest case ends at byte 42 + 32 + 24 = 98, well inside the 168-byte buffer.
    const ULONG elements = 2 + ssid_length + (with_wpa ? 24u : 0u);
    le::Write32(info, 0, 40);
    le::Write32(info, 16, elements);
    // Offset at which the elements start, just behind the fixed part; the SSID element begins
    // there with id 0 and its length.
    le::Write32(info, 20, 40);
    info[40] = 0;
    info[41] = static_cast<UCHAR>(ssid_length);
    if (ssid_length > 0) NdisMoveMemory(&info[42], a->params.SSID.Buffer, ssid_length);
    if (with_wpa) NdisMoveMemory(&info[42 + ssid_length], a->wpa_template, sizeof a->wpa_template);
}

void WpaElement(AdapterContext* a) {
    const std::span<UCHAR> r(a->connection.record);
    // Outside WPA mode the record is still written, with a single zero word in place of the
    // element.
    if (!WpaMode(a)) {
        steps::BuildOneWord(a, kRecordWpaElement, 0);
        return;
    }
    SelectWpaCiphers(a);
    // One type word, one word for the template's size and twelve words for its 24 bytes make 14.
    le::Write16(r, 0, 14);
    le::Write16(r, 2, kRecordWpaElement);
    le::Write16(r, 4, sizeof a->wpa_template);
    NdisMoveMemory(&r[6], a->wpa_template, sizeof a->wpa_template);
}
bool WpaElementWritten(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) return false;
    // Uses the same WpaMode test as WpaElement, so the stored information agrees with the element
    // the chip was given.
    BuildAssociationInfo(a, WpaMode(a));
    return true;
}
// The port goes down before the element and the SSIDs are written and comes up again after them,
// so the new association starts with the full set.
constexpr Step kAssociate[] = {
    {SubStep(kCommand, kCmdDisablePort), nullptr, nullptr, nullptr, 500, nullptr},
    {SubStep(kWrite, kRecordWpaElement), nullptr, WpaElement, nullptr, 0, WpaElementWritten},
    {SubStep(kWrite, kRecordDesiredSsid), nullptr, DesiredSsid, nullptr, 0, nullptr},
    {SubStep(kWrite, kRecordOwnSsid), nullptr, OwnSsid, nullptr, 0, nullptr},
    {SubStep(kCommand, kCmdEnablePort), nullptr, nullptr, nullptr, 500, nullptr},
};

void FullWpaElement(AdapterContext* a) {
    const std::span<UCHAR> r(a->connection.record);
    // The length word does not count itself, hence 2 * 42 + 2 = 86 bytes. The template ends at
    // byte 30; without the clearing, the rest would carry leftovers of an earlier record to the
    // chip.
    NdisZeroMemory(&r[0], 2 * 42 + 2);
    le::Write16(r, 0, 42);
    le::Write16(r, 2, kRecordWpaElement);
    le::Write16(r, 4, sizeof a->wpa_template);
    NdisMoveMemory(&r[6], a->wpa_template, sizeof a->wpa_template);
}
bool FullWpaElementWritten(AdapterContext* a, NDIS_STATUS& status) {
    if (status != NDIS_STATUS_SUCCESS) return false;
    // No mode test here: this sequence sends the template unconditionally, so the information
    // includes it as well.
    BuildAssociationInfo(a, true);
    return true;
}
// Unlike kAssociate it writes no SSID records, so the port comes back up with the SSIDs the chip
// already has.
constexpr Step kReassociateWpa[] = {
    {SubStep(kCommand, kCmdDisablePort), nullptr, nullptr, nullptr, 500, nullptr},
    {SubStep(kWrite, kRecordWpaElement), nullptr, FullWpaElement, nullptr, 0,
     FullWpaElementWritten},
    {SubStep(kCommand, kCmdEnablePort), nullptr, nullptr, nullptr, 500, nullptr},
};

void WepFlagsRecord(AdapterContext* a) {
    const AdapterParameters& p = a->params;
    // Starts afresh whenever the flags record is built.
    a->connection.encryption_seen = 0;
    // Decryption and encryption in the driver with WepReq set and a WEPFactor of 0 give 0x80 +
    // 0x10 + 0x01 = 0x91.
    steps::BuildOneWord(
        a, kRecordWepFlags,
        static_cast<USHORT>((p.DecryptInDriver ? 0x80 : 0) | (p.EncryptInDriver ? 0x10 : 0) |
                            (p.WepReq != 0 ? 0x01 : 0) | p.WEPFactor));
}

}  // namespace

NDIS_STATUS EnablePort(AdapterContext* adapter, NDIS_STATUS status) {
    if (status == NDIS_STATUS_PENDING) return status;
    if (status == kProceed) adapter->StepMarker = kMarkEnablePort;
    switch (adapter->params.port_type) {
        case kPortAdhocWithoutBeacons:
            status = steps::Run(adapter, kEnableAdhocWithoutBeacons, status);
            break;
        case kPortAdhoc:
            status = steps::Run(adapter, kEnableAdhoc, status);
            break;
        default:
            status = steps::Run(adapter, kEnableInfrastructure, status);
            break;
    }
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkEnablePortDone;
    return status;
}

NDIS_STATUS DisablePort(AdapterContext* adapter, NDIS_STATUS, UCHAR wait) {
    if (adapter->params.EnableRadio == 0) return NDIS_STATUS_ADAPTER_NOT_READY;
    adapter->connection.wait = wait;
    if (adapter->bus_ops->host_sleep) SetChipStateBit(adapter, kChipPortDisabling, true);
    CommandBlock block{{kCmdDisablePort, 0, 0, 0}};
    adapter->connection.sub_step = SubStep(kCommand, kCmdDisablePort);
    const NDIS_STATUS command = Chip(adapter).IssueCommand(adapter, block, 1000, wait);
    if (adapter->bus_ops->host_sleep) SetChipStateBit(adapter, kChipPortDisabling, false);
    CloseDataPath(adapter);
    adapter->link_state = kLinkStartedNotAssociated;
    if (adapter->media_disconnected) {
        adapter->pending_status = NDIS_STATUS_ADAPTER_NOT_READY;
    } else {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
        adapter->pending_status = NDIS_STATUS_SUCCESS;
    }
    if (command != NDIS_STATUS_SUCCESS) return command;
    return adapter->pending_status;
}

NDIS_STATUS Disassociate(AdapterContext* adapter, NDIS_STATUS status) {
    if (status == NDIS_STATUS_PENDING) return status;
    ConnectionFields& c = adapter->connection;
    if (status == kProceed) {
        // These settings change before the radio check, so they hold even when the radio is off,
        // and before Run, because the key presence and WEP flags records are built from them.
        adapter->params.WepReq = 0;
        adapter->params.exclude_unencrypted = 0;
        // The mask keeps the index within the four slots.
        c.key_slots[adapter->params.transmit_key_index & 3][kKeySlotValidByte] = 0;
        if (adapter->params.EnableRadio == 0) {
            adapter->StepMarker = kMarkDisassociateDone;
            return NDIS_STATUS_ADAPTER_NOT_READY;
        }
    }
    status = steps::Run(adapter, kDisassociate, status);
    if (status == NDIS_STATUS_PENDING) return status;
    adapter->StepMarker = kMarkDisassociateDone;
    if (status != NDIS_STATUS_SUCCESS) return status;
    // Success means that a connected medium was taken down; without one the caller gets
    // ADAPTER_NOT_READY although the steps succeeded.
    if (adapter->media_disconnected == 0) {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
        return NDIS_STATUS_SUCCESS;
    }
    return NDIS_STATUS_ADAPTER_NOT_READY;
}

NDIS_STATUS Associate(AdapterContext* adapter, NDIS_STATUS status, ULONG ssid_length,
                      const UCHAR* ssid) {
    if (status == NDIS_STATUS_PENDING) return status;
    // The SSID arguments are used on the first call only; re-entries work from the copy in params.
    // The source must not lie in the params.SSID buffer, which is freed or zeroed before the copy.
    if (status == kProceed) {
        CountedString& s = adapter->params.SSID;
        if (ssid_length > 32) ssid_length = 32;
        if (ssid_length > 0 && ssid == nullptr) return NDIS_STATUS_INVALID_DATA;
        // One byte more than the SSID is required, so a 32-byte name needs 33 and the stored text
        // ends in a zero.
        if (s.MaximumLength < ssid_length + 1 || s.Buffer == nullptr) {
            PVOID grown = nullptr;
            if (NdisAllocateMemory(&grown, ssid_length + 1, 0, HighestAcceptableMax) !=
                    NDIS_STATUS_SUCCESS ||
                grown == nullptr) {
                return NDIS_STATUS_RESOURCES;
            }
            // The old buffer is released after the new one has been obtained, so a failed
            // allocation leaves the previous SSID in place.
            if (s.Buffer != nullptr) NdisFreeMemory(s.Buffer, s.MaximumLength, 0);
            s.Buffer = grown;
            s.MaximumLength = static_cast<USHORT>(ssid_length + 1);
        }
        NdisZeroMemory(s.Buffer, s.MaximumLength);
        if (ssid_length > 0) NdisMoveMemory(s.Buffer, ssid, ssid_length);
        s.Length = static_cast<USHORT>(ssid_length);
        // With the radio off the SSID is kept for later and the call succeeds without touching the
        // chip.
        if (adapter->params.EnableRadio == 0) return NDIS_STATUS_SUCCESS;
    }
    status = steps::Run(adapter, kAssociate, status);
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkAssociateDone;
    return status;
}

NDIS_STATUS ReassociateWpa(AdapterContext* adapter, NDIS_STATUS status, UCHAR wait) {
    if (status == NDIS_STATUS_PENDING) return status;
    // Stored again on each re-entry, because the flag is handed to the chip operations that
    // follow.
    adapter->connection.wait = wait;
    status = steps::Run(adapter, kReassociateWpa, status);
    // Mirrors whether an operation is still outstanding, so it is cleared on success and failure
    // alike.
    adapter->association_pending = status == NDIS_STATUS_PENDING ? 1 : 0;
    if (status != NDIS_STATUS_PENDING) adapter->StepMarker = kMarkAssociateDone;
    return status;
}

}  // namespace core
