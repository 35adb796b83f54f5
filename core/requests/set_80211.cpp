// Sets of the 802.11 OIDs (the private mirror codes reach the same handling through Set80211Oid).
#include <cstring>
#include <iterator>

#include "core/bus_operations.h"
#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "core/crypto/mic_failure.h"
#include "core/datapath/send_queue.h"
#include "core/parameters/channel_frequencies.h"
#include "core/reconfigure/reconfigure.h"
#include "core/requests/oids.h"
#include "core/requests/set_handlers.h"
#include "platform/kernel/le_bytes.h"

namespace core {
namespace {

constexpr USHORT kAuthentAlgAutomatic = 65535;

// A null buffer gives an empty span whatever length was recorded, so the callers' size checks
// cover that case too.
std::span<const UCHAR> Input(const AdapterContext* adapter) {
    const PendingRequest& r = adapter->request;
    return {r.buffer, r.buffer == nullptr ? 0 : r.length};
}

// A u32 input: too short below 4 bytes.
bool NeedU32(const AdapterContext* adapter, ULONG& size, NDIS_STATUS& status) {
    // Set before the test, so that a request that is too short still reports the 4 bytes it needs.
    size = 4;
    if (adapter->request.length >= 4) return true;
    status = NDIS_STATUS_BUFFER_TOO_SHORT;
    return false;
}

// The flag limits this to one indication per loss: a call while already disconnected tells the
// protocols nothing.
void ReportDisconnect(AdapterContext* adapter) {
    if (adapter->media_disconnected) return;
    adapter->media_disconnected = 1;
    IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_DISCONNECT);
}

// The input is a 4-byte length followed by the SSID bytes. A length of 5 therefore needs 9 bytes,
// and an 8-byte buffer is answered as too short with a size of 9.
NDIS_STATUS SetSsid(AdapterContext* adapter, ULONG& size) {
    const std::span<const UCHAR> in = Input(adapter);
    size = static_cast<ULONG>(in.size());
    if (in.size() < 4) return NDIS_STATUS_BUFFER_TOO_SHORT;
    ULONG length = le::Get32(in, 0);
    // The limit is checked before the length is added to 4 below, where a large value would wrap:
    // 0xFFFFFFFE would give 2 and pass the size test.
    if (length > kSsidBytes) return NDIS_STATUS_INVALID_DATA;
    // The SSID bytes must be in the buffer: a length that runs past it is refused.
    if (in.size() < 4 + length) {
        size = 4 + length;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    const UCHAR* ssid = in.data() + 4;
    // A name that begins with a zero byte counts as the empty SSID: length 5 with a first byte of
    // 0 goes on as length 0 and reports a size of 4.
    if (length > 0 && ssid[0] == 0) length = 0;
    size = length + 4;
    const CountedString& current = adapter->params.SSID;
    const ULONG current_length = steps::TextLength(current);
    if (adapter->media_disconnected == 0 && current_length == length &&
        (length == 0 || std::memcmp(current.Buffer, ssid, length) == 0)) {
        // Already in that network: tell the protocols again, the chip has nothing to do.
        adapter->media_disconnected = 0;
        IndicateMediaStatus(adapter, NDIS_STATUS_MEDIA_CONNECT);
        return NDIS_STATUS_SUCCESS;
    }
    // The loss of the old network is indicated before the association with the new one starts.
    // When the media is already disconnected there is nothing to report.
    if (adapter->media_disconnected == 0) {
        adapter->link_loss_countdown = -1;
        ReportDisconnect(adapter);
    }
    return Associate(adapter, kProceed, length, ssid);
}

NDIS_STATUS SetInfrastructureMode(AdapterContext* adapter, ULONG& size) {
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (!NeedU32(adapter, size, status)) return status;
    InvalidateKeySlots(adapter);
    AdapterParameters& p = adapter->params;
    const ULONG mode = adapter->request.in32;
    if (mode > 1) return NDIS_STATUS_INVALID_DATA;
    const UCHAR old_network = p.NetworkType;
    const ULONG old_port = p.port_type;
    p.NetworkType = static_cast<UCHAR>(mode);
    p.port_type = PortTypeFor(p.NetworkType);
    if (p.NetworkType == old_network && p.port_type == old_port) return NDIS_STATUS_SUCCESS;
    adapter->link_state = kLinkNotStarted;
    adapter->access_gate |= kGateDataPath;
    CompleteAllSends(adapter, NDIS_STATUS_SUCCESS);
    ReportDisconnect(adapter);
    return BringUpAdapter(adapter, kProceed, WaitFlag(adapter));
}

// Returns -1 for a character that is no hex digit, which the caller must test before it shifts. A
// 'b' gives 98 - 97 + 10 = 11.
int HexDigit(UCHAR c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The request holds its length at offset 0, the key index at 4, the key length at 8 and the key
// after the header. The key comes either as 5 or 13 raw bytes or as 10 or 26 hex characters, and
// the length alone tells which.
NDIS_STATUS SetAddWep(AdapterContext* adapter, ULONG& size) {
    const std::span<const UCHAR> in = Input(adapter);
    size = kWepRequestHeader;
    if (in.size() < kWepRequestHeader) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const ULONG field = le::Get32(in, 8);
    ULONG key_length;
    switch (field) {
        // An empty key is accepted and changes nothing, neither the slot nor the transmit key.
        case 0:
            return NDIS_STATUS_SUCCESS;
        case 5:
        case 13:
            key_length = field;
            break;
        case 10:
        case 26:
            // Two characters make one byte, so 26 characters give a 13-byte key. The size below
            // still counts the characters, since they are what the buffer holds.
            key_length = field / 2;
            break;
        default:
            return NDIS_STATUS_INVALID_DATA;
    }
    size = field + kWepRequestHeader;
    if (in.size() < size) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const ULONG index = le::Get32(in, 4);
    // The top bit of the index is a flag and is masked off before the range test: 0x80000002 names
    // key 2. The length field may be larger than the key needs, but not smaller.
    if (le::Get32(in, 0) < size || (index & 0x7FFFFFFF) > 3) return NDIS_STATUS_INVALID_DATA;
    UCHAR key[13] = {};
    const UCHAR* material = in.data() + kWepRequestHeader;
    if (field == key_length) {
        std::memcpy(key, material, key_length);
    } else {
        for (ULONG n = 0; n < key_length; ++n) {
            const int high = HexDigit(material[2 * n]), low = HexDigit(material[2 * n + 1]);
            // Only the local key has been written so far, so a bad digit leaves the stored key and
            // the parameters as they were.
            if (high < 0 || low < 0) return NDIS_STATUS_INVALID_DATA;
            // The first character is the high half: "4f" gives 4 << 4 | 15 = 0x4F.
            key[n] = static_cast<UCHAR>(high << 4 | low);
        }
    }
    const auto slot = static_cast<UCHAR>(index & 3);
    adapter->params.key_length = static_cast<UCHAR>(key_length);
    // The whole slot is cleared first, or a 5-byte key would leave the last 8 bytes of an earlier
    // 13-byte key behind it.
    std::memset(adapter->connection.key_slots[slot], 0, kKeySlotBytes);
    std::memcpy(adapter->connection.key_slots[slot], key, key_length);
    // Without the top bit the key is stored but the transmit key stays the one chosen before.
    if (index & 0x80000000) adapter->params.transmit_key_index = slot;
    return AddWepKey(adapter, kProceed, slot, key_length, key);
}

NDIS_STATUS SetRemoveWep(AdapterContext* adapter, ULONG& size) {
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (!NeedU32(adapter, size, status)) return status;
    const ULONG index = adapter->request.in32;
    // The flag in the top bit does not count as part of the index: 0x80000001 names key 1 and
    // passes, 4 does not.
    if ((index & 0x7FFFFFFF) > 3) return NDIS_STATUS_INVALID_DATA;
    if (index & 0x80000000) adapter->params.transmit_key_index = static_cast<UCHAR>(index & 3);
    return RemoveWepKey(adapter, kProceed, static_cast<UCHAR>(index & 3));
}

// The encryption parameters, link state and gate bit change before the chip is asked, and they
// stay changed whatever Disassociate returns. There is no input to check, so the reported size
// stays 0.
NDIS_STATUS SetDisassociate(AdapterContext* adapter) {
    adapter->params.WepReq = 0;
    adapter->params.exclude_unencrypted = 0;
    adapter->link_state = kLinkRadioOff;
    adapter->access_gate |= kGateDataPath;
    return Disassociate(adapter, kProceed);
}

NDIS_STATUS SetAuthenticationMode(AdapterContext* adapter, ULONG& size) {
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (!NeedU32(adapter, size, status)) return status;
    // Indexed by the requested mode. Modes 3 to 5 use the same algorithm as mode 0 and differ from
    // it in wpa_psk.
    static constexpr USHORT kAlgorithm[] = {1, 2, kAuthentAlgAutomatic, 1, 1, 1};
    const ULONG mode = adapter->request.in32;
    if (mode >= std::size(kAlgorithm)) return NDIS_STATUS_INVALID_DATA;
    const USHORT old = adapter->params.AuthentAlg;
    adapter->params.AuthentAlg = kAlgorithm[mode];
    adapter->wpa_psk = mode >= 3 ? 1 : 0;
    adapter->authentication_mode = mode;
    // The chip is written only when the algorithm changes. Going from mode 0 to mode 3 keeps
    // algorithm 1, so only wpa_psk and authentication_mode are updated and the set ends here.
    if (adapter->params.AuthentAlg == old) return NDIS_STATUS_SUCCESS;
    const USHORT chip_value =
        adapter->params.AuthentAlg == kAuthentAlgAutomatic ? USHORT{3} : adapter->params.AuthentAlg;
    status = WriteAuthType(adapter, chip_value);
    // The chip takes 3 for automatic; the parameter keeps the automatic value the next set
    // compares with.
    adapter->params.AuthentAlg = kAlgorithm[mode];
    return status;
}

NDIS_STATUS SetBssidListScan(AdapterContext* adapter) {
    // A request made while a scan is pending succeeds without starting another, and leaves
    // bss_count alone.
    if (adapter->scan_pending) return NDIS_STATUS_SUCCESS;
    if (adapter->params.EnableRadio == 0) {
        adapter->connection.scan_count = 0;
        return NDIS_STATUS_ADAPTER_NOT_READY;
    }
    // Reset only when a new scan is about to start, so the early returns above keep the count they
    // found.
    adapter->bss_count = 0;
    return StartScan(adapter);
}

NDIS_STATUS SetEncryptionStatus(AdapterContext* adapter, ULONG& size) {
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (!NeedU32(adapter, size, status)) return status;
    AdapterParameters& p = adapter->params;
    const ULONG value = adapter->request.in32;
    // Follows the key length in the parameters at this moment: 5 gives 2, and every other length,
    // 0 included, gives 6.
    const UCHAR wep_req = p.key_length == 5 ? 2 : 6;
    switch (value) {
        case 0:
        // Values 0 and 4 both turn encryption on and exclude unencrypted traffic; they differ only
        // in wpa_enabled.
        case 4:
            adapter->wpa_enabled = value == 4 ? 1 : 0;
            p.WepReq = wep_req;
            p.exclude_unencrypted = 1;
            break;
        case 1:
            p.WepReq = 0;
            adapter->wpa_enabled = 0;
            p.exclude_unencrypted = 0;
            break;
        // These two are told apart from values such as 2 or 5, which are invalid data. Both
        // refusals return before a parameter changes.
        case 6:
        case 7:
            return NDIS_STATUS_NOT_SUPPORTED;
        default:
            return NDIS_STATUS_INVALID_DATA;
    }
    status = WriteWepFlags(adapter);
    // Recorded whatever the write returned, so the value is already in place when the write pends.
    adapter->encryption_status = value;
    return status;
}

NDIS_STATUS SetReloadDefaults(AdapterContext* adapter, ULONG& size) {
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (!NeedU32(adapter, size, status)) return status;
    // Zero is the one value accepted, and it is checked before keys_prepared is cleared.
    if (adapter->request.in32 != 0) return NDIS_STATUS_INVALID_DATA;
    adapter->connection.keys_prepared = 0;
    return LoadWepKeys(adapter, kProceed);
}

// Sends the request's own bytes back to the protocols as a media-specific indication: the type is
// at offset 4 and the indicated bytes start at 8. The 28 bytes are the minimum for both types.
NDIS_STATUS SetTest(AdapterContext* adapter, ULONG& size) {
    const std::span<const UCHAR> in = Input(adapter);
    size = 28;
    if (in.size() < 28) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const ULONG type = le::Get32(in, 4);
    ULONG count;
    if (type == 1) {
        // The length field counts from the start of the request; the indication never reaches past
        // the buffer.
        const ULONG length = le::Get32(in, 0);
        // A length below 8 would wrap in the subtraction, so it gives 0. A length of 40 in a
        // 28-byte buffer gives 32, which the next line cuts to 20.
        count = length < 8 ? 0 : length - 8;
        if (count > in.size() - 8) count = static_cast<ULONG>(in.size()) - 8;
    } else if (type == 2) {
        // Type 2 ignores the length field; its 4 bytes at offset 8 are within the 28-byte minimum.
        count = 4;
    } else {
        return NDIS_STATUS_INVALID_DATA;
    }
    NdisMIndicateStatus(adapter->adapter_handle, NDIS_STATUS_MEDIA_SPECIFIC_INDICATION,
                        const_cast<UCHAR*>(in.data()) + 8, count);
    NdisMIndicateStatusComplete(adapter->adapter_handle);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetConfiguration(AdapterContext* adapter, ULONG& size) {
    const std::span<const UCHAR> in = Input(adapter);
    size = kConfigurationBytes;
    if (in.size() != kConfigurationBytes) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const ULONG beacon = le::Get32(in, 4), atim = le::Get32(in, 8);
    const ULONG channel = ChannelForFrequencyKhz(le::Get32(in, 12));
    // Channel n is bit n - 1 of the mask, so channel 6 tests bit 5. Channel 0 is ruled out first,
    // because the shift count would wrap.
    const bool allowed = channel != 0 && (adapter->connection.channel_mask >> (channel - 1)) & 1;
    // All values are checked before the first is stored, so a refused request changes none of
    // them. The ATIM limit also keeps the cast to USHORT from dropping bits.
    if (atim >= 65536 || beacon < 100 || beacon > 1000 || !allowed) return NDIS_STATUS_INVALID_DATA;
    AdapterParameters& p = adapter->params;
    p.ATIMWindow = static_cast<USHORT>(atim);
    p.BeaconPeriod = static_cast<USHORT>(beacon);
    // The three values are only stored; no chip operation starts here, so this set does not pend.
    p.DSChannel = channel;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace

// TRUE means that the OID was answered, even if by a refusal. An unknown code with 0x0D in its top
// byte thus ends here as an invalid OID.
BOOLEAN Set80211(AdapterContext* adapter, NDIS_OID oid, ULONG& size, NDIS_STATUS& status) {
    if ((oid & 0xFF000000) != 0x0D000000) return FALSE;
    size = 0;
    if (adapter->connection.firmware_level < 7) {
        status = NDIS_STATUS_NOT_SUPPORTED;
        return TRUE;
    }
    const bool key_request = oid == OID_802_11_ADD_WEP || oid == OID_802_11_REMOVE_WEP ||
                             oid == OID_802_11_ADD_KEY || oid == OID_802_11_REMOVE_KEY;
    // Tested before the switch, so that no key handler runs and no key slot changes when the chip
    // has no privacy support.
    if (key_request && adapter->connection.privacy_capable == 0) {
        status = NDIS_STATUS_NOT_SUPPORTED;
        return TRUE;
    }
    switch (oid) {
        case OID_802_11_BSSID:
            status = NDIS_STATUS_NOT_SUPPORTED;
            break;
        case OID_802_11_SSID:
            status = SetSsid(adapter, size);
            break;
        case OID_802_11_INFRASTRUCTURE_MODE:
            status = SetInfrastructureMode(adapter, size);
            break;
        case OID_802_11_ADD_WEP:
            status = SetAddWep(adapter, size);
            break;
        case OID_802_11_REMOVE_WEP:
            status = SetRemoveWep(adapter, size);
            break;
        case OID_802_11_DISASSOCIATE:
            status = SetDisassociate(adapter);
            break;
        case OID_802_11_AUTHENTICATION_MODE:
            status = SetAuthenticationMode(adapter, size);
            break;
        case OID_802_11_BSSID_LIST_SCAN:
            status = SetBssidListScan(adapter);
            break;
        case OID_802_11_WEP_STATUS:
            status = SetEncryptionStatus(adapter, size);
            break;
        case OID_802_11_RELOAD_DEFAULTS:
            status = SetReloadDefaults(adapter, size);
            break;
        case OID_802_11_ADD_KEY:
            status = SetAddKey(adapter, size);
            break;
        case OID_802_11_REMOVE_KEY:
            status = SetRemoveKey(adapter, size);
            break;
        case OID_802_11_ASSOCIATION_INFORMATION:
            size = 4;
            // No input makes this set succeed; the length only decides which error is returned.
            status = adapter->request.length < 4 ? NDIS_STATUS_BUFFER_TOO_SHORT
                                                 : NDIS_STATUS_INVALID_DATA;
            break;
        case OID_802_11_TEST:
            status = SetTest(adapter, size);
            break;
        case OID_802_11_NETWORK_TYPE_IN_USE:
            // The value 1 is accepted without storing anything, and NeedU32 has already set the
            // status when the input is too short.
            if (NeedU32(adapter, size, status))
                status =
                    adapter->request.in32 == 1 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_INVALID_DATA;
            break;
        case OID_802_11_CONFIGURATION:
            status = SetConfiguration(adapter, size);
            break;
        case OID_802_11_POWER_MODE:
            // Without the 4-byte mode there is nothing to set.
            if (!NeedU32(adapter, size, status)) break;
            // Mode 0 is stored as 1 and every other value as 2, so no mode is refused as out of
            // range.
            adapter->params.PSMode = adapter->request.in32 == 0 ? 1 : 2;
            status = WritePowerManagement(adapter);
            break;
        default:
            status = NDIS_STATUS_INVALID_OID;
            break;
    }
    return TRUE;
}

}  // namespace core
