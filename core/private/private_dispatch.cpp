// The private request codes behind the query and set handlers: which codes the query handler
// answers itself, and what a set of each code does. The configuration pairs (0xFF03) share the
// work of the engineering and status codes they stand for.
#include <cstring>

#include "core/bus_operations.h"
#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/datapath/send_queue.h"
#include "core/parameters/channel_frequencies.h"
#include "core/private/private_oids.h"
#include "core/private/private_requests.h"
#include "core/reconfigure/reconfigure.h"
#include "core/requests/set_handlers.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

constexpr char kBuildDate[] = "Oct 17 2003";     // answered without its terminator
constexpr ULONG kInterfaceVersion = 0x00010001;  // u16 1, u16 1

// The code a configuration get or set stands for.
NDIS_OID Canonical(NDIS_OID oid) {
    switch (oid) {
        case OID_AIR_GET_RECORD:
        case OID_AIR_SET_RECORD:
            return OID_AIR_CONFIG_RECORD;
        case OID_AIR_GET_PRODUCTION_DATA:
        case OID_AIR_SET_PRODUCTION_DATA:
            return OID_AIR_PRODUCTION_DATA;
        case OID_AIR_GET_MEMORY:
        case OID_AIR_SET_MEMORY:
        case OID_AIR_AUX_MEMORY_WRITE:
            return OID_AIR_AUX_MEMORY;
        case OID_AIR_GET_MIB:
        case OID_AIR_SET_MIB:
            return OID_AIR_MIB;
        case OID_AIR_GET_NETWORK_MODE:
        case OID_AIR_SET_NETWORK_MODE:
            return OID_AIR_NETWORK_MODE;
        case OID_AIR_GET_ENCRYPTION:
        case OID_AIR_SET_ENCRYPTION:
            return OID_AIR_ENCRYPTION;
        case OID_AIR_GET_RATE_MASK:
        case OID_AIR_SET_RATE_MASK:
            return OID_AIR_RATE_MASK;
        case OID_AIR_GET_TALLIES:
            return OID_AIR_TALLIES;
        default:
            return oid;
    }
}

// Set codes of the configuration group and the engineering set that shares its code with a get:
// they never reach the query side.
bool SetOnly(NDIS_OID oid) {
    switch (oid) {
        case OID_AIR_SET_RECORD:
        case OID_AIR_SET_PRODUCTION_DATA:
        case OID_AIR_SET_MEMORY:
        case OID_AIR_SET_MIB:
        case OID_AIR_SET_NETWORK_MODE:
        case OID_AIR_SET_ENCRYPTION:
        case OID_AIR_SET_RATE_MASK:
        case OID_AIR_AUX_MEMORY_WRITE:
            return true;
        default:
            return false;
    }
}

// Get codes of the configuration group: a set of one is no request these drivers know.
bool GetOnly(NDIS_OID oid) {
    switch (oid) {
        case OID_AIR_GET_RECORD:
        case OID_AIR_GET_PRODUCTION_DATA:
        case OID_AIR_GET_MEMORY:
        case OID_AIR_GET_MIB:
        case OID_AIR_GET_NETWORK_MODE:
        case OID_AIR_GET_ENCRYPTION:
        case OID_AIR_GET_RATE_MASK:
        case OID_AIR_GET_TALLIES:
            return true;
        default:
            return false;
    }
}

void AnswerChannelFrequencies(AdapterContext* adapter, QueryAnswer& answer) {
    ULONG frequencies[kChannelCount] = {};
    ULONG count = 0;
    for (ULONG bit = 0; bit < kChannelCount; ++bit) {
        if ((adapter->connection.channel_mask >> bit) & 1)
            frequencies[count++] = ChannelFrequencyKhz(bit + 1);
    }
    const std::span<UCHAR> out = answer.Direct(adapter, 4 * count);
    if (out.empty()) return;
    for (ULONG n = 0; n < count; ++n) le::Write32(out, 4 * n, frequencies[n]);
}

void AnswerTallies(AdapterContext* adapter, QueryAnswer& answer) {
    if (adapter->request.length < kTalliesAnswerBytes) return answer.TooShort(kTalliesAnswerBytes);
    RequestTallies(adapter);  // the counters asked for now arrive later; these are the last ones
    const std::span<UCHAR> out = answer.Direct(adapter, kTalliesAnswerBytes);
    for (ULONG n = 0; n < kTallyCounters; ++n)
        le::Write32(out, 4 * n, adapter->connection.tallies[n]);
}

void AnswerRegisters(AdapterContext* adapter, QueryAnswer& answer) {
    constexpr ULONG kBytes = 2 * kRegisterSnapshotWords;
    if (adapter->request.length < kBytes) return answer.TooShort(kBytes);
    if (Chip(adapter).SnapshotRegisters == nullptr) {
        answer.status = NDIS_STATUS_NOT_SUPPORTED;
        answer.size = kBytes;
        return;
    }
    USHORT words[kRegisterSnapshotWords] = {};
    answer.status =
        Chip(adapter).SnapshotRegisters(adapter, std::span<USHORT, kRegisterSnapshotWords>(words));
    const std::span<UCHAR> out = answer.Direct(adapter, kBytes);
    for (ULONG n = 0; n < kRegisterSnapshotWords; ++n) le::Write16(out, 2 * n, words[n]);
}

void AnswerFirmwareName(AdapterContext* adapter, QueryAnswer& answer) {
    const UCHAR* name = adapter->connection.firmware_name;
    ULONG length = 0;
    while (length < kFirmwareNameBytes && name[length] != 0) ++length;
    answer.Range(name, length + 1);  // with its terminating zero
}

UCHAR EncryptionLevel(const AdapterContext* adapter) {
    if (adapter->params.WepReq == 0) return 0;
    return static_cast<UCHAR>(0x02 | (adapter->params.key_length == 13 ? 0x04 : 0));
}

// ---- sets ----

NDIS_STATUS NeedBytes(const AdapterContext* adapter, ULONG bytes, ULONG& size) {
    size = bytes;
    return adapter->request.length < bytes ? NDIS_STATUS_BUFFER_TOO_SHORT : NDIS_STATUS_SUCCESS;
}

void SetNetworkMode(AdapterContext* adapter, UCHAR mode) {
    AdapterParameters& p = adapter->params;
    p.NetworkType = mode;
    p.port_type = PortTypeFor(mode);  // takes effect at the next bring-up
}

void SetEncryptionLevel(AdapterContext* adapter, UCHAR level) {
    AdapterParameters& p = adapter->params;
    p.WepReq = level;
    p.exclude_unencrypted = level != 0 ? 1 : 0;
    if (level != 0) p.key_length = (level & 0x04) != 0 ? 13 : 5;
}

// Rates in 500 kbit/s mapped exactly; anything else asks for every rate.
USHORT MaskOfRate(USHORT rate) {
    switch (rate) {
        case 22:
            return 8;
        case 11:
            return 4;
        case 4:
            return 2;
        case 2:
            return 1;
        default:
            return 15;
    }
}

// The 802.11 set codes mirrored under 0xFF0301xx and 0xFF0302xx.
NDIS_OID MirroredOid(NDIS_OID oid) {
    switch (oid) {
        case 0xFF030101:
        case 0xFF030102:
        case 0xFF030108:
        case 0xFF030113:
        case 0xFF030114:
        case 0xFF030115:
        case 0xFF030118:
        case 0xFF03011A:
        case 0xFF03011B:
        case 0xFF03011C:
        case 0xFF03011D:
        case 0xFF03011E:
        case 0xFF03011F:
        case 0xFF030120:
        case 0xFF030204:
        case 0xFF030211:
            return 0x0D010000 | (oid & 0xFFFF);
        default:
            return 0;
    }
}

}  // namespace

BOOLEAN QueryPrivate(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer) {
    if (SetOnly(oid)) return FALSE;
    adapter->connection.wait = WaitFlag(adapter);
    const AdapterParameters& p = adapter->params;
    const ConnectionFields& c = adapter->connection;
    switch (Canonical(oid)) {
        case OID_AIR_CONFIG_RECORD:
            QueryConfigRecord(adapter, answer);
            break;
        case OID_AIR_PRODUCTION_DATA:
            QueryProductionData(adapter, answer);
            break;
        case OID_AIR_CHIP_COMMAND:
            QueryChipCommand(adapter, answer);
            break;
        case OID_AIR_AUX_MEMORY:
            QueryAuxMemory(adapter, answer);
            break;
        case OID_AIR_INTERFACE_VERSION:
            answer.Set32(kInterfaceVersion);
            break;
        case OID_AIR_NETWORK_MODE:
            answer.Set8(p.NetworkType);
            break;
        case OID_AIR_CURRENT_BSSID:
        case OID_AIR_CURRENT_RATE:
        case OID_AIR_RATE_MASK:
        case OID_AIR_LINK_QUALITY:
        case OID_AIR_SIGNAL_LEVEL:
        case OID_AIR_GET_CHANNEL:
        case OID_AIR_GET_FREQUENCY:
            QueryFromRecord(adapter, Canonical(oid), answer);
            break;
        case OID_AIR_LINK_STATE:
            answer.Set16(adapter->link_state);
            break;
        case OID_AIR_CHANNEL_FREQUENCIES:
            AnswerChannelFrequencies(adapter, answer);
            break;
        case OID_AIR_STATUS_ZERO:
        case OID_AIR_GET_FLAG_ZERO:
            answer.Set32(0);
            break;
        case OID_AIR_GET_FLAG_ONE:
            answer.Set32(1);
            break;
        case OID_AIR_STATUS_EMPTY:
            if (adapter->request.length < 4) {
                answer.TooShort(4);
            } else {
                answer.size = 0;
            }
            break;
        case OID_AIR_TALLIES:
            AnswerTallies(adapter, answer);
            break;
        case OID_AIR_REGISTERS:
            AnswerRegisters(adapter, answer);
            break;
        case OID_AIR_MIB:
            QueryMib(adapter, answer);
            break;
        case OID_AIR_FIRMWARE_VERSION:
            answer.Set32(c.firmware_version);
            break;
        case OID_AIR_FIRMWARE_NAME:
            AnswerFirmwareName(adapter, answer);
            break;
        case OID_AIR_ENCRYPTION:
            answer.Set8(EncryptionLevel(adapter));
            break;
        case OID_AIR_GET_BUILD_DATE:
            answer.Range(kBuildDate, sizeof kBuildDate - 1);
            break;
        case OID_AIR_GET_CHANNEL_MASK:
            answer.Set16(c.channel_mask);
            break;
        case OID_AIR_GET_RADIO:
            answer.Set32(p.EnableRadio);
            break;
        case OID_AIR_GET_SERIAL_NUMBER:
            answer.Range(c.serial_number, sizeof c.serial_number);
            break;
        case OID_AIR_GET_ENCRYPTED_RX:
            answer.Set32(p.WepReq == 0 ? 1 : c.encryption_seen);
            break;
        case OID_AIR_GET_MONITOR_FLAGS:
            answer.Set32(p.MonitorModeFlags);
            break;
        case OID_AIR_GET_POWER_MODE:
            answer.Set8(static_cast<UCHAR>(p.PSMode));
            break;
        default:
            return FALSE;
    }
    return TRUE;
}

void ContinuePrivateQuery(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status,
                          std::span<const UCHAR> response, QueryAnswer& answer) {
    switch (Canonical(oid)) {
        case OID_AIR_CONFIG_RECORD:
            return AnswerConfigRecord(adapter, status, response, answer);
        case OID_AIR_PRODUCTION_DATA:
            return AnswerProductionData(adapter, status, response, answer);
        case OID_AIR_CHIP_COMMAND:
            return AnswerChipCommand(adapter, status, response, answer);
        case OID_AIR_AUX_MEMORY:
            return AnswerAuxMemory(adapter, status, response, answer);
        case OID_AIR_CURRENT_BSSID:
        case OID_AIR_CURRENT_RATE:
        case OID_AIR_RATE_MASK:
        case OID_AIR_LINK_QUALITY:
        case OID_AIR_SIGNAL_LEVEL:
        case OID_AIR_GET_CHANNEL:
        case OID_AIR_GET_FREQUENCY:
            return AnswerFromStatusRecord(adapter, Canonical(oid), status, answer);
        case OID_AIR_MIB:
            return AnswerMibFromRecord(adapter, status, answer);
        default:
            // No other private query waits for the chip.
            answer.status = NDIS_STATUS_FAILURE;
            answer.size = 0;
            return;
    }
}

NDIS_STATUS SetPrivate(AdapterContext* adapter, NDIS_OID oid, ULONG& size) {
    adapter->connection.wait = WaitFlag(adapter);
    const PendingRequest& r = adapter->request;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    size = 0;
    if (GetOnly(oid)) return NDIS_STATUS_INVALID_OID;
    switch (Canonical(oid)) {
        case OID_AIR_CONFIG_RECORD:
            return SetConfigRecord(adapter, size);
        case OID_AIR_PRODUCTION_DATA:
            return SetProductionData(adapter, size);
        case OID_AIR_CHIP_COMMAND:
            return SetChipCommand(adapter, size);
        case OID_AIR_AUX_PORT_ON:
        case OID_AIR_AUX_PORT_OFF:
            return Chip(adapter).SetAuxPort(adapter, oid == OID_AIR_AUX_PORT_ON ? TRUE : FALSE,
                                            WaitFlag(adapter));
        case OID_AIR_AUX_MEMORY:
            return SetAuxMemory(adapter, size);
        case OID_AIR_BLOCK_ACCESS:
            adapter->access_gate |= kGateDataPath | kGateRecordReads | kGateRecordWrites;
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_UNBLOCK_ACCESS:
            adapter->access_gate = static_cast<USHORT>(
                adapter->access_gate & ~(kGateDataPath | kGateRecordReads | kGateRecordWrites));
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_FLASH_WRITE:
            return SetFlash(adapter, size);
        case OID_AIR_NETWORK_MODE:
            if ((status = NeedBytes(adapter, 1, size)) != NDIS_STATUS_SUCCESS) return status;
            SetNetworkMode(adapter, r.in8);
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_CURRENT_BSSID:
            return NDIS_STATUS_NOT_SUPPORTED;
        case OID_AIR_RATE:
            if ((status = NeedBytes(adapter, 2, size)) != NDIS_STATUS_SUCCESS) return status;
            return SetTxRate(adapter, kProceed, MaskOfRate(r.in16));
        case OID_AIR_MIB:
            return SetMib(adapter, size);
        case OID_AIR_RECONNECT:
            return Reconnect(adapter);
        case OID_AIR_ENCRYPTION:
            if ((status = NeedBytes(adapter, 1, size)) != NDIS_STATUS_SUCCESS) return status;
            SetEncryptionLevel(adapter, r.in8);
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_RATE_MASK:
            if ((status = NeedBytes(adapter, 2, size)) != NDIS_STATUS_SUCCESS) return status;
            return SetTxRate(adapter, kProceed, r.in16);
        case OID_AIR_SET_RADIO:
            if ((status = NeedBytes(adapter, 4, size)) != NDIS_STATUS_SUCCESS) return status;
            return SetRadio(adapter, r.in32);
        case OID_AIR_SET_MONITOR_FLAGS:
            if ((status = NeedBytes(adapter, 4, size)) != NDIS_STATUS_SUCCESS) return status;
            adapter->params.MonitorModeFlags = r.in32;  // used at the next packet-filter change
            return NDIS_STATUS_SUCCESS;
        case OID_AIR_SET_CHANNEL:
            if ((status = NeedBytes(adapter, 1, size)) != NDIS_STATUS_SUCCESS) return status;
            return SetChannel(adapter, r.in8);
        case OID_AIR_SET_POWER_MODE:
            if ((status = NeedBytes(adapter, 1, size)) != NDIS_STATUS_SUCCESS) return status;
            if (r.in8 < 1 || r.in8 > 3) return NDIS_STATUS_INVALID_DATA;
            adapter->params.PSMode = r.in8;
            return WritePowerManagement(adapter);
        case OID_AIR_SET_FREQUENCY: {
            if ((status = NeedBytes(adapter, 4, size)) != NDIS_STATUS_SUCCESS) return status;
            const ULONG channel = ChannelForFrequencyKhz(r.in32);
            return channel == 0 ? NDIS_STATUS_INVALID_DATA : SetChannel(adapter, channel);
        }
        default: {
            const NDIS_OID mirrored = MirroredOid(oid);
            if (mirrored == 0) return NDIS_STATUS_INVALID_OID;
            status = NDIS_STATUS_INVALID_OID;
            if (!Set80211(adapter, mirrored, size, status)) return NDIS_STATUS_INVALID_OID;
            return status;
        }
    }
}

NDIS_STATUS Reconnect(AdapterContext* adapter) {
    adapter->link_state = kLinkNotStarted;
    adapter->access_gate |= kGateDataPath;
    CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
    if (adapter->media_disconnected == 0) {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    }
    if (adapter->params.EnableRadio == 0) return NDIS_STATUS_SUCCESS;
    return BringUpAdapter(adapter, kProceed, WaitFlag(adapter));
}

namespace {

// Radio off: the initialise command, then, once it has been answered, the MAC port stop. Started
// with the proceed code and re-entered with the status of the operation that pended; a failed
// initialise command is the answer even when the stop goes well.
NDIS_STATUS StopRadio(AdapterContext* adapter, NDIS_STATUS status) {
    PendingRequest& r = adapter->request;
    const UCHAR wait = WaitFlag(adapter);
    if (status == kProceed) {
        r.held_status = NDIS_STATUS_SUCCESS;
        adapter->link_state = kLinkNotStarted;
        adapter->access_gate |= kGateDataPath;
        CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
        adapter->StepMarker = kMarkStopMac;
        CommandBlock& command = adapter->connection.command;
        command = CommandBlock{{kCmdInitialize, 0, 0, 0}};
        status = Chip(adapter).IssueCommand(adapter, command, 1000, wait);
        if (status == NDIS_STATUS_PENDING) return status;
    }
    if (adapter->StepMarker == kMarkStopMac) {
        r.held_status = status;
        status = Chip(adapter).StopMacPort(adapter, kProceed, wait);
    } else {
        status = Chip(adapter).StopMacPort(adapter, status, wait);
    }
    if (status == NDIS_STATUS_PENDING) return status;
    return r.held_status != NDIS_STATUS_SUCCESS ? r.held_status : status;
}

}  // namespace

NDIS_STATUS SetRadio(AdapterContext* adapter, ULONG enable_radio) {
    AdapterParameters& p = adapter->params;
    // Only a switch between off and on does anything.
    if ((p.EnableRadio == 0) == (enable_radio == 0)) return NDIS_STATUS_SUCCESS;
    if (adapter->media_disconnected == 0) {
        adapter->media_disconnected = 1;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
    }
    p.EnableRadio = enable_radio;
    if (enable_radio == 0) return StopRadio(adapter, kProceed);
    // The bring-up needs the bus the radio-off closed: without it nothing reaches the chip.
    const UCHAR wait = WaitFlag(adapter);
    const NDIS_STATUS reopened = Chip(adapter).ReopenBus(adapter, kProceed, wait);
    if (reopened != NDIS_STATUS_SUCCESS || adapter->StepMarker != kMarkBusReopened) return reopened;
    return BringUpAdapter(adapter, kProceed, wait);
}

NDIS_STATUS ResumePrivateSet(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status) {
    // Each sequence keeps its position and operands in the adapter: only the status goes back.
    switch (Canonical(oid)) {
        case OID_AIR_PRODUCTION_DATA:
            return WriteProductionData(adapter, status, nullptr, 0);
        case OID_AIR_FLASH_WRITE:
            return WriteFlash(adapter, status, nullptr, 0, 0);
        case OID_AIR_CHIP_COMMAND:
            return ResumeChipCommand(adapter, status);
        case OID_AIR_RATE:
        case OID_AIR_RATE_MASK:
            return SetTxRate(adapter, status, 0);
        case OID_AIR_RECONNECT:
            return BringUpAdapter(adapter, status, FALSE);
        case OID_AIR_SET_RADIO:
            // Radio on reopens the bus at once and pends only in its bring-up.
            if (adapter->params.EnableRadio != 0) return BringUpAdapter(adapter, status, FALSE);
            return StopRadio(adapter, status);
        default: {
            const NDIS_OID mirrored = MirroredOid(oid);
            if (mirrored != 0) return ResumeSetOf(adapter, mirrored, status);
            // A single chip operation: its status is the set's.
            return status;
        }
    }
}

}  // namespace core
