// The private request codes behind the query and set handlers: one row per code says how a query
// of it is answered, what a set of it does and how a set that pended goes on. The configuration
// pairs (0xFF03) share the work of the engineering and status codes they stand for.
#include <iterator>

#include "core/bus_operations.h"
#include "core/connection/connection.h"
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

void AnswerChannelFrequencies(AdapterContext* adapter, QueryAnswer& answer) {
    ULONG frequencies[kChannelCount] = {};
    ULONG count = 0;
    // Bit 0 stands for channel 1. A mask of 0x0005 gives the frequencies of channels 1 and 3,
    // packed without gaps, and an answer of 8 bytes.
    for (ULONG bit = 0; bit < kChannelCount; ++bit) {
        if ((adapter->connection.channel_mask >> bit) & 1)
            frequencies[count++] = ChannelFrequencyKhz(bit + 1);
    }
    const std::span<UCHAR> out = answer.Direct(adapter, 4 * count);
    if (out.empty()) return;
    for (ULONG n = 0; n < count; ++n) le::Write32(out, 4 * n, frequencies[n]);
}

void AnswerTallies(AdapterContext* adapter, QueryAnswer& answer) {
    // The length is checked before the counters are asked for, so a query that is too short starts
    // nothing on the chip. It also lets the loop below write without checking its span.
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

// The answer is 0 with WEP off, 2 with a 5-byte key and 6 with a 13-byte key. It is rebuilt from
// the parameters, so a level of 1 set through SetEncryptionLevel reads back as 2.
UCHAR EncryptionLevel(const AdapterContext* adapter) {
    if (adapter->params.WepReq == 0) return 0;
    return static_cast<UCHAR>(0x02 | (adapter->params.key_length == 13 ? 0x04 : 0));
}

void SetNetworkMode(AdapterContext* adapter, UCHAR mode) {
    AdapterParameters& p = adapter->params;
    p.NetworkType = mode;
    p.port_type = PortTypeFor(mode);  // takes effect at the next bring-up
}

void SetEncryptionLevel(AdapterContext* adapter, UCHAR level) {
    AdapterParameters& p = adapter->params;
    // Only the parameters change here; nothing is written to the chip, unlike a set of the MIB
    // item kMibPrivacyInvoked.
    p.WepReq = level;
    p.exclude_unencrypted = level != 0 ? 1 : 0;
    // Bit 0x04 selects the 13-byte key: level 6 gives 13 and level 2 gives 5. Level 0 leaves the
    // key length as it was.
    if (level != 0) p.key_length = (level & 0x04) != 0 ? 13 : 5;
}

// Rates in 500 kbit/s mapped exactly; anything else asks for every rate.
USHORT MaskOfRate(USHORT rate) {
    // The mask has one bit for each of the four rates: 22 is 11 Mbit/s and gives bit 3, and 2 is 1
    // Mbit/s and gives bit 0. The default of 15 sets all four.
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

// ---- answers of the codes the query handler answers itself ----

void AnswerInterfaceVersion(AdapterContext*, QueryAnswer& answer) {
    answer.Set32(kInterfaceVersion);
}
void AnswerNetworkMode(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set8(adapter->params.NetworkType);
}
void AnswerLinkState(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set16(adapter->link_state);
}
void AnswerZero(AdapterContext*, QueryAnswer& answer) {
    answer.Set32(0);
}
void AnswerOne(AdapterContext*, QueryAnswer& answer) {
    answer.Set32(1);
}
void AnswerEmpty(AdapterContext* adapter, QueryAnswer& answer) {
    if (adapter->request.length < 4) return answer.TooShort(4);
    answer.size = 0;
}
void AnswerFirmwareVersion(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set32(adapter->connection.firmware_version);
}
void AnswerEncryption(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set8(EncryptionLevel(adapter));
}
void AnswerBuildDate(AdapterContext*, QueryAnswer& answer) {
    answer.Range(kBuildDate, sizeof kBuildDate - 1);
}
void AnswerChannelMask(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set16(adapter->connection.channel_mask);
}
void AnswerRadio(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set32(adapter->params.EnableRadio);
}
void AnswerSerialNumber(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Range(adapter->connection.serial_number, sizeof adapter->connection.serial_number);
}
void AnswerEncryptedRx(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set32(adapter->params.WepReq == 0 ? 1 : adapter->connection.encryption_seen);
}
void AnswerMonitorFlags(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set32(adapter->params.MonitorModeFlags);
}
void AnswerPowerMode(AdapterContext* adapter, QueryAnswer& answer) {
    answer.Set8(static_cast<UCHAR>(adapter->params.PSMode));
}

// The codes answered from a chip status record, at once or once the record read that pended
// has brought it; `kOid` is the code whose answer they give.
template <NDIS_OID kOid>
void FromRecord(AdapterContext* adapter, QueryAnswer& answer) {
    QueryFromRecord(adapter, kOid, answer);
}
template <NDIS_OID kOid>
void FromStatusRecord(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR>,
                      QueryAnswer& answer) {
    AnswerFromStatusRecord(adapter, kOid, status, answer);
}
void MibFromRecord(AdapterContext* adapter, NDIS_STATUS status, std::span<const UCHAR>,
                   QueryAnswer& answer) {
    AnswerMibFromRecord(adapter, status, answer);
}

// ---- sets; a row's minimum bytes have been checked before these run ----

template <BOOLEAN kEnable>
NDIS_STATUS SetAuxPortTo(AdapterContext* adapter, ULONG&) {
    return Chip(adapter).SetAuxPort(adapter, kEnable, WaitFlag(adapter));
}
NDIS_STATUS BlockAccess(AdapterContext* adapter, ULONG&) {
    adapter->access_gate |= kGateDataPath | kGateRecordReads | kGateRecordWrites;
    return NDIS_STATUS_SUCCESS;
}
NDIS_STATUS UnblockAccess(AdapterContext* adapter, ULONG&) {
    adapter->access_gate = static_cast<USHORT>(
        adapter->access_gate & ~(kGateDataPath | kGateRecordReads | kGateRecordWrites));
    return NDIS_STATUS_SUCCESS;
}
NDIS_STATUS SetNetworkModeByte(AdapterContext* adapter, ULONG&) {
    SetNetworkMode(adapter, adapter->request.in8);
    return NDIS_STATUS_SUCCESS;
}
NDIS_STATUS RefuseBssid(AdapterContext*, ULONG&) {
    return NDIS_STATUS_NOT_SUPPORTED;
}
NDIS_STATUS SetRate(AdapterContext* adapter, ULONG&) {
    return SetTxRate(adapter, kProceed, MaskOfRate(adapter->request.in16));
}
NDIS_STATUS SetRateMask(AdapterContext* adapter, ULONG&) {
    return SetTxRate(adapter, kProceed, adapter->request.in16);
}
NDIS_STATUS SetReconnect(AdapterContext* adapter, ULONG&) {
    return Reconnect(adapter);
}
NDIS_STATUS SetEncryptionByte(AdapterContext* adapter, ULONG&) {
    SetEncryptionLevel(adapter, adapter->request.in8);
    return NDIS_STATUS_SUCCESS;
}
NDIS_STATUS SetRadioWord(AdapterContext* adapter, ULONG&) {
    return SetRadio(adapter, adapter->request.in32);
}
NDIS_STATUS SetMonitorFlags(AdapterContext* adapter, ULONG&) {
    adapter->params.MonitorModeFlags = adapter->request.in32;  // used at the next filter change
    return NDIS_STATUS_SUCCESS;
}
NDIS_STATUS SetChannelByte(AdapterContext* adapter, ULONG&) {
    return SetChannel(adapter, adapter->request.in8);
}
NDIS_STATUS SetPowerMode(AdapterContext* adapter, ULONG&) {
    const UCHAR mode = adapter->request.in8;
    if (mode < 1 || mode > 3) return NDIS_STATUS_INVALID_DATA;
    adapter->params.PSMode = mode;
    return WritePowerManagement(adapter);
}
NDIS_STATUS SetFrequency(AdapterContext* adapter, ULONG&) {
    const ULONG channel = ChannelForFrequencyKhz(adapter->request.in32);
    return channel == 0 ? NDIS_STATUS_INVALID_DATA : SetChannel(adapter, channel);
}

// ---- sets that pended: each sequence keeps its position and operands in the adapter, so only
// the status goes back ----

NDIS_STATUS ResumeProductionData(AdapterContext* adapter, NDIS_STATUS status) {
    return WriteProductionData(adapter, status, nullptr, 0);
}
NDIS_STATUS ResumeFlash(AdapterContext* adapter, NDIS_STATUS status) {
    return WriteFlash(adapter, status, nullptr, 0, 0);
}
NDIS_STATUS ResumeTxRate(AdapterContext* adapter, NDIS_STATUS status) {
    return SetTxRate(adapter, status, 0);
}
NDIS_STATUS ResumeBringUp(AdapterContext* adapter, NDIS_STATUS status) {
    return BringUpAdapter(adapter, status, FALSE);
}
using PrivateQuery = void (*)(AdapterContext*, QueryAnswer&);
using PrivateAnswer = void (*)(AdapterContext*, NDIS_STATUS, std::span<const UCHAR>, QueryAnswer&);
using PrivateSet = NDIS_STATUS (*)(AdapterContext*, ULONG& size);
using PrivateResume = NDIS_STATUS (*)(AdapterContext*, NDIS_STATUS);

struct PrivateCode {
    NDIS_OID oid = 0;
    // The query form; without one the code goes on to the set handler.
    PrivateQuery query = nullptr;
    // The query's answer once the chip operation it started has finished; without one no query
    // of the code waits for the chip.
    PrivateAnswer answer = nullptr;
    // The set form, which needs at least `set_bytes` in the buffer (reported as the size).
    ULONG set_bytes = 0;
    PrivateSet set = nullptr;
    // A set whose chip operation pended goes on here; without it the operation's status is the
    // set's.
    PrivateResume resume = nullptr;
    // A mirror is set exactly as the 802.11 code it stands for.
    NDIS_OID mirrors = 0;
};

// 0xFF0301xx mirrors 0x0D0101xx and 0xFF0302xx mirrors 0x0D0102xx: set side only.
constexpr PrivateCode Mirror(NDIS_OID standard) {
    return {.oid = 0xFF030000 | (standard & 0xFFFF), .mirrors = standard};
}

constexpr PrivateCode kPrivateCodes[] = {
    // Engineering access.
    {.oid = OID_AIR_CONFIG_RECORD,
     .query = QueryConfigRecord,
     .answer = AnswerConfigRecord,
     .set = SetConfigRecord},
    {.oid = OID_AIR_PRODUCTION_DATA,
     .query = QueryProductionData,
     .answer = AnswerProductionData,
     .set = SetProductionData,
     .resume = ResumeProductionData},
    {.oid = OID_AIR_CHIP_COMMAND,
     .query = QueryChipCommand,
     .answer = AnswerChipCommand,
     .set = SetChipCommand,
     .resume = ResumeChipCommand},
    {.oid = OID_AIR_AUX_PORT_ON, .set = SetAuxPortTo<TRUE>},
    {.oid = OID_AIR_AUX_PORT_OFF, .set = SetAuxPortTo<FALSE>},
    {.oid = OID_AIR_AUX_MEMORY,
     .query = QueryAuxMemory,
     .answer = AnswerAuxMemory,
     .set = SetAuxMemory},
    {.oid = OID_AIR_BLOCK_ACCESS, .set = BlockAccess},
    {.oid = OID_AIR_UNBLOCK_ACCESS, .set = UnblockAccess},
    {.oid = OID_AIR_INTERFACE_VERSION, .query = AnswerInterfaceVersion},
    {.oid = OID_AIR_AUX_MEMORY_WRITE, .set = SetAuxMemory},
    {.oid = OID_AIR_FLASH_WRITE, .set = SetFlash, .resume = ResumeFlash},
    {.oid = OID_AIR_NETWORK_MODE,
     .query = AnswerNetworkMode,
     .set_bytes = 1,
     .set = SetNetworkModeByte},
    {.oid = OID_AIR_CURRENT_BSSID,
     .query = FromRecord<OID_AIR_CURRENT_BSSID>,
     .answer = FromStatusRecord<OID_AIR_CURRENT_BSSID>,
     .set = RefuseBssid},
    {.oid = OID_AIR_LINK_STATE, .query = AnswerLinkState},
    {.oid = OID_AIR_CHANNEL_FREQUENCIES, .query = AnswerChannelFrequencies},
    {.oid = OID_AIR_CURRENT_RATE,
     .query = FromRecord<OID_AIR_CURRENT_RATE>,
     .answer = FromStatusRecord<OID_AIR_CURRENT_RATE>},
    {.oid = OID_AIR_RATE, .set_bytes = 2, .set = SetRate, .resume = ResumeTxRate},

    // Status, statistics and MIB access.
    {.oid = OID_AIR_STATUS_ZERO, .query = AnswerZero},
    {.oid = OID_AIR_STATUS_EMPTY, .query = AnswerEmpty},
    {.oid = OID_AIR_TALLIES, .query = AnswerTallies},
    {.oid = OID_AIR_REGISTERS, .query = AnswerRegisters},
    {.oid = OID_AIR_MIB, .query = QueryMib, .answer = MibFromRecord, .set = SetMib},
    {.oid = OID_AIR_FIRMWARE_VERSION, .query = AnswerFirmwareVersion},
    {.oid = OID_AIR_FIRMWARE_NAME, .query = AnswerFirmwareName},
    {.oid = OID_AIR_RECONNECT, .set = SetReconnect, .resume = ResumeBringUp},
    {.oid = OID_AIR_ENCRYPTION,
     .query = AnswerEncryption,
     .set_bytes = 1,
     .set = SetEncryptionByte},
    {.oid = OID_AIR_RATE_MASK,
     .query = FromRecord<OID_AIR_RATE_MASK>,
     .answer = FromStatusRecord<OID_AIR_RATE_MASK>,
     .set_bytes = 2,
     .set = SetRateMask,
     .resume = ResumeTxRate},
    {.oid = OID_AIR_LINK_QUALITY,
     .query = FromRecord<OID_AIR_LINK_QUALITY>,
     .answer = FromStatusRecord<OID_AIR_LINK_QUALITY>},
    {.oid = OID_AIR_SIGNAL_LEVEL,
     .query = FromRecord<OID_AIR_SIGNAL_LEVEL>,
     .answer = FromStatusRecord<OID_AIR_SIGNAL_LEVEL>},

    // Configuration: a get and a set of the work of the code each pair stands for.
    {.oid = OID_AIR_GET_BUILD_DATE, .query = AnswerBuildDate},
    {.oid = OID_AIR_GET_RECORD, .query = QueryConfigRecord, .answer = AnswerConfigRecord},
    {.oid = OID_AIR_SET_RECORD, .set = SetConfigRecord},
    {.oid = OID_AIR_GET_PRODUCTION_DATA,
     .query = QueryProductionData,
     .answer = AnswerProductionData},
    {.oid = OID_AIR_SET_PRODUCTION_DATA, .set = SetProductionData, .resume = ResumeProductionData},
    {.oid = OID_AIR_GET_MEMORY, .query = QueryAuxMemory, .answer = AnswerAuxMemory},
    {.oid = OID_AIR_SET_MEMORY, .set = SetAuxMemory},
    {.oid = OID_AIR_GET_MIB, .query = QueryMib, .answer = MibFromRecord},
    {.oid = OID_AIR_SET_MIB, .set = SetMib},
    {.oid = OID_AIR_GET_NETWORK_MODE, .query = AnswerNetworkMode},
    {.oid = OID_AIR_SET_NETWORK_MODE, .set_bytes = 1, .set = SetNetworkModeByte},
    {.oid = OID_AIR_GET_ENCRYPTION, .query = AnswerEncryption},
    {.oid = OID_AIR_SET_ENCRYPTION, .set_bytes = 1, .set = SetEncryptionByte},
    {.oid = OID_AIR_GET_RATE_MASK,
     .query = FromRecord<OID_AIR_RATE_MASK>,
     .answer = FromStatusRecord<OID_AIR_RATE_MASK>},
    {.oid = OID_AIR_SET_RATE_MASK, .set_bytes = 2, .set = SetRateMask, .resume = ResumeTxRate},
    {.oid = OID_AIR_GET_CHANNEL_MASK, .query = AnswerChannelMask},
    {.oid = OID_AIR_GET_TALLIES, .query = AnswerTallies},
    {.oid = OID_AIR_GET_RADIO, .query = AnswerRadio},
    {.oid = OID_AIR_SET_RADIO, .set_bytes = 4, .set = SetRadioWord, .resume = ResumeRadio},
    {.oid = OID_AIR_GET_SERIAL_NUMBER, .query = AnswerSerialNumber},
    {.oid = OID_AIR_GET_ENCRYPTED_RX, .query = AnswerEncryptedRx},
    {.oid = OID_AIR_GET_MONITOR_FLAGS, .query = AnswerMonitorFlags},
    {.oid = OID_AIR_SET_MONITOR_FLAGS, .set_bytes = 4, .set = SetMonitorFlags},
    {.oid = OID_AIR_GET_CHANNEL,
     .query = FromRecord<OID_AIR_GET_CHANNEL>,
     .answer = FromStatusRecord<OID_AIR_GET_CHANNEL>},
    {.oid = OID_AIR_SET_CHANNEL, .set_bytes = 1, .set = SetChannelByte},
    {.oid = OID_AIR_GET_POWER_MODE, .query = AnswerPowerMode},
    {.oid = OID_AIR_SET_POWER_MODE, .set_bytes = 1, .set = SetPowerMode},
    {.oid = OID_AIR_GET_FLAG_ONE, .query = AnswerOne},
    {.oid = OID_AIR_GET_FLAG_ZERO, .query = AnswerZero},
    {.oid = OID_AIR_GET_FREQUENCY,
     .query = FromRecord<OID_AIR_GET_FREQUENCY>,
     .answer = FromStatusRecord<OID_AIR_GET_FREQUENCY>},
    {.oid = OID_AIR_SET_FREQUENCY, .set_bytes = 4, .set = SetFrequency},

    // The 802.11 sets mirrored.
    Mirror(OID_802_11_BSSID),
    Mirror(OID_802_11_SSID),
    Mirror(OID_802_11_INFRASTRUCTURE_MODE),
    Mirror(OID_802_11_ADD_WEP),
    Mirror(OID_802_11_REMOVE_WEP),
    Mirror(OID_802_11_DISASSOCIATE),
    Mirror(OID_802_11_AUTHENTICATION_MODE),
    Mirror(OID_802_11_BSSID_LIST_SCAN),
    Mirror(OID_802_11_WEP_STATUS),
    Mirror(OID_802_11_RELOAD_DEFAULTS),
    Mirror(OID_802_11_ADD_KEY),
    Mirror(OID_802_11_REMOVE_KEY),
    Mirror(OID_802_11_ASSOCIATION_INFORMATION),
    Mirror(OID_802_11_TEST),
    Mirror(OID_802_11_NETWORK_TYPE_IN_USE),
    Mirror(OID_802_11_CONFIGURATION),
};

constexpr bool EachCodeOnce() {
    for (const PrivateCode* a = std::begin(kPrivateCodes); a != std::end(kPrivateCodes); ++a) {
        for (const PrivateCode* b = a + 1; b != std::end(kPrivateCodes); ++b) {
            if (a->oid == b->oid) return false;
        }
    }
    return true;
}
static_assert(EachCodeOnce(), "one row per private code");
static_assert(Mirror(OID_802_11_BSSID_LIST_SCAN).oid == OID_AIR_BSSID_LIST_SCAN);

const PrivateCode* Find(NDIS_OID oid) {
    for (const PrivateCode& code : kPrivateCodes) {
        if (code.oid == oid) return &code;
    }
    return nullptr;
}

}  // namespace

BOOLEAN QueryPrivate(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer) {
    const PrivateCode* code = Find(oid);
    if (code == nullptr || code->query == nullptr) return FALSE;
    adapter->connection.wait = WaitFlag(adapter);
    code->query(adapter, answer);
    return TRUE;
}

void ContinuePrivateQuery(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status,
                          std::span<const UCHAR> response, QueryAnswer& answer) {
    const PrivateCode* code = Find(oid);
    if (code == nullptr || code->answer == nullptr) {
        // No other private query waits for the chip.
        answer.status = NDIS_STATUS_FAILURE;
        answer.size = 0;
        return;
    }
    code->answer(adapter, status, response, answer);
}

NDIS_STATUS SetPrivate(AdapterContext* adapter, NDIS_OID oid, ULONG& size) {
    adapter->connection.wait = WaitFlag(adapter);
    size = 0;
    const PrivateCode* code = Find(oid);
    if (code == nullptr) return NDIS_STATUS_INVALID_OID;
    if (code->mirrors != 0) {
        NDIS_STATUS status = NDIS_STATUS_INVALID_OID;
        if (!Set80211(adapter, code->mirrors, size, status)) return NDIS_STATUS_INVALID_OID;
        return status;
    }
    if (code->set == nullptr) return NDIS_STATUS_INVALID_OID;
    if (code->set_bytes != 0) {
        size = code->set_bytes;
        if (adapter->request.length < code->set_bytes) return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    return code->set(adapter, size);
}

NDIS_STATUS ResumePrivateSet(AdapterContext* adapter, NDIS_OID oid, NDIS_STATUS status) {
    const PrivateCode* code = Find(oid);
    if (code == nullptr) return status;
    if (code->mirrors != 0) return ResumeSetOf(adapter, code->mirrors, status);
    // A single chip operation: its status is the set's.
    if (code->resume == nullptr) return status;
    return code->resume(adapter, status);
}

}  // namespace core
