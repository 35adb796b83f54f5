// MIB items: the IEEE 802.11 MAC attributes the applets read and write by item id. The data length
// in the item comes from an application and is checked against the buffer before any use.
#include <cstdint>

#include "core/chip_codes.h"
#include "core/connection/connection.h"
#include "core/connection/step_sequence.h"
#include "core/private/private_oids.h"
#include "core/private/private_requests.h"
#include "core/reconfigure/reconfigure.h"
#include "core/requests/query_answers.h"
#include "platform/kernel/le_bytes.h"

namespace core {

namespace {

// The upper 16 bits name the table that PrivacyItem tests. Not each id works both ways:
// kMibKeyValue has no case in GetValue, so a get of it ends as invalid data, and ids without a
// case in SetValue, such as kMibPhyType, cannot be set.
enum MibItem : ULONG {
    kMibPrivacyImplemented = 0x01010107,
    kMibPowerManagementMode = 0x01010108,
    kMibDesiredSsid = 0x01010109,
    kMibDesiredBssType = 0x0101010A,
    kMibKeyIndex = 0x01030101,  // the key-slot cursor, 1-based
    kMibKeyValue = 0x01030102,
    kMibPrivacyInvoked = 0x01050101,
    kMibDefaultKeyId = 0x01050102,  // the transmit key, 1-based
    kMibExcludeUnencrypted = 0x01050104,
    kMibRtsThreshold = 0x02010102,
    kMibFragThreshold = 0x02010105,
    kMibFirstTally = 0x02020110,  // four tallies: octets sent and received
    kMibLastTally = 0x02020113,
    kMibPhyType = 0x04010101,
    kMibRegulatoryDomain = 0x04010102,
    kMibCurrentChannel = 0x04050101,
};

// Indexed by the item's distance from kMibFirstTally, so it needs one entry for each id up to
// kMibLastTally: 0x02020112 is entry 2 and reads tallies[13].
constexpr ULONG kTallyOfItem[4] = {3, 4, 13, 14};
constexpr ULONG kLongestSsid = 32;
constexpr UCHAR kResultFailed = 1;

// The low half of the id is masked off: 0x01030102 becomes 0x01030000 and matches.
// kMibPrivacyImplemented becomes 0x01010000 and does not, so an adapter without privacy can still
// be asked whether it has it.
bool PrivacyItem(ULONG item) {
    const ULONG table = item & 0xFFFF0000;
    return table == 0x01030000 || table == 0x01050000;
}

// Result 1 and data length 0 in the item, with the request's status.
NDIS_STATUS Failed(std::span<UCHAR> item, NDIS_STATUS status) {
    // These writes reach to the end of the item's header, so callers must have checked for
    // kMibHeaderBytes first.
    le::Write32(item, 4, kResultFailed);
    le::Write32(item, 8, 0);
    return status;
}

// The item's data for a get; false: the item cannot be read.
bool GetValue(AdapterContext* adapter, ULONG item, UCHAR (&data)[kLongestSsid], ULONG& length,
              NDIS_STATUS& status) {
    const AdapterParameters& p = adapter->params;
    const ConnectionFields& c = adapter->connection;
    // One byte is the usual length; the SSID, the thresholds and the tallies replace it below.
    length = 1;
    switch (item) {
        case kMibPrivacyImplemented:
            data[0] = c.privacy_capable;
            return true;
        case kMibPowerManagementMode:
            data[0] = static_cast<UCHAR>(p.PSMode);
            return true;
        case kMibDesiredSsid:
            // The length is cut to what `data` holds. An SSID of length 0 is a good answer with no
            // data, not a failure.
            length = steps::TextLength(p.SSID);
            if (length > kLongestSsid) length = kLongestSsid;
            if (length > 0) NdisMoveMemory(data, p.SSID.Buffer, length);
            return true;
        case kMibDesiredBssType:
            data[0] = static_cast<UCHAR>(p.port_type);
            return true;
        case kMibKeyIndex:
            // Stored cursors and key ids count from 0 and the items from 1, so slot 0 is answered
            // as 1.
            data[0] = static_cast<UCHAR>(c.key_cursor + 1);
            return true;
        case kMibPrivacyInvoked:
            data[0] = p.WepReq;
            return true;
        case kMibDefaultKeyId:
            data[0] = static_cast<UCHAR>(p.transmit_key_index + 1);
            return true;
        case kMibExcludeUnencrypted:
            data[0] = p.exclude_unencrypted;
            return true;
        case kMibRtsThreshold:
        case kMibFragThreshold:
            length = 2;
            le::Write16(data, 0,
                        static_cast<USHORT>(item == kMibRtsThreshold ? p.RTSThresh : p.FragThresh));
            return true;
        case kMibPhyType:
            data[0] = c.phy_type;
            return true;
        case kMibRegulatoryDomain:
            data[0] = c.regulatory_domain;
            return true;
        case kMibCurrentChannel:
            // A status other than success, pending included, returns false, and the caller then
            // drops the byte taken below. After a pending read AnswerMibFromRecord fills the item
            // in.
            status = ReadRecordForQuery(adapter, kRecordCurrentChannel);
            data[0] = static_cast<UCHAR>(steps::ReadWord(adapter, 0));
            return status == NDIS_STATUS_SUCCESS;
        default:
            if (item >= kMibFirstTally && item <= kMibLastTally) {
                // The value answered is the one already stored; this call asks for newer counters
                // without holding up the query.
                RequestTallies(adapter);
                length = 4;
                le::Write32(data, 0, c.tallies[kTallyOfItem[item - kMibFirstTally]]);
                return true;
            }
            status = NDIS_STATUS_INVALID_DATA;
            return false;
    }
}

// Replaces the configured SSID (grown when it does not fit); the join happens at the next
// association.
NDIS_STATUS StoreSsid(AdapterContext* adapter, std::span<const UCHAR> ssid) {
    CountedString& s = adapter->params.SSID;
    const auto length = static_cast<ULONG>(ssid.size());
    // One byte more than the SSID is required, so a 32-byte name needs 33. A buffer that is large
    // enough is kept and reused.
    if (s.Buffer == nullptr || s.MaximumLength < length + 1) {
        if (s.Buffer != nullptr) NdisFreeMemory(s.Buffer, s.MaximumLength, 0);
        // The fields are cleared before the allocation is tried: if it fails, the adapter is left
        // with an empty SSID and not with a pointer to freed memory.
        s.Buffer = nullptr;
        s.Length = 0;
        s.MaximumLength = 0;
        PVOID grown = nullptr;
        if (NdisAllocateMemory(&grown, length + 1, 0, HighestAcceptableMax) !=
                NDIS_STATUS_SUCCESS ||
            grown == nullptr) {
            return NDIS_STATUS_RESOURCES;
        }
        s.Buffer = grown;
        // This is the allocated size, and the free above hands it back as the block's length, so
        // it must not be set to the length of the name.
        s.MaximumLength = static_cast<USHORT>(length + 1);
    }
    // Clearing the whole buffer removes the tail of a longer earlier name and leaves a zero after
    // the new one.
    NdisZeroMemory(s.Buffer, s.MaximumLength);
    if (length > 0) NdisMoveMemory(s.Buffer, ssid.data(), length);
    s.Length = static_cast<USHORT>(length);
    return NDIS_STATUS_SUCCESS;
}

// One byte of data, in `low`..`high`; else too short (no byte) or invalid data.
NDIS_STATUS OneByte(std::span<const UCHAR> data, UCHAR low, UCHAR high, ULONG& size, UCHAR& out) {
    if (data.empty()) {
        // The size reported is that of the whole item, so the header is added to the one byte
        // wanted.
        size = kMibHeaderBytes + 1;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    // The byte is stored even when it is out of range, so callers must look at the status before
    // they use it. Bytes after the first are ignored.
    out = data[0];
    return out >= low && out <= high ? NDIS_STATUS_SUCCESS : NDIS_STATUS_INVALID_DATA;
}

// `data` is already limited to the item's data length. `size` arrives as the size of the whole
// item and is changed here just where the length is refused.
NDIS_STATUS SetValue(AdapterContext* adapter, ULONG item, std::span<const UCHAR> data,
                     ULONG& size) {
    AdapterParameters& p = adapter->params;
    ConnectionFields& c = adapter->connection;
    UCHAR v = 0;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    switch (item) {
        case kMibPowerManagementMode:
            if ((status = OneByte(data, 1, 3, size, v)) != NDIS_STATUS_SUCCESS) return status;
            // WritePowerManagement is given no value, so the parameter must be stored before the
            // call.
            p.PSMode = v;
            return WritePowerManagement(adapter);
        case kMibDesiredSsid:
            if (data.size() > kLongestSsid) {
                // The size answered is the longest item accepted, not the one sent. Empty data
                // passes this check and stores an empty SSID.
                size = kMibHeaderBytes + kLongestSsid;
                return NDIS_STATUS_BUFFER_TOO_SHORT;
            }
            return StoreSsid(adapter, data);
        case kMibKeyIndex:
            // The cursor addresses one of the four key slots.
            if ((status = OneByte(data, 1, 4, size, v)) != NDIS_STATUS_SUCCESS) return status;
            c.key_cursor = static_cast<UCHAR>(v - 1);
            return NDIS_STATUS_SUCCESS;
        case kMibKeyValue:
            // A key has 5 or 13 bytes. Another length, even a longer one, is answered as too
            // short, with the size that fits the key length now configured.
            if (data.size() != 5 && data.size() != 13) {
                size = kMibHeaderBytes + p.key_length;
                return NDIS_STATUS_BUFFER_TOO_SHORT;
            }
            // The slot is the one chosen by the last set of kMibKeyIndex, so an application sets
            // the cursor before the key. The mask keeps the index within 0 to 3.
            NdisMoveMemory(c.key_slots[c.key_cursor & 3], data.data(),
                           static_cast<ULONG>(data.size()));
            return WriteDefaultKey(adapter, c.key_cursor & 3, c.key_slots[c.key_cursor & 3],
                                   static_cast<ULONG>(data.size()));
        case kMibPrivacyInvoked:
        case kMibExcludeUnencrypted:
            // The range takes in the whole byte, so this check can fail only on empty data.
            if ((status = OneByte(data, 0, 0xFF, size, v)) != NDIS_STATUS_SUCCESS) return status;
            (item == kMibPrivacyInvoked ? p.WepReq : p.exclude_unencrypted) = v;
            return WriteWepFlags(adapter);
        case kMibDefaultKeyId:
            if ((status = OneByte(data, 1, 4, size, v)) != NDIS_STATUS_SUCCESS) return status;
            return WriteDefaultKeyId(adapter, static_cast<UCHAR>(v - 1));
        case kMibRtsThreshold:
        case kMibFragThreshold: {
            if (data.size() < 2) {
                size = kMibHeaderBytes + 2;
                return NDIS_STATUS_BUFFER_TOO_SHORT;
            }
            const USHORT value = le::Get16(data, 0);
            return item == kMibRtsThreshold ? WriteRtsThreshold(adapter, value)
                                            : WriteFragThreshold(adapter, value);
        }
        case kMibCurrentChannel:
            // No channel range is applied here; the byte goes to SetChannel as it came.
            if ((status = OneByte(data, 0, 0xFF, size, v)) != NDIS_STATUS_SUCCESS) return status;
            return SetChannel(adapter, v);
        default:
            return NDIS_STATUS_INVALID_DATA;
    }
}

}  // namespace

void QueryMib(AdapterContext* adapter, QueryAnswer& answer) {
    const std::span<UCHAR> item = RequestBytes(adapter);
    if (item.size() < kMibHeaderBytes) return answer.TooShort(kMibHeaderBytes);
    const ULONG id = le::Get32(item, 0);
    answer.size = kMibHeaderBytes;
    // The check comes before GetValue, so a privacy item is refused without looking at its value.
    if (PrivacyItem(id) && adapter->connection.privacy_capable == 0) {
        answer.status = Failed(item, NDIS_STATUS_NOT_SUPPORTED);
        return;
    }
    UCHAR data[kLongestSsid] = {};
    ULONG length = 0;
    NDIS_STATUS status = NDIS_STATUS_SUCCESS;
    if (!GetValue(adapter, id, data, length, status)) {
        answer.status = Failed(item, status);
        return;
    }
    answer.size = kMibHeaderBytes + length;
    // The length is known only once the value has been fetched. A short buffer gets the failed
    // result in its header while answer.size tells the bytes needed.
    if (item.size() < answer.size) {
        answer.status = Failed(item, NDIS_STATUS_BUFFER_TOO_SHORT);
        return;
    }
    le::Write32(item, 4, 0);
    le::Write32(item, 8, length);
    if (length > 0) NdisMoveMemory(&item[kMibHeaderBytes], data, length);
    answer.written = true;
}

// The second half of a QueryMib whose channel read pended. The item id is read again from the
// request buffer, which still holds it.
void AnswerMibFromRecord(AdapterContext* adapter, NDIS_STATUS status, QueryAnswer& answer) {
    const std::span<UCHAR> item = RequestBytes(adapter);
    answer.size = kMibHeaderBytes;
    if (item.size() < kMibHeaderBytes) return answer.TooShort(kMibHeaderBytes);
    // Only the current channel is read from the chip; any other item was answered at once.
    if (le::Get32(item, 0) != kMibCurrentChannel || status != NDIS_STATUS_SUCCESS) {
        // A success status for an item other than the channel is turned into a failure, so success
        // is not returned with a failed result.
        answer.status = Failed(item, status != NDIS_STATUS_SUCCESS ? status : NDIS_STATUS_FAILURE);
        return;
    }
    answer.size = kMibHeaderBytes + 1;
    if (item.size() < answer.size) {
        answer.status = Failed(item, NDIS_STATUS_BUFFER_TOO_SHORT);
        return;
    }
    le::Write32(item, 4, 0);
    le::Write32(item, 8, 1);
    item[kMibHeaderBytes] = static_cast<UCHAR>(steps::ReadWord(adapter, 0));
    answer.written = true;
}

NDIS_STATUS SetMib(AdapterContext* adapter, ULONG& size) {
    const std::span<UCHAR> item = RequestBytes(adapter);
    size = kMibHeaderBytes;
    if (item.size() < kMibHeaderBytes) return NDIS_STATUS_BUFFER_TOO_SHORT;
    const ULONG id = le::Get32(item, 0);
    const ULONG length = le::Get32(item, 8);
    // The data length may claim more than the buffer, or more than 32 bits can add up to.
    const std::uint64_t needed = std::uint64_t{kMibHeaderBytes} + length;
    // The sum is made in 64 bits because a length of 0xFFFFFFFF plus the header would wrap to a
    // small number in 32 bits and pass this check.
    if (needed > item.size()) {
        size = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(needed);
        return Failed(item, NDIS_STATUS_BUFFER_TOO_SHORT);
    }
    size = static_cast<ULONG>(needed);
    if (PrivacyItem(id) && adapter->connection.privacy_capable == 0)
        return Failed(item, NDIS_STATUS_NOT_SUPPORTED);
    const NDIS_STATUS status = SetValue(adapter, id, item.subspan(kMibHeaderBytes, length), size);
    // Pending counts as accepted: result 0 is written for it just as for success.
    if (status != NDIS_STATUS_SUCCESS && status != NDIS_STATUS_PENDING) return Failed(item, status);
    le::Write32(item, 4, 0);
    return status;
}

}  // namespace core
