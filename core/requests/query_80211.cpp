// Answers to the 802.11 queries, including the BSSID list built from the stored scan results.
#include <cstring>

#include "core/connection/step_sequence.h"
#include "core/parameters/channel_frequencies.h"
#include "core/requests/oids.h"
#include "core/requests/query_answers.h"
#include "platform/kernel/le_bytes.h"

namespace core {
namespace {

// Modes 0 to 5 are accepted; a stored value of 6 or more is answered as 0.
constexpr ULONG kAuthenticationModes = 6;

// Stored scan entry layout.
constexpr ULONG kScanChannel = 0, kScanNoise = 2, kScanSignal = 4, kScanBssid = 6, kScanBeacon = 12,
                kScanCapability = 14, kScanSsidLength = 16, kScanSsid = 18, kScanRates = 50,
                kScanAtim = 62;

// NDIS_WLAN_BSSID layout.
constexpr ULONG kBssLength = 0, kBssMac = 4, kBssSsidLength = 12, kBssSsid = 16, kBssPrivacy = 48,
                kBssRssi = 52, kBssNetworkType = 56, kBssConfiguration = 60,
                kBssInfrastructure = 92, kBssRates = 96;

// The direct-sequence value of the NDIS network type enumeration.
constexpr ULONG kDirectSequence = 1;
// Length field of the frequency-hopping structure nested in the configuration: four ULONGs.
// WriteConfiguration sets this length but none of the three hop fields behind it.
constexpr ULONG kFhConfigurationBytes = 16;

// The cap keeps copies of the name inside the fixed SSID field of an answer, whatever length the
// parameter has.
ULONG ConfiguredSsidLength(const AdapterContext* adapter) {
    const ULONG length = steps::TextLength(adapter->params.SSID);
    return length > kSsidBytes ? kSsidBytes : length;
}
// Read no more bytes than ConfiguredSsidLength returns; callers do not rely on a terminating zero.
const UCHAR* ConfiguredSsid(const AdapterContext* adapter) {
    return static_cast<const UCHAR*>(adapter->params.SSID.Buffer);
}

// NDIS_802_11_CONFIGURATION at `out`.
void WriteConfiguration(std::span<UCHAR> out, ULONG beacon, ULONG atim, ULONG channel) {
    le::Write32(out, 0, kConfigurationBytes);
    le::Write32(out, 4, beacon);
    le::Write32(out, 8, atim);
    // A channel above kChannelCount gets the frequency of the last channel, which bounds the
    // lookup from above. Zero is passed on unchanged.
    le::Write32(out, 12, ChannelFrequencyKhz(channel > kChannelCount ? kChannelCount : channel));
    le::Write32(out, 16, kFhConfigurationBytes);
}

// True for an empty name or "any" in either case: OR with 0x20 turns 'A' (0x41) into 'a' (0x61).
// The length is tested first, so the three bytes are read only when they exist.
bool IsAnySsid(const AdapterContext* adapter) {
    const ULONG length = ConfiguredSsidLength(adapter);
    if (length == 0) return true;
    const UCHAR* s = ConfiguredSsid(adapter);
    return length == 3 && (s[0] | 0x20) == 'a' && (s[1] | 0x20) == 'n' && (s[2] | 0x20) == 'y';
}

// Builds a count followed by fixed-size entries straight in the caller's buffer. Whether the
// current network needs its own entry is known only after the loop, so room for it is demanded up
// front whenever the adapter is connected. With 3 stored results the buffer must hold 4 entries,
// even if only 3 are then listed.
void AnswerBssidList(AdapterContext* adapter, QueryAnswer& answer) {
    const ConnectionFields& c = adapter->connection;
    // Keeps the loop inside scan_list if the count exceeds the number of slots.
    const ULONG stored = c.scan_count > kScanSlots ? kScanSlots : c.scan_count;
    const bool connected = adapter->media_disconnected == 0;
    const ULONG needed = 4 + kWlanBssidBytes * stored + (connected ? kWlanBssidBytes : 0);
    const std::span<UCHAR> out = answer.Direct(adapter, needed);
    if (out.empty()) return;
    const ULONG ssid_length = ConfiguredSsidLength(adapter);
    // With a wildcard name there is nothing to match, so starting at true keeps the extra entry
    // out.
    bool found = IsAnySsid(adapter);
    for (ULONG n = 0; n < stored; ++n) {
        const std::span<const UCHAR> entry(c.scan_list[n]);
        const std::span<UCHAR> bss = out.subspan(4 + n * kWlanBssidBytes, kWlanBssidBytes);
        // The stored length is capped before it bounds the compare and the copy below.
        ULONG entry_ssid_length = le::Get16(entry, kScanSsidLength);
        if (entry_ssid_length > kSsidBytes) entry_ssid_length = kSsidBytes;
        // The match is by name, not by BSSID: another access point of the same network also counts
        // as found.
        if (connected && entry_ssid_length == ssid_length &&
            std::memcmp(entry.data() + kScanSsid, ConfiguredSsid(adapter), ssid_length) == 0) {
            found = true;
        }
        const USHORT capability = le::Get16(entry, kScanCapability);
        le::Write32(bss, kBssLength, kWlanBssidBytes);
        std::memcpy(bss.data() + kBssMac, entry.data() + kScanBssid, 6);
        le::Write32(bss, kBssSsidLength, entry_ssid_length);
        std::memcpy(bss.data() + kBssSsid, entry.data() + kScanSsid, entry_ssid_length);
        // Bit 4 of the 802.11 capability field is Privacy. A capability of 0x0011 gives privacy 1
        // here and infrastructure 1 below.
        le::Write32(bss, kBssPrivacy, (capability >> 4) & 1);
        // The level is signal minus noise and may be negative: signal 20 and noise 50 give -30,
        // stored as 0xFFFFFFE2.
        const LONG rssi = static_cast<LONG>(le::Get16(entry, kScanSignal)) -
                          static_cast<LONG>(le::Get16(entry, kScanNoise));
        le::Write32(bss, kBssRssi, static_cast<ULONG>(rssi));
        le::Write32(bss, kBssNetworkType, kDirectSequence);
        WriteConfiguration(bss.subspan(kBssConfiguration, kConfigurationBytes),
                           le::Get16(entry, kScanBeacon), le::Get16(entry, kScanAtim),
                           le::Get16(entry, kScanChannel));
        // Bit 0 is ESS and bit 1 is IBSS. Only ESS alone is reported as infrastructure (1); every
        // other combination gives 0, ad hoc.
        le::Write32(bss, kBssInfrastructure, (capability & 3) == 1 ? 1 : 0);
        std::memcpy(bss.data() + kBssRates, entry.data() + kScanRates, kRatesBytes);
    }
    ULONG items = stored;
    if (!found && connected) {
        // The network the adapter is in did not answer the scan: it is listed all the same.
        const std::span<UCHAR> bss = out.subspan(4 + items * kWlanBssidBytes, kWlanBssidBytes);
        le::Write32(bss, kBssLength, kWlanBssidBytes);
        std::memcpy(bss.data() + kBssMac, c.current_bssid, 6);
        le::Write32(bss, kBssSsidLength, ssid_length);
        if (ssid_length > 0)
            std::memcpy(bss.data() + kBssSsid, ConfiguredSsid(adapter), ssid_length);
        // No scan entry describes this network, so privacy, signal level, beacon period and ATIM
        // window are fixed values here; the name, BSSID, channel and network type come from the
        // adapter's own state.
        le::Write32(bss, kBssPrivacy, 1);
        le::Write32(bss, kBssRssi, static_cast<ULONG>(-30));
        le::Write32(bss, kBssNetworkType, kDirectSequence);
        WriteConfiguration(bss.subspan(kBssConfiguration, kConfigurationBytes), 100, 0,
                           adapter->params.DSChannel);
        le::Write32(bss, kBssInfrastructure, adapter->params.NetworkType == 0 ? 0 : 1);
        // Rates in units of 500 kbit/s with the high bit marking a basic rate: 0x82 is 1 Mbit/s,
        // 0x96 is 11 Mbit/s. The rest of the rates field keeps the zeros that Direct wrote.
        static constexpr UCHAR kRates[4] = {0x82, 0x84, 0x8B, 0x96};
        std::memcpy(bss.data() + kBssRates, kRates, sizeof kRates);
        ++items;
    }
    le::Write32(out, 0, items);
    // Replaces the size Direct set, which included the spare entry, so the caller sees only the
    // entries filled.
    answer.size = 4 + kWlanBssidBytes * items;
}

// Answers with the NDIS encryption status: 0 WEP enabled, 1 disabled, 2 key absent, 3 not
// supported, 4 and 5 the WPA pair for key present and absent. The tests run in order of
// precedence: missing privacy support overrides WPA, and WPA overrides the WEP settings.
ULONG WepStatus(const AdapterContext* adapter) {
    const ConnectionFields& c = adapter->connection;
    // The mask keeps the index within the four default key slots.
    const UCHAR tx = adapter->params.transmit_key_index & 3;
    if (c.privacy_capable == 0) return 3;
    if (adapter->wpa_enabled) {
        const KeySlot* slots = adapter->crypto.key_slots;
        // Either a pairwise key or the transmit group slot's key is enough for 4.
        return slots[kPairwiseSlot].key.KeyLength != 0 || slots[tx].key.KeyLength != 0 ? 4 : 5;
    }
    if (adapter->params.WepReq != 0) return 0;
    return c.key_slots[tx][kKeySlotValidByte] != 0 ? 1 : 2;
}

void AnswerStatistics(AdapterContext* adapter, QueryAnswer& answer) {
    const std::span<UCHAR> out = answer.Direct(adapter, kStatisticsBytes);
    if (out.empty()) return;
    const ULONG* t = adapter->connection.tallies;
    // 64-bit counters from offset 8, in the structure's order.
    const ULONG counters[12] = {t[2], t[1], t[8], t[6] + t[7], t[7],  0,
                                0,    0,    0,    t[12],       t[11], t[15]};
    le::Write32(out, 0, kStatisticsBytes);
    // Only the low half of each 64-bit counter is written; the high half stays zero from Direct.
    // Counter 3, for example, goes to offset 32.
    for (ULONG n = 0; n < 12; ++n) le::Write32(out, 8 + 8 * n, counters[n]);
}

}  // namespace

BOOLEAN Answer80211Query(AdapterContext* adapter, NDIS_OID oid, QueryAnswer& answer) {
    const ConnectionFields& c = adapter->connection;
    const AdapterParameters& p = adapter->params;
    if ((oid & 0xFF000000) != 0x0D000000) return FALSE;
    if (c.firmware_level < 7) {
        answer.status = NDIS_STATUS_NOT_SUPPORTED;
        return TRUE;
    }
    switch (oid) {
        case OID_802_11_BSSID:
            if (adapter->media_disconnected) {
                answer.status = NDIS_STATUS_ADAPTER_NOT_READY;
                answer.size = 6;
            } else {
                answer.status = ReadRecordForQuery(adapter, kRecordCurrentBssid);
                AnswerFromRecord(adapter, oid, answer.status, answer);
            }
            break;
        case OID_802_11_SSID: {
            // Built in the caller's buffer: the 36-byte answer is larger than a value answer.
            const std::span<UCHAR> out = answer.Direct(adapter, kSsidAnswerBytes);
            if (out.empty()) break;
            const ULONG length = ConfiguredSsidLength(adapter);
            le::Write32(out, 0, length);
            if (length > 0) std::memcpy(out.data() + 4, ConfiguredSsid(adapter), length);
            break;
        }
        case OID_802_11_INFRASTRUCTURE_MODE:
            answer.Set32(p.NetworkType <= 1 ? p.NetworkType : 2);
            break;
        case OID_802_11_AUTHENTICATION_MODE:
            if (adapter->authentication_mode >= kAuthenticationModes) {
                answer.Set32(0);
            } else if (adapter->authentication_mode == 2) {
                answer.status = ReadRecordForQuery(adapter, kRecordAuthenticationUsed);
                AnswerFromRecord(adapter, oid, answer.status, answer);
            } else {
                answer.Set32(adapter->authentication_mode);
            }
            break;
        case OID_802_11_WEP_STATUS:
            answer.Set32(WepStatus(adapter));
            break;
        case OID_802_11_ASSOCIATION_INFORMATION: {
            UCHAR* info = adapter->connection.association_info;
            le::Write32(std::span<UCHAR>(info, kAssociationInfoBytes), 0, 40);
            answer.Range(info, kAssociationInfoBytes);
            break;
        }
        case OID_802_11_NETWORK_TYPES_SUPPORTED: {
            const std::span<UCHAR> out = answer.Direct(adapter, kNetworkTypesBytes);
            if (out.empty()) break;
            le::Write32(out, 0, 1);
            le::Write32(out, 4, kDirectSequence);
            break;
        }
        case OID_802_11_NETWORK_TYPE_IN_USE:
            answer.Set32(kDirectSequence);
            break;
        case OID_802_11_RSSI:
            answer.status = ReadRecordForQuery(adapter, kRecordRssi);
            AnswerFromRecord(adapter, oid, answer.status, answer);
            break;
        case OID_802_11_SUPPORTED_RATES: {
            static constexpr UCHAR kRate[4] = {2, 4, 11, 22};
            ULONG n = 0;
            for (ULONG bit = 0; bit < 4; ++bit) {
                if (!(p.SupportedRates & (1u << bit))) continue;
                answer.value[n++] =
                    static_cast<UCHAR>(kRate[bit] | ((p.BasicRates & (1u << bit)) ? 0x80 : 0));
            }
            answer.size = kRatesBytes;
            break;
        }
        case OID_802_11_CONFIGURATION: {
            const bool adhoc = p.port_type != kPortInfrastructure;
            const ULONG beacon = adhoc || adapter->media_disconnected == 0 ? p.BeaconPeriod : 0;
            WriteConfiguration(std::span<UCHAR>(answer.value, kConfigurationBytes), beacon,
                               p.ATIMWindow, p.DSChannel);
            answer.size = kConfigurationBytes;
            break;
        }
        case OID_802_11_POWER_MODE:
            answer.Set32(p.PSMode == 1 ? 0 : 2);
            break;
        case OID_802_11_BSSID_LIST:
            AnswerBssidList(adapter, answer);
            break;
        case OID_802_11_STATISTICS:
            AnswerStatistics(adapter, answer);
            break;
        case OID_802_11_ADD_WEP:
        case OID_802_11_REMOVE_WEP:
        case OID_802_11_DISASSOCIATE:
        case OID_802_11_BSSID_LIST_SCAN:
        case OID_802_11_RELOAD_DEFAULTS:
        case OID_802_11_ADD_KEY:
        case OID_802_11_REMOVE_KEY:
        case OID_802_11_TEST:
            answer.status = NDIS_STATUS_NOT_SUPPORTED;
            break;
        default:
            return FALSE;
    }
    return TRUE;
}

}  // namespace core
